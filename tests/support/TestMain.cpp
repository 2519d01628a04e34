/*
 * Runs all tests inside one Sandbox, which outlives them.
 */
#include "Sandbox.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    Sandbox sandbox;
    return RUN_ALL_TESTS();
}
