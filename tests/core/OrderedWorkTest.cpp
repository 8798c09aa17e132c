#include "core/OrderedWork.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ll::core {
namespace {

using namespace std::chrono_literals;

// Uneven work: early items take longest, so later ones finish first.
void Work(int i, int count) {
    std::this_thread::sleep_for(std::chrono::microseconds(((count - i) % 5) * 700));
}

// One run of an ordered form, seen from outside: what was made and taken.
struct Seen {
    std::vector<long> taken; // indexes in the order take saw them
    std::vector<int> values; // the results taken
    std::set<std::thread::id> reporters;
    std::vector<double> fractions;
    long returned = 0;
    int maxAhead = 0; // items being made or waiting, beyond those taken
};

enum class Form { Counted, Stream };

struct Hooks {
    // Called in make before the work; may throw.
    std::function<void(int)> beforeMake = [](int) {};
    // Called in take; its answer goes on.
    std::function<bool(long)> onTake = [](long) { return true; };
    int window = 0; // stream form only
};

// Runs `count` items through the form on `threads` threads; item i makes
// i * i. The stream form pulls them from a source that does not say how
// many there are.
Seen RunForm(Form form, int count, int threads, const Hooks& hooks = {},
             const std::atomic<bool>* cancel = nullptr) {
    Seen run;
    std::mutex lock;
    int started = 0;
    long takenSoFar = 0;
    auto make = [&](int i) {
        {
            std::lock_guard held(lock);
            ++started;
            run.maxAhead = std::max(run.maxAhead, int(started - takenSoFar));
        }
        hooks.beforeMake(i);
        Work(i, count);
        return i * i;
    };
    auto take = [&](long i, int& value) {
        run.taken.push_back(i);
        run.values.push_back(value);
        const bool goOn = hooks.onTake(i);
        std::lock_guard held(lock);
        ++takenSoFar;
        return goOn;
    };
    Progress progress;
    progress.cancel = cancel;
    progress.report = [&](double fraction, const QString&) {
        run.reporters.insert(std::this_thread::get_id());
        run.fractions.push_back(fraction);
    };
    if (form == Form::Counted) {
        run.returned = RunOrdered(
            count, threads, make, [&](int i, int& value) { return take(i, value); }, progress);
    } else {
        int next = 0;
        run.returned = RunOrderedStream(
            threads,
            [&]() -> std::optional<int> {
                if (next >= count)
                    return std::nullopt;
                return next++;
            },
            make, take, progress, hooks.window);
    }
    return run;
}

struct OrderCase {
    Form form;
    int threads;
    int count;
};

std::string Name(const testing::TestParamInfo<OrderCase>& info) {
    return std::string(info.param.form == Form::Counted ? "Counted" : "Stream") + "_" +
           std::to_string(info.param.threads) + "threads_" + std::to_string(info.param.count);
}

class OrderedRun : public testing::TestWithParam<OrderCase> {};

// Whatever the threads and however uneven the work, every item is taken
// once, in order, with its own result; the memory stays bounded by the
// window; only the calling thread reports.
TEST_P(OrderedRun, TakesEveryItemInOrderWithinTheWindow) {
    const OrderCase c = GetParam();
    const Seen run = RunForm(c.form, c.count, c.threads);
    ASSERT_EQ(run.returned, c.count);
    ASSERT_EQ(int(run.taken.size()), c.count);
    for (int i = 0; i < c.count; ++i) {
        EXPECT_EQ(run.taken[std::size_t(i)], i);
        EXPECT_EQ(run.values[std::size_t(i)], i * i);
    }
    // Two per thread for a counted run; the stream's helpers are all makers.
    const int threads = c.form == Form::Counted ? std::min(c.threads, c.count) : c.threads;
    EXPECT_LE(run.maxAhead, 2 * threads);
    if (c.form == Form::Counted) {
        ASSERT_FALSE(run.fractions.empty());
        EXPECT_DOUBLE_EQ(run.fractions.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(run.fractions.begin(), run.fractions.end()));
    }
    if (!run.reporters.empty()) {
        EXPECT_EQ(run.reporters.size(), 1u);
        EXPECT_EQ(*run.reporters.begin(), std::this_thread::get_id());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Core, OrderedRun,
    testing::Values(OrderCase{Form::Counted, 1, 9}, OrderCase{Form::Counted, 2, 1},
                    OrderCase{Form::Counted, 3, 40}, OrderCase{Form::Counted, 8, 25},
                    OrderCase{Form::Stream, 1, 12}, OrderCase{Form::Stream, 3, 40},
                    OrderCase{Form::Stream, 8, 25}, OrderCase{Form::Stream, 4, 0}),
    Name);

// How a run is stopped, and what the caller then sees.
enum class Stop { TakeSaysNo, Cancel, MakeThrows, TakeThrows };

struct StopCase {
    Form form;
    int threads;
    Stop stop;
};

class OrderedStop : public testing::TestWithParam<StopCase> {};

// A stop at item 5 of 60: nothing after it is taken, the makers do not run
// on to the end, and a throw reaches the caller.
TEST_P(OrderedStop, StopsAtTheItem) {
    const StopCase c = GetParam();
    constexpr int kCount = 60, kAt = 5;
    std::atomic<bool> cancel{false};
    std::atomic<int> made{0};
    Hooks hooks;
    hooks.beforeMake = [&](int i) {
        ++made;
        if (i == kAt && c.stop == Stop::MakeThrows)
            throw std::runtime_error("page 5 is damaged");
    };
    hooks.onTake = [&](long i) {
        if (i == kAt && c.stop == Stop::TakeThrows)
            throw std::runtime_error("disk full");
        if (i == kAt && c.stop == Stop::Cancel)
            cancel = true;
        return !(i == kAt && c.stop == Stop::TakeSaysNo);
    };
    std::optional<Seen> run;
    bool thrown = false;
    try {
        run = RunForm(c.form, kCount, c.threads, hooks, &cancel);
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    const bool throws = c.stop == Stop::MakeThrows || c.stop == Stop::TakeThrows;
    ASSERT_EQ(thrown, throws);
    // No item beyond the window past the stop was started.
    EXPECT_LE(made.load(), kAt + 1 + 2 * c.threads);
    if (throws)
        return;
    // Taken: 0..4, and item 5 itself when its take went on before the cancel.
    const long expected = c.stop == Stop::Cancel ? kAt + 1 : kAt;
    EXPECT_EQ(run->returned, expected);
    ASSERT_GE(run->taken.size(), std::size_t(kAt));
    for (std::size_t i = 0; i < run->taken.size(); ++i)
        EXPECT_EQ(run->taken[i], long(i));
    EXPECT_LE(run->taken.size(), std::size_t(kAt + 1));
}

std::string StopName(const testing::TestParamInfo<StopCase>& info) {
    static const char* const stops[] = {"TakeSaysNo", "Cancel", "MakeThrows", "TakeThrows"};
    return std::string(info.param.form == Form::Counted ? "Counted" : "Stream") + "_" +
           std::to_string(info.param.threads) + "threads_" + stops[int(info.param.stop)];
}

INSTANTIATE_TEST_SUITE_P(Core, OrderedStop,
                         testing::Values(StopCase{Form::Counted, 1, Stop::TakeSaysNo},
                                         StopCase{Form::Counted, 4, Stop::TakeSaysNo},
                                         StopCase{Form::Counted, 1, Stop::Cancel},
                                         StopCase{Form::Counted, 4, Stop::Cancel},
                                         StopCase{Form::Counted, 1, Stop::MakeThrows},
                                         StopCase{Form::Counted, 4, Stop::MakeThrows},
                                         StopCase{Form::Counted, 4, Stop::TakeThrows},
                                         StopCase{Form::Stream, 4, Stop::TakeSaysNo},
                                         StopCase{Form::Stream, 4, Stop::Cancel},
                                         StopCase{Form::Stream, 4, Stop::MakeThrows},
                                         StopCase{Form::Stream, 4, Stop::TakeThrows}),
                         StopName);

// A source that blocks until its producer hands over the next item, the way
// the scanner's pages arrive: the stream takes them all, in order, while
// holding no more than its window out of the source; and a result that is
// ready is taken while the helpers wait for the source.
TEST(OrderedStream, BlockingSourceOfUnknownLength) {
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::mutex lock;
        std::condition_variable changed;
        std::deque<int> queue;
        bool closed = false;
        constexpr int kItems = 30, kWindow = 3;
        std::atomic<long> takenCount{0};
        std::atomic<bool> tookWhileWaiting{false};
        std::thread producer([&] {
            for (int i = 0; i < kItems; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds((i % 3) * 500));
                std::lock_guard held(lock);
                queue.push_back(i);
                changed.notify_all();
            }
            // The end is told only once every item was taken (or after a good
            // while): a source that holds back its end must not hold back the
            // results that are ready.
            for (int waited = 0; takenCount < kItems && waited < 5000; ++waited)
                std::this_thread::sleep_for(1ms);
            std::lock_guard held(lock);
            closed = true;
            changed.notify_all();
        });
        std::atomic<int> outOfSource{0}, maxOut{0};
        std::vector<int> taken;
        const long n = RunOrderedStream(
            threads,
            [&]() -> std::optional<int> {
                std::unique_lock held(lock);
                changed.wait(held, [&] { return closed || !queue.empty(); });
                if (queue.empty())
                    return std::nullopt;
                const int item = queue.front();
                queue.pop_front();
                const int out = ++outOfSource;
                maxOut = std::max(maxOut.load(), out);
                return item;
            },
            [](int item) {
                std::this_thread::sleep_for(1ms);
                return item + 1000;
            },
            [&](long index, int& value) {
                EXPECT_EQ(value, int(index) + 1000);
                taken.push_back(value - 1000);
                --outOfSource;
                if (++takenCount == kItems) {
                    std::lock_guard held(lock);
                    tookWhileWaiting = !closed;
                }
                return true;
            },
            {}, kWindow);
        producer.join();
        EXPECT_EQ(n, kItems);
        ASSERT_EQ(int(taken.size()), kItems);
        for (int i = 0; i < kItems; ++i)
            EXPECT_EQ(taken[std::size_t(i)], i);
        EXPECT_LE(maxOut.load(), kWindow);
        EXPECT_TRUE(tookWhileWaiting);
    }
}

TEST(OrderedStream, SourceThatThrowsStopsTheRun) {
    int next = 0;
    long taken = 0;
    EXPECT_THROW(RunOrderedStream(
                     3,
                     [&]() -> std::optional<int> {
                         if (next == 4)
                             throw std::runtime_error("device gone");
                         return next++;
                     },
                     [](int i) { return i; },
                     [&](long, int&) {
                         ++taken;
                         return true;
                     }),
                 std::runtime_error);
    EXPECT_LE(taken, 4);
}

struct ForCase {
    int threads;
    int count;
};

class ParallelForRun : public testing::TestWithParam<ForCase> {};

// Every piece runs exactly once; progress comes from the calling thread
// only, rises to 1 and never goes back.
TEST_P(ParallelForRun, RunsEveryPieceOnceReportingFromTheCaller) {
    const ForCase c = GetParam();
    std::vector<std::atomic<int>> runs(std::size_t(std::max(c.count, 1)));
    std::set<std::thread::id> workers;
    std::mutex lock;
    std::vector<double> fractions;
    std::set<std::thread::id> reporters;
    Progress progress;
    progress.report = [&](double fraction, const QString&) {
        reporters.insert(std::this_thread::get_id());
        fractions.push_back(fraction);
    };
    const int done = ParallelFor(
        c.count, c.threads,
        [&](int i) {
            Work(i, c.count);
            ++runs[std::size_t(i)];
            std::lock_guard held(lock);
            workers.insert(std::this_thread::get_id());
        },
        progress);
    EXPECT_EQ(done, c.count);
    for (int i = 0; i < c.count; ++i)
        EXPECT_EQ(runs[std::size_t(i)].load(), 1) << "piece " << i;
    EXPECT_LE(int(workers.size()), std::max(1, std::min(c.threads, c.count)));
    if (c.count == 0)
        return;
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    ASSERT_EQ(reporters.size(), 1u);
    EXPECT_EQ(*reporters.begin(), std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Core, ParallelForRun,
                         testing::Values(ForCase{1, 7}, ForCase{2, 1}, ForCase{3, 40},
                                         ForCase{8, 25}, ForCase{4, 0}),
                         [](const testing::TestParamInfo<ForCase>& info) {
                             return std::to_string(info.param.threads) + "threads_" +
                                    std::to_string(info.param.count);
                         });

struct ForStopCase {
    const char* name;
    int threads;
    Stop stop; // TakeSaysNo: the piece answers false
};

class ParallelForStop : public testing::TestWithParam<ForStopCase> {};

// A stop at piece 5 of 200: pieces under way finish, none is started after
// it, and a throw reaches the caller.
TEST_P(ParallelForStop, StartsNoFurtherPiece) {
    const ForStopCase c = GetParam();
    constexpr int kCount = 200, kAt = 5;
    std::atomic<bool> cancel{false};
    std::atomic<int> started{0};
    Progress progress;
    progress.cancel = &cancel;
    auto piece = [&](int i) {
        ++started;
        if (i != kAt) {
            std::this_thread::sleep_for(10ms);
            return true;
        }
        if (c.stop == Stop::MakeThrows)
            throw std::runtime_error("page 5 is damaged");
        if (c.stop == Stop::Cancel)
            cancel = true;
        return c.stop != Stop::TakeSaysNo;
    };
    int done = -1;
    if (c.stop == Stop::MakeThrows) {
        EXPECT_THROW(ParallelFor(kCount, c.threads, piece, progress), std::runtime_error);
    } else {
        done = ParallelFor(kCount, c.threads, piece, progress);
    }
    // Pieces are handed out in order and piece 5 ends at once, while the
    // others take a while: only those under way then (about one per other
    // thread) were started after it.
    EXPECT_GE(started.load(), kAt + 1);
    EXPECT_LE(started.load(), kAt + 2 * c.threads);
    if (c.stop != Stop::MakeThrows) {
        EXPECT_EQ(done, started.load());
    }
}

INSTANTIATE_TEST_SUITE_P(Core, ParallelForStop,
                         testing::Values(ForStopCase{"SaysNo_1thread", 1, Stop::TakeSaysNo},
                                         ForStopCase{"SaysNo_4threads", 4, Stop::TakeSaysNo},
                                         ForStopCase{"Cancel_1thread", 1, Stop::Cancel},
                                         ForStopCase{"Cancel_4threads", 4, Stop::Cancel},
                                         ForStopCase{"Throws_4threads", 4, Stop::MakeThrows}),
                         [](const testing::TestParamInfo<ForStopCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace ll::core
