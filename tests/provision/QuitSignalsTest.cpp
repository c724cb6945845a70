// Ctrl+C as the command line and the window take it: in the event loop, never inside the handler.

#include "provision/QuitSignals.h"

#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(QuitSignals, ACtrlCReachesQuitInTheEventLoopWithItsSignal)
{
    int argc = 1;
    char name[] = "provision_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    int quitWith = 0;
    const auto watch = provision::QuitOnSignals([&](int signal) { quitWith = signal; });
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_EQ(quitWith, 0) << "quit ran inside the signal's handler";
    EXPECT_TRUE(testsupport::waitUntil([&] { return quitWith != 0; }));
    EXPECT_EQ(quitWith, SIGINT);
}
