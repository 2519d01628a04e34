/*
 * Takes the build-wide lock file on construction and holds it for the object's life.
 */
#include "ProcessListLock.h"

#include "Sandbox.h"

ProcessListLock::ProcessListLock()
    : mLock(testing_support::buildFolder() + "/tests/process-list.lock")
{
}
