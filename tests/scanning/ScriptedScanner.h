#pragma once

#include "scanning/Scanner.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace ll::test {

// A scanner that hands out small gray pages (page n filled with the value
// n) from its feeder; each run finds `pages` sheets there, as loaded for it
// (a run ends with End, Cancelled or Failed). It can refuse to open, hold a page back until it is
// cancelled, fail at a page, or start with an empty feeder. Like a real
// device it answers questions only while a session is open.
class ScriptedScanner : public scanning::Scanner {
public:
    int pages = 10;                   // sheets in the feeder
    int holdAt = -1;                  // this page waits for a cancel request
    int failAt = -1;                  // this page jams
    bool opens = true;                // false: Open fails
    bool duplex = true;               // the device can scan both sides
    std::vector<int> resolutions{75}; // what it offers
    std::atomic<bool> cancel{false};
    std::atomic<int> produced{0};
    std::atomic<int> opened{0}; // sessions opened so far

    core::Expected<std::vector<scanning::DeviceInfo>> ListDevices() override {
        return std::vector<scanning::DeviceInfo>{
            {"scripted:0", "Ledgerline", "Scripted", "sheetfed scanner", false}};
    }
    core::Result Open(const QString&) override {
        if (!opens)
            return core::Fail(core::FailKind::NotFound,
                              QStringLiteral("the scripted device is switched off"));
        open_ = true;
        cancel = false;
        produced = 0;
        ++opened;
        return core::Result::Ok();
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    QString CurrentName() const override { return open_ ? "scripted:0" : QString(); }
    std::vector<scanning::PixelType> PixelTypes() const override {
        if (!open_)
            return {};
        return {{"Black & White", "Lineart", 1}, {"Grayscale", "Gray", 8}};
    }
    int CurrentPixelType() const override { return open_ ? 1 : -1; }
    core::Result SetPixelType(int) override { return Answer(open_); }
    bool SupportsResolution() const override { return open_; }
    std::vector<int> SupportedResolutions() const override { return resolutions; }
    int XResolution() const override { return 75; }
    int YResolution() const override { return 75; }
    core::Result SetXResolution(int) override { return Answer(open_); }
    core::Result SetYResolution(int) override { return Answer(open_); }
    bool SupportsFeeder() const override { return open_; }
    bool FeederEnabled() const override { return open_; }
    core::Result SetFeederEnabled(bool) override { return Answer(open_); }
    bool SupportsDuplex() const override { return open_ && duplex; }
    bool DuplexEnabled() const override { return false; }
    core::Result SetDuplexEnabled(bool) override { return Answer(open_ && duplex); }
    core::Result SetFrame(double, double, double, double) override { return Answer(open_); }
    void RequestCancel() override { cancel = true; }

    scanning::AcquireResult AcquireNext() override {
        scanning::AcquireResult result = Next();
        runEnded_ = result.status != scanning::AcquireStatus::Page;
        return result;
    }

private:
    scanning::AcquireResult Next() {
        if (runEnded_)
            produced = 0;
        scanning::AcquireResult result;
        const int page = produced + 1;
        if (page == holdAt)
            while (!cancel)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (cancel) {
            cancel = false;
            result.status = scanning::AcquireStatus::Cancelled;
            return result;
        }
        if (page == failAt) {
            result.status = scanning::AcquireStatus::Failed;
            result.failure = core::Fail(
                core::FailKind::Other, QStringLiteral("paper jam at page ") + QString::number(page),
                QStringLiteral("扫描仪卡纸，扫描已停止"));
            result.fault = scanning::FeederFault::Jammed;
            return result;
        }
        if (page > pages) {
            result.status = scanning::AcquireStatus::End;
            return result;
        }
        ++produced;
        result.status = scanning::AcquireStatus::Page;
        result.frame.width = 8;
        result.frame.height = 4;
        result.frame.bytesPerLine = 8;
        result.frame.depth = 8;
        result.frame.bytes.assign(32, std::uint8_t(page));
        return result;
    }

    core::Result Answer(bool ok) const {
        return ok ? core::Result::Ok()
                  : core::Fail(core::FailKind::Unsupported, QStringLiteral("refused"));
    }

    std::atomic<bool> open_{false};
    bool runEnded_ = false;
};

} // namespace ll::test
