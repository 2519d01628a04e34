/*
 * Sets up the private sandbox before QApplication starts, then runs all tests.
 */
#include "Sandbox.h"

#include <QApplication>
#include <gmock/gmock.h>

#include <stdlib.h>

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    Sandbox sandbox;
    // The 0 keeps a platform already chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
