/*
 * Runs one document's queued work in order on a thread pool that every queue shares. Post appends
 * an item and starts Drain only when none is running; Drain then takes items until the deque is
 * empty. lock_ guards both the deque and running_.
 */
#include "model/EditQueue.h"

#include <QRunnable>
#include <QThreadPool>

namespace ll::model {
namespace {

// Two threads: edits are file-bound, and two documents (a scan and the page
// on view) can then be written at once.
QThreadPool& EditThreads() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

} // namespace

std::shared_ptr<EditQueue> EditQueue::Create() {
    return std::shared_ptr<EditQueue>(new EditQueue);
}

void EditQueue::Post(std::function<void()> work) {
    std::lock_guard held(lock_);
    work_.push_back(std::move(work));
    if (running_)
        return;
    running_ = true;
    // The task holds a shared_ptr, so the queue lives until its work is drained.
    EditThreads().start([self = shared_from_this()] { self->Drain(); });
}

void EditQueue::Drain() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard held(lock_);
            if (work_.empty()) {
                // Cleared under the lock that found the deque empty, so the next Post starts a new
                // Drain and no item is stranded.
                running_ = false;
                idle_.notify_all();
                return;
            }
            next = std::move(work_.front());
            work_.pop_front();
        }
        // Runs unlocked, so an item may Post to its own queue; WaitIdle from inside an item would
        // never return.
        next();
    }
}

bool EditQueue::Busy() const {
    std::lock_guard held(lock_);
    return running_;
}

void EditQueue::WaitIdle() const {
    std::unique_lock held(lock_);
    idle_.wait(held, [this] { return !running_; });
}

void EditQueue::WaitForAll() {
    EditThreads().waitForDone();
}

} // namespace ll::model
