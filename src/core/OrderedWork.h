#pragma once

#include "core/Progress.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Page work shared out among the processor's cores. Two shapes, and every
// caller uses one of them rather than threads of its own:
//  - RunOrdered / RunOrderedStream: pages are made (decoded, cleaned,
//    encoded) on helper threads while only the calling thread takes them,
//    one after the other, in order (writes them into a file). At most a few
//    pages per thread wait to be taken, so memory stays flat however long
//    the document is.
//  - ParallelFor: independent pieces of work whose results go where each
//    piece puts them.
// In both the calling thread alone reports progress, a cancel stops new
// work from being started, and an exception thrown by the work reaches the
// caller once every thread has stopped.
namespace ll::core {

// Threads worth starting for page work: one per core, at least one.
inline int WorkThreads() {
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
}

namespace detail {

// The shared engine of RunOrdered and RunOrderedStream. `next` gives the
// items in order (nothing: no more); it is called by one thread at a time
// and may block. Items are numbered as they leave `next`; at most `window`
// are out of it and not yet taken. With `callerMakes` the calling thread
// also pulls and makes when the item it waits for is not under way (only
// for a source that never blocks); otherwise `helpers` threads make and the
// calling thread only takes. `count` (0: unknown) turns the items taken
// into the fraction reported.
template <class Next, class Make, class Take>
long RunOrderedEngine(int helpers, bool callerMakes, long window, long count, Next& next,
                      Make& make, Take& take, const Progress& progress) {
    using Item = typename std::invoke_result_t<Next&>::value_type;
    using Result = std::decay_t<std::invoke_result_t<Make&, Item&&>>;

    std::mutex lock;   // everything below but the source
    std::mutex source; // one thread at a time pulls, so numbers follow `next`
    std::condition_variable changed;
    std::map<long, std::optional<Result>> ready;
    long pulled = 0, nextToTake = 0;
    bool stop = false, drained = false;
    std::exception_ptr failure;

    auto fail = [&](std::exception_ptr e) {
        std::lock_guard held(lock);
        if (!failure)
            failure = std::move(e);
        stop = true;
        changed.notify_all();
    };
    // Pulls one item and makes it. `wait`: waits for room in the window and
    // for the source; without it gives up at once when either is busy.
    // False when nothing was made (nothing left, stopped, or no room).
    auto pullAndMake = [&](bool wait) {
        std::unique_lock<std::mutex> pulling(source, std::defer_lock);
        if (wait)
            pulling.lock();
        else if (!pulling.try_lock())
            return false;
        long index = 0;
        std::optional<Item> item;
        {
            std::unique_lock held(lock);
            auto room = [&] { return stop || drained || pulled < nextToTake + window; };
            if (wait)
                changed.wait(held, room);
            if (stop || drained || !room())
                return false;
        }
        try {
            item = next();
        } catch (...) {
            fail(std::current_exception());
            return false;
        }
        {
            std::lock_guard held(lock);
            if (!item) {
                drained = true;
                changed.notify_all();
                return false;
            }
            index = pulled++;
        }
        pulling.unlock();
        std::optional<Result> made;
        try {
            made.emplace(make(std::move(*item)));
        } catch (...) {
            fail(std::current_exception());
            return false;
        }
        item.reset();
        std::lock_guard held(lock);
        ready.emplace(index, std::move(made));
        changed.notify_all();
        return true;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < helpers; ++t)
        threads.emplace_back([&] {
            while (pullAndMake(true)) {
            }
        });

    long taken = 0;
    {
        std::unique_lock held(lock);
        while (!stop) {
            if (progress.Cancelled())
                break;
            auto it = ready.find(nextToTake);
            if (it == ready.end()) {
                if (drained && nextToTake >= pulled)
                    break; // every item was taken
                // The item wanted next is not there yet: make one ourselves
                // where we may (the wanted one when no helper has started it),
                // else wait.
                if (callerMakes) {
                    held.unlock();
                    const bool made = pullAndMake(false);
                    held.lock();
                    if (made)
                        continue;
                }
                changed.wait(held, [&] {
                    return stop || ready.count(nextToTake) > 0 || (drained && nextToTake >= pulled);
                });
                continue;
            }
            std::optional<Result> result = std::move(it->second);
            ready.erase(it);
            const long index = nextToTake;
            held.unlock();
            bool goOn = false;
            try {
                goOn = take(index, *result);
            } catch (...) {
                result.reset();
                held.lock();
                if (!failure)
                    failure = std::current_exception();
                break;
            }
            result.reset();
            held.lock();
            if (!goOn)
                break;
            ++nextToTake;
            ++taken;
            changed.notify_all();
            if (count > 0) {
                held.unlock();
                progress.Report(double(taken) / double(count));
                held.lock();
            }
        }
        stop = true;
        changed.notify_all();
    }
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return taken;
}

} // namespace detail

// Calls make(i) for i = 0 .. count - 1 on up to `threads` threads (the
// calling thread among them) and take(i, result) on the calling thread for
// i in order. make must be safe to call from several threads at once; take
// is never called concurrently. take returning false, or a cancel seen by
// `progress`, stops the run: no further page is started and nothing more is
// taken. At most two results per thread wait to be taken. Progress is
// reported from the calling thread after each page taken. An exception from
// make or take stops the run and is thrown again here once every thread has
// stopped. Returns the number of pages taken.
template <class Make, class Take>
int RunOrdered(int count, int threads, Make make, Take take, const Progress& progress = {}) {
    if (count <= 0)
        return 0;
    threads = std::clamp(threads, 1, count);
    if (threads == 1) {
        int taken = 0;
        for (int i = 0; i < count && !progress.Cancelled(); ++i) {
            auto r = make(i);
            if (!take(i, r))
                break;
            ++taken;
            progress.Report(double(taken) / count);
        }
        return taken;
    }
    int nextIndex = 0;
    auto next = [&]() -> std::optional<int> {
        if (nextIndex >= count)
            return std::nullopt;
        return nextIndex++;
    };
    auto makeIndex = [&](int i) { return make(i); };
    auto takeIndex = [&](long i, auto& r) { return take(int(i), r); };
    return int(detail::RunOrderedEngine(threads - 1, true, 2L * threads, count, next, makeIndex,
                                        takeIndex, progress));
}

// The same for a stream whose length is not known in advance: next()
// gives the items one after the other (std::nullopt: no more) and may block
// until one comes (a page from the device). `threads` helper threads pull
// items and call make(item) for them; the calling thread only calls
// take(index, result), in the order next() gave the items, so a slow next()
// never holds back a result that is ready. next() is called by one thread at
// a time. At most `window` items (0: two per thread) are out of next() and
// not yet taken: that bounds the memory when the items are whole pages.
// Stops like RunOrdered; a stop waits for a next() under way to return.
// Nothing is reported to `progress` (the total is not known); take may.
// Returns the number of items taken.
template <class Next, class Make, class Take>
long RunOrderedStream(int threads, Next next, Make make, Take take, const Progress& progress = {},
                      int window = 0) {
    threads = std::max(threads, 1);
    const long ahead = window > 0 ? window : 2L * threads;
    return detail::RunOrderedEngine(threads, false, ahead, 0, next, make, take, progress);
}

// Calls fn(i) for i = 0 .. count - 1 on up to `threads` threads (the calling
// thread among them), in no particular order. fn may return bool: false
// starts no further piece (those under way finish). A cancel seen by
// `progress` does the same. The calling thread reports the share of pieces
// done as they finish (never a helper). An exception from fn stops the run
// and is thrown again here once every thread has stopped. Returns the
// number of pieces done.
template <class Fn> int ParallelFor(int count, int threads, Fn fn, const Progress& progress = {}) {
    if (count <= 0)
        return 0;
    threads = std::clamp(threads, 1, count);
    std::mutex lock;
    std::condition_variable changed;
    int nextIndex = 0, running = 0, done = 0;
    bool stop = false;
    std::exception_ptr failure;

    // Runs pieces until none is left or the run stops; the calling thread
    // reports after each of its own.
    auto work = [&](bool callingThread) {
        std::unique_lock held(lock);
        while (!stop && nextIndex < count) {
            if (progress.Cancelled()) {
                stop = true;
                break;
            }
            const int i = nextIndex++;
            ++running;
            held.unlock();
            bool goOn = true;
            std::exception_ptr thrown;
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<Fn&, int>>)
                    fn(i);
                else
                    goOn = bool(fn(i));
            } catch (...) {
                thrown = std::current_exception();
            }
            held.lock();
            --running;
            if (thrown) {
                if (!failure)
                    failure = thrown;
                stop = true;
            } else {
                ++done;
                if (!goOn)
                    stop = true;
            }
            changed.notify_all();
            if (callingThread && !thrown) {
                const int finished = done;
                held.unlock();
                progress.Report(double(finished) / count);
                held.lock();
            }
        }
        changed.notify_all();
    };

    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work, false);
    work(true);
    {
        // What the helpers finish after the calling thread ran out of work.
        std::unique_lock held(lock);
        int reported = done;
        while (running > 0) {
            changed.wait(held, [&] { return running == 0 || done != reported; });
            if (done != reported) {
                reported = done;
                held.unlock();
                progress.Report(double(reported) / count);
                held.lock();
            }
        }
    }
    for (std::thread& t : helpers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return done;
}

} // namespace ll::core
