#pragma once

#include <QString>
#include <memory>

namespace ll::scanning::sane {

// The SANE library is initialised once per process and shut down once: every
// open scanner holds a reference, and so does a process-wide slot that
// Shutdown() releases, so sane_exit runs after the last scanner is gone. It
// must run before the process exits: some backends keep C++ objects of their
// own that die with the process, and their sane_exit still uses them.
//
// The demonstration scanner: SANE's `test` backend is off in a stock
// configuration. When SANE_CONFIG_DIR is not set and the system's dll.conf
// does not enable `test`, the application folder gets its own "sane.d" whose
// dll.conf is the system list plus `test`, and SANE_CONFIG_DIR points there
// with a trailing ':' so the system folder still supplies every backend's own
// configuration. Device lists then drop the test devices whenever a real
// scanner answers. A SANE_CONFIG_DIR set by the user (or the tests) is used
// as given. The variable is set before sane_init, on the first use.
class SaneRuntime {
public:
    // The running library; null when sane_init failed.
    static std::shared_ptr<SaneRuntime> Acquire();
    // Drops the process's reference; Acquire gives null from then on.
    static void Shutdown();

    SaneRuntime() = default; // Acquire is the way in
    ~SaneRuntime();
    SaneRuntime(const SaneRuntime&) = delete;
    SaneRuntime& operator=(const SaneRuntime&) = delete;

    // True when the test backend was enabled by us for demonstration.
    bool DemonstrationAdded() const { return demonstrationAdded_; }

private:
    bool demonstrationAdded_ = false;
};

// What the private dll.conf should hold, given the system's: the system list
// followed by `test`; empty when the system list already enables `test`.
QByteArray DemonstrationDllConf(const QByteArray& systemDllConf);

} // namespace ll::scanning::sane
