#pragma once

#include "platform/ChildProcess.h"
#include "scanning/Scanner.h"
#include "scanning/remote/ScannerWire.h"

#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace ll::scanning::remote {

// The operator's words when the scanner's driver crashed or stopped
// answering; the helper is ended and the next scan starts a new one.
inline const QString kScannerNotRespondingText = QStringLiteral("扫描仪没有响应，扫描已停止");

// How long the program waits for its helper.
struct HostLimits {
    // No answer and no sign of the driver moving for this long: the driver
    // hangs, and the helper is stopped.
    int silenceMs = 60'000;
    // After a cancel, the running request has this long to end.
    int cancelGraceMs = 10'000;
    // Ending the helper: this long to close the device by itself.
    int quitGraceMs = 3'000;
};

// The scanner interface served by a helper process that makes the driver's
// calls, so that a driver crashing or hanging ends that process and not the
// program. The helper starts with the first call that needs it and again
// after it was lost. One object serves one thread at a time; only
// RequestCancel may be called from another thread.
class RemoteScanner final : public Scanner {
public:
    RemoteScanner(QString program, QStringList arguments, HostLimits limits = {});
    ~RemoteScanner() override;
    RemoteScanner(const RemoteScanner&) = delete;
    RemoteScanner& operator=(const RemoteScanner&) = delete;

    core::Expected<std::vector<DeviceInfo>> ListDevices() override;
    core::Result Open(const QString& name) override;
    void Close() override;
    bool IsOpen() const override { return state_.open; }
    QString CurrentName() const override { return state_.name; }

    std::vector<PixelType> PixelTypes() const override { return state_.pixelTypes; }
    int CurrentPixelType() const override { return state_.currentPixelType; }
    core::Result SetPixelType(int position) override;

    bool SupportsResolution() const override { return state_.supportsResolution; }
    std::vector<int> SupportedResolutions() const override { return state_.resolutions; }
    int XResolution() const override { return state_.xResolution; }
    int YResolution() const override { return state_.yResolution; }
    core::Result SetXResolution(int dpi) override;
    core::Result SetYResolution(int dpi) override;

    bool SupportsFeeder() const override { return state_.supportsFeeder; }
    bool FeederEnabled() const override { return state_.feederEnabled; }
    core::Result SetFeederEnabled(bool enabled) override;

    bool SupportsDuplex() const override { return state_.supportsDuplex; }
    bool DuplexEnabled() const override { return state_.duplexEnabled; }
    core::Result SetDuplexEnabled(bool enabled) override;

    core::Result SetFrame(double left, double top, double right, double bottom) override;

    AcquireResult AcquireNext() override;
    void RequestCancel() override;

    core::Expected<std::vector<DeviceOption>> DescribeOptions() const override;
    core::Result SetOptionText(const QString& option, const QString& value) override;

    // True while a helper process is running (tests).
    bool HostRunning() const;

private:
    // One request and its answer's body (past the kind), or why there was
    // none. `pixels` receives the bytes that follow an acquire's answer.
    // Sends one request and waits for its answer: `payload` reads what
    // the answer carries before the device's state, and an acquire's pixels
    // are read into `acquired`. A helper that ends or stays silent is lost.
    core::Result Call(const QByteArray& request, const std::function<void(QDataStream&)>& payload,
                      AcquireResult* acquired = nullptr) const;
    // A request whose answer is a plain outcome.
    core::Result Simple(const QByteArray& request);
    core::Result EnsureHost() const;
    core::Failure LoseHost(const QString& why) const;

    QString program_;
    QStringList arguments_;
    HostLimits limits_;
    mutable DeviceState state_;

    mutable std::mutex hostLock_; // guards host_'s replacement and every send
    mutable platform::ChildProcess host_;
    mutable std::atomic<bool> cancelRequested_{false};
    std::atomic<std::int64_t> cancelAtMs_{0};
};

// Where the scanner helper is installed beside a program in `programFolder`
// (the build tree's bin folder, or <prefix>/bin with the helper in
// <prefix>/lib/ledgerline); empty when it is in neither place.
QString FindScannerHost(const QString& programFolder);

// The program's scanner: the helper beside the running program, which
// gets the application folder for its configuration and log.
std::unique_ptr<Scanner> CreateDeviceScanner();

} // namespace ll::scanning::remote
