// The service stand-in as tests run it: it never outlives the test process that started it.

#include "tests/support/Fork.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

TEST(ServiceProcess, EndsWhenTheTestProcessThatStartedItDies)
{
    const std::string scenario = ServiceProcess::writeScenario({});
    const std::string pidFile = Sandbox::current().folder() + "/left-service.pid";
    const pid_t dyingTest = testing_support::forkSingleThreaded();
    ASSERT_GE(dyingTest, 0);
    if (dyingTest == 0) {
        // A test that dies (as on a time-out) without stopping its service.
        ServiceProcess service(scenario);
        if (!service.start())
            _exit(1);
        std::ofstream(pidFile) << service.pid() << std::flush;
        kill(getpid(), SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(dyingTest, &status, 0), dyingTest);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the dying test could not start its service";
    const pid_t service = pid_t(std::atoi(testing_support::readFile(pidFile).c_str()));
    ASSERT_GT(service, 0);

    const bool ended = testing_support::waitFor([&] { return !testing_support::isProcessAlive(service); });
    if (!ended)
        kill(service, SIGKILL);
    EXPECT_TRUE(ended) << "the service outlived its test";
}

}  // namespace
