#pragma once

#include "scanning/Scanner.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ll::scanning::sane {

class SaneRuntime;

// The scanner interface over SANE. One object serves one thread at a time
// (the acquisition worker takes it over while it runs); only RequestCancel
// may be called from another thread.
class SaneScanner final : public Scanner {
public:
    SaneScanner();
    ~SaneScanner() override;
    SaneScanner(const SaneScanner&) = delete;
    SaneScanner& operator=(const SaneScanner&) = delete;

    core::Expected<std::vector<DeviceInfo>> ListDevices() override;
    core::Result Open(const QString& name) override;
    void Close() override;
    bool IsOpen() const override;
    QString CurrentName() const override;

    std::vector<PixelType> PixelTypes() const override;
    int CurrentPixelType() const override;
    core::Result SetPixelType(int position) override;

    bool SupportsResolution() const override;
    std::vector<int> SupportedResolutions() const override;
    int XResolution() const override;
    int YResolution() const override;
    core::Result SetXResolution(int dpi) override;
    core::Result SetYResolution(int dpi) override;

    bool SupportsFeeder() const override;
    bool FeederEnabled() const override;
    core::Result SetFeederEnabled(bool enabled) override;

    bool SupportsDuplex() const override;
    bool DuplexEnabled() const override;
    core::Result SetDuplexEnabled(bool enabled) override;

    core::Result SetFrame(double left, double top, double right, double bottom) override;

    AcquireResult AcquireNext() override;
    void RequestCancel() override { cancelRequested_ = true; }
    // Counts the driver's calls that returned during acquisitions: a count
    // that moves tells a watcher on another thread the driver is alive.
    std::uint64_t DriverProgress() const { return driverCalls_; }

    core::Expected<std::vector<DeviceOption>> DescribeOptions() const override;
    core::Result SetOptionText(const QString& option, const QString& value) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<std::uint64_t> driverCalls_{0};
};

// A new SANE scanner behind the plain interface.
std::unique_ptr<Scanner> CreateSaneScanner();

// Ends the SANE library for this process, at once or when the last open
// scanner closes. Call it before main returns; no scanner opens afterwards.
void ShutdownSane();

} // namespace ll::scanning::sane
