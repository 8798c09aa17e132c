#pragma once

#include "core/Progress.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Page work shared out among the processor's cores while the results are
// taken in page order: pages are made (decoded, cleaned, encoded) on helper
// threads and on the calling thread, and only the calling thread takes them,
// one after the other, in order (writes them into a file). At most a few
// pages per thread wait to be taken, so memory stays flat however long the
// document is.
namespace ll::core {

// Threads worth starting for page work: one per core, at least one.
inline int WorkThreads() {
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
}

// Calls make(i) for i = 0 .. count - 1 on up to `threads` threads and
// take(i, result) on the calling thread for i in order. make must be safe to
// call from several threads at once; take is never called concurrently.
// take returning false, or a cancel seen by `progress`, stops the run: no
// further page is started and nothing more is taken. Progress is reported
// from the calling thread after each page taken. Returns the number of pages
// taken.
template <class Make, class Take>
int RunOrdered(int count, int threads, Make make, Take take, const Progress& progress = {}) {
    using Result = decltype(make(0));
    if (count <= 0)
        return 0;
    threads = std::clamp(threads, 1, count);
    if (threads == 1) {
        int taken = 0;
        for (int i = 0; i < count && !progress.Cancelled(); ++i) {
            Result r = make(i);
            if (!take(i, r))
                break;
            ++taken;
            progress.Report(double(taken) / count);
        }
        return taken;
    }

    const int window = threads * 2; // pages made ahead of the one taken next
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, std::optional<Result>> ready;
    int nextToMake = 0, nextToTake = 0;
    bool stop = false;
    std::exception_ptr failure;

    // Makes one page; false when there is nothing left to make.
    auto makeOne = [&](std::unique_lock<std::mutex>& held, bool callingThread) {
        if (stop || nextToMake >= count)
            return false;
        if (nextToMake >= nextToTake + window) {
            if (callingThread)
                return false;
            changed.wait(held, [&] {
                return stop || nextToMake >= count || nextToMake < nextToTake + window;
            });
            if (stop || nextToMake >= count)
                return false;
        }
        const int i = nextToMake++;
        held.unlock();
        std::optional<Result> made;
        try {
            made.emplace(make(i));
        } catch (...) {
            held.lock();
            if (!failure)
                failure = std::current_exception();
            stop = true;
            changed.notify_all();
            return false;
        }
        held.lock();
        ready[i] = std::move(made);
        changed.notify_all();
        return true;
    };

    auto helper = [&] {
        std::unique_lock<std::mutex> held(lock);
        while (!stop && nextToMake < count)
            makeOne(held, false);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(helper);

    int taken = 0;
    {
        std::unique_lock<std::mutex> held(lock);
        while (!stop && nextToTake < count) {
            if (progress.Cancelled()) {
                stop = true;
                break;
            }
            auto it = ready.find(nextToTake);
            if (it == ready.end()) {
                // The page wanted next is not there yet: make one ourselves
                // (the wanted one when no helper has started it), else wait.
                if (!makeOne(held, true))
                    changed.wait(held, [&] { return stop || ready.count(nextToTake) > 0; });
                continue;
            }
            std::optional<Result> result = std::move(it->second);
            ready.erase(it);
            const int i = nextToTake;
            held.unlock();
            const bool go_on = take(i, *result);
            result.reset();
            held.lock();
            if (!go_on) {
                stop = true;
                break;
            }
            ++nextToTake;
            ++taken;
            changed.notify_all();
            held.unlock();
            progress.Report(double(taken) / count);
            held.lock();
        }
        stop = true;
        changed.notify_all();
    }
    for (std::thread& t : helpers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return taken;
}

} // namespace ll::core
