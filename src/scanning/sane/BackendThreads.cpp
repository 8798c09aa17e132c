/*
 * Finds the threads that a SANE call starts by comparing two listings of /proc/self/task, and can
 * then wait for them to end. Before and After must enclose the call on one thread; the new ids
 * that carry the temporary name are kept, and WaitForHelpers polls /proc until they are gone. The
 * names and id lists belong to the watch, so one object follows one call at a time.
 */
#include "scanning/sane/BackendThreads.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace ll::scanning::sane {

namespace {

namespace fs = std::filesystem;

const fs::path kTasks = "/proc/self/task";

std::vector<int> ThreadIds() {
    std::vector<int> ids;
    std::error_code error;
    for (fs::directory_iterator it(kTasks, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        int id = 0;
        const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
        // A task folder is named by its thread's id alone, so a name that is not a number to its
        // last character is passed over.
        if (ec == std::errc() && ptr == name.data() + name.size())
            ids.push_back(id);
    }
    // After searches this list with std::binary_search, which needs it sorted.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string ThreadName(const fs::path& taskFolder) {
    std::ifstream in(taskFolder / "comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool Exists(int id) {
    std::error_code error;
    return fs::exists(kTasks / std::to_string(id), error);
}

} // namespace

void BackendThreadWatch::Before() {
    name_ = ThreadName("/proc/thread-self");
    // Unique in the process: its thread's id (a thread name holds 15 bytes).
    tag_ = "sane-" + std::to_string(::gettid());
    if (pthread_setname_np(pthread_self(), tag_.c_str()) != 0)
        tag_ = name_; // still the caller's name, as good as it gets
    before_ = ThreadIds();
    helpers_.clear();
}

void BackendThreadWatch::After() {
    helpers_.clear();
    // With no tag, a thread whose name cannot be read would match the empty text, so nothing is
    // taken.
    if (!tag_.empty())
        for (int id : ThreadIds())
            if (!std::binary_search(before_.begin(), before_.end(), id) &&
                ThreadName(kTasks / std::to_string(id)) == tag_)
                helpers_.push_back(id);
    if (tag_ != name_ && !name_.empty())
        pthread_setname_np(pthread_self(), name_.c_str());
}

void BackendThreadWatch::WaitForHelpers(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto running = [this] { return std::any_of(helpers_.begin(), helpers_.end(), Exists); };
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    helpers_.clear();
}

} // namespace ll::scanning::sane
