#include "scanning/sane/BackendThreads.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>

namespace ll::scanning::sane {
namespace {

using namespace std::chrono_literals;

// A backend's reader: started by the calling thread, so it carries its name,
// and still busy for a while after the frame's data went out.
TEST(BackendThreadWatchTest, WaitsUntilTheBackendsHelperHasEnded) {
    BackendThreadWatch watch;
    watch.Before();
    std::atomic<bool> leaving{false};
    std::thread reader([&] {
        std::this_thread::sleep_for(50ms);
        leaving = true;
    });
    watch.After();
    ASSERT_TRUE(watch.HasHelpers());
    watch.WaitForHelpers(5s);
    EXPECT_TRUE(leaving);
    EXPECT_FALSE(watch.HasHelpers());
    reader.join();
}

TEST(BackendThreadWatchTest, OtherThreadsAndOldThreadsAreNotWaitedFor) {
    std::thread old([] { std::this_thread::sleep_for(300ms); });
    BackendThreadWatch watch;
    watch.Before();
    std::thread renamed([] {
        pthread_setname_np(pthread_self(), "unrelated");
        std::this_thread::sleep_for(300ms);
    });
    std::this_thread::sleep_for(20ms); // the rename has happened
    watch.After();
    EXPECT_FALSE(watch.HasHelpers());
    renamed.join();
    old.join();
}

// Threads that a sibling of the caller starts meanwhile carry the caller's
// usual name (both inherited it), as the scan's page cleaners do, started
// while the device's thread starts the device: they are not the backend's.
TEST(BackendThreadWatchTest, ThreadsASiblingStartsMeanwhileAreNotHelpers) {
    std::atomic<bool> start{false}, started{false}, stop{false};
    std::thread cousin;
    std::thread sibling([&] {
        while (!start)
            std::this_thread::sleep_for(1ms);
        cousin = std::thread([&] {
            while (!stop)
                std::this_thread::sleep_for(1ms);
        });
        started = true;
    });
    BackendThreadWatch watch;
    watch.Before();
    start = true;
    while (!started)
        std::this_thread::sleep_for(1ms);
    watch.After();
    EXPECT_FALSE(watch.HasHelpers());
    stop = true;
    sibling.join();
    cousin.join();
}

// A helper that outlives the frame costs the limit, not a hang.
TEST(BackendThreadWatchTest, WaitIsBounded) {
    BackendThreadWatch watch;
    watch.Before();
    std::atomic<bool> stop{false};
    std::thread lingering([&] {
        while (!stop)
            std::this_thread::sleep_for(1ms);
    });
    watch.After();
    ASSERT_TRUE(watch.HasHelpers());
    watch.WaitForHelpers(100ms);
    EXPECT_FALSE(watch.HasHelpers());
    stop = true;
    lingering.join();
}

} // namespace
} // namespace ll::scanning::sane
