// A stop signal during the start-up is acted on by the main thread alone:
// the flag the start-up reads and the pipe the main thread closes are never
// touched by another thread, whichever thread the system gives the signal.
#include "vizirad/app/program.h"
#include "vizirad/main/startup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace vz {
namespace {

TEST(StartupStopSignal, AStopAnotherThreadTakesIsActedOnByTheMainThread)
{
    CatchCloseSignals();
    ASSERT_FALSE(StartupStopSignalled());
    // The main thread holds the signal back meanwhile: a handler that acted
    // on the thread it runs on would have set the flag from the other one.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop, &before), 0);
    std::thread other([&stop] {
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        // Given to this thread, and handled before raise returns.
        ::raise(SIGTERM);
    });
    other.join();
    EXPECT_FALSE(StartupStopSignalled()) << "another thread acted on the stop";
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGTERM), 1) << "the stop was not passed on to the main thread";
    // Let through, it is acted on here.
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
    EXPECT_TRUE(StartupStopSignalled());
    ClearStartupStop();
}

} // namespace
} // namespace vz
