#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ll::model {

// Work of one document, run in the order it was queued, one item at a time,
// on the shared edit threads: the window never waits for a file, and two
// edits of a document never overlap. Items queued after Stop are dropped;
// items already queued still run (an edit the operator asked for is never
// lost because its window went away).
class EditQueue : public std::enable_shared_from_this<EditQueue> {
public:
    static std::shared_ptr<EditQueue> Create();

    void Post(std::function<void()> work);
    // True while an item is queued or running.
    bool Busy() const;
    // Blocks until nothing is queued or running (tests, shutdown, and the
    // whole-batch work that must see every edit on disk).
    void WaitIdle() const;

    // Waits for the edit threads of every queue (at shutdown).
    static void WaitForAll();

private:
    EditQueue() = default;
    void Drain();

    mutable std::mutex lock_;
    mutable std::condition_variable idle_;
    std::deque<std::function<void()>> work_;
    bool running_ = false;
};

} // namespace ll::model
