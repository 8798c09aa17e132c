#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ll::scanning::sane {

// Many SANE backends move image data through a reader thread that they stop
// with an asynchronous pthread_cancel as soon as the frontend asks for the
// end of the frame. When that cancel lands while the reader is still freeing
// its buffers on the way out, it dies holding a malloc lock and the process
// hangs in the backend's join. Letting the reader finish on its own first
// avoids the race.
//
// Threads started by a backend inherit the name of the thread that called
// it. Between Before and After the calling thread carries a name of its
// own, so threads that others start meanwhile (which may carry the caller's
// usual name, as threads started by the thread that started it do) stay out
// of the watch.
class BackendThreadWatch {
public:
    // Remembers the threads that exist now and renames the calling thread;
    // call just before sane_start.
    void Before();
    // Takes the threads that appeared since Before() and carry that name as
    // the backend's helpers, and gives the caller its name back; call just
    // after sane_start, on the same thread.
    void After();
    // Waits, at most `limit`, until the helpers have ended.
    void WaitForHelpers(std::chrono::milliseconds limit);
    bool HasHelpers() const { return !helpers_.empty(); }

private:
    std::string name_; // the caller's own
    std::string tag_;  // its name from Before to After
    std::vector<int> before_;
    std::vector<int> helpers_;
};

} // namespace ll::scanning::sane
