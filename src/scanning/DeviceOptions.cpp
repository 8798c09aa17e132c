/*
 * Opens a scanner for a short task and closes it again: either to read which options it supports
 * or to scan a single preview page. Both tasks first close whatever session the scanner holds and
 * then open the device through OpenNamedOrFirst. ScanPreview runs one or two passes of
 * ScanPreviewPass, and each pass opens the device, sets the options, acquires one page and closes.
 * During the acquisition a small watcher thread carries the caller's cancel to the device, because
 * the calling thread is blocked in AcquireNext.
 */
#include "scanning/DeviceOptions.h"

#include "imaging/RawFrame.h"
#include "scanning/AcquisitionWorker.h"
#include "scanning/ScanSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace ll::scanning {

// Devices are listed only when no name is given, so a named device is opened without a search. A
// failed listing, an empty list and a refused open all end with the same operator text and differ
// only in their detail.
core::Result OpenNamedOrFirst(Scanner& scanner, const QString& deviceName) {
    QString name = deviceName;
    if (name.isEmpty()) {
        const core::Expected<std::vector<DeviceInfo>> devices = scanner.ListDevices();
        if (!devices)
            return devices.failure().Within(kScannerOpenFailedText);
        if (devices->empty())
            return core::Fail(core::FailKind::NotFound, QStringLiteral("no scanner found"),
                              kScannerOpenFailedText);
        name = devices->front().name;
    }
    if (core::Result opened = scanner.Open(name); !opened)
        return opened.failure().Within(kScannerOpenFailedText);
    return core::Result::Ok();
}

// The list is never passed on empty from the device: a closed scanner, one that cannot set its
// resolution and one that reports no values all lead to PanelResolutions.
std::vector<int> DeviceResolutions(const Scanner& scanner) {
    std::vector<int> list;
    if (scanner.IsOpen() && scanner.SupportsResolution())
        list = scanner.SupportedResolutions();
    return list.empty() ? PanelResolutions() : list;
}

DeviceOptionChoices ProbeDeviceOptions(Scanner& scanner, const QString& deviceName) {
    DeviceOptionChoices choices;
    scanner.Close();
    if (core::Result opened = OpenNamedOrFirst(scanner, deviceName); !opened) {
        choices.failure = opened;
        return choices;
    }
    // Taken from the scanner, since the requested name may have been empty.
    choices.deviceName = scanner.CurrentName();

    choices.resolutionEnabled = scanner.SupportsResolution();
    // Filled even when resolutionEnabled is false; the fallback list then stands in.
    choices.resolutions = DeviceResolutions(scanner);

    const std::vector<PixelType> types = scanner.PixelTypes();
    choices.pixelEnabled = !types.empty();
    // The device's order is kept because PreviewRequest::pixel is a position in this list, not a
    // pixel type's own value.
    for (const PixelType& type : types)
        choices.pixelNames << type.name;

    choices.duplexEnabled = scanner.SupportsDuplex();
    choices.feederEnabled = scanner.SupportsFeeder();
    scanner.Close();
    return choices;
}

namespace {

// One preview pass at `dpi` (0: the device's own resolution).
PreviewResult ScanPreviewPass(Scanner& scanner, const QString& deviceName,
                              const PreviewRequest& request, int dpi,
                              const core::Progress& progress) {
    PreviewResult result;
    scanner.Close();
    if (core::Result opened = OpenNamedOrFirst(scanner, deviceName); !opened) {
        result.failure = opened;
        return result;
    }

    if (request.applyOptions) {
        // The setter has already run when its result arrives here, so a refusal is only noted and
        // the remaining options are still tried.
        auto refused = [&](const char* capability, const QString& value, const core::Result& set) {
            if (!set)
                result.refused << set.text() + QStringLiteral(" eType=") +
                                      QLatin1String(capability) + QStringLiteral(" value=") + value;
        };
        if (dpi > 0) {
            refused("ICAP_XRESOLUTION", QString::number(dpi), scanner.SetXResolution(dpi));
            refused("ICAP_YRESOLUTION", QString::number(dpi), scanner.SetYResolution(dpi));
        }
        // 0 is a valid position, the first mode in the list, so only negative values leave the
        // mode alone.
        if (request.pixel >= 0)
            refused("ICAP_PIXELTYPE", QString::number(request.pixel),
                    scanner.SetPixelType(request.pixel));
        // A device without a duplex or a feeder is not asked to turn it off.
        if (request.duplex || scanner.SupportsDuplex())
            refused("CAP_DUPLEXENABLED", QString::number(request.duplex),
                    scanner.SetDuplexEnabled(request.duplex));
        if (request.feeder || scanner.SupportsFeeder())
            refused("CAP_FEEDERENABLED", QString::number(request.feeder),
                    scanner.SetFeederEnabled(request.feeder));
        if (request.area) {
            const ScanArea& a = *request.area;
            refused("frame",
                    QStringLiteral("%1,%2,%3,%4").arg(a.left).arg(a.top).arg(a.right).arg(a.bottom),
                    scanner.SetFrame(a.left, a.top, a.right, a.bottom));
        }
    }

    // The operator's cancel reaches a device that is busy reading.
    std::atomic<bool> done{false};
    std::thread watch;
    // The thread is started only when the caller supplied a cancel flag. It captures locals by
    // reference, so it has to be joined before this function returns.
    if (progress.cancel)
        watch = std::thread([&] {
            while (!done) {
                if (progress.Cancelled()) {
                    scanner.RequestCancel();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    progress.Report(0, QStringLiteral("正在扫描预览..."));
    AcquireResult acquired = scanner.AcquireNext();
    // Set before the join, as the watcher otherwise leaves its loop only on a cancel. It may sleep
    // up to one more interval before it notices. Joining before Close also means no RequestCancel
    // can arrive once the session is closed.
    done = true;
    if (watch.joinable())
        watch.join();
    // Only one sheet is wanted; closing ends a feeder run after it.
    scanner.Close();

    switch (acquired.status) {
    case AcquireStatus::Page:
        result.page = imaging::ImageFromRawFrame(acquired.frame);
        if (result.page.IsEmpty())
            result.failure =
                core::Result::Fail(QStringLiteral("扫描仪送来的图像无法使用，扫描已停止"),
                                   QStringLiteral("the preview frame does not describe its bytes"));
        break;
    case AcquireStatus::End:
        result.failure = core::Result::Fail(kNoPaperText, QStringLiteral("no page delivered"));
        break;
    case AcquireStatus::Cancelled:
        result.failure = core::Result::Fail({}, core::kCancelledDetail);
        break;
    case AcquireStatus::Failed:
        result.failure = acquired.failure;
        break;
    }
    return result;
}

} // namespace

PreviewResult ScanPreview(Scanner& scanner, const QString& deviceName,
                          const PreviewRequest& request, const core::Progress& progress) {
    // A request for 300 gives a quick pass at 75 and then one at 300. A request for 75 or less, or
    // 0 for none, gives a single pass, and 0 is scanned at kPreviewResolution.
    const int chosen = request.resolution > 0 ? request.resolution : kPreviewResolution;
    // A quick look first where the real one takes a while; not from a
    // feeder, whose first pass would take the sheet away.
    const bool overview = request.applyOptions && chosen > kPreviewResolution && !request.feeder;
    if (overview) {
        PreviewResult quick = ScanPreviewPass(scanner, deviceName, request, kPreviewResolution,
                                              progress.Span(0, 0.2));
        // PreviewResult::failure is a Result that tests true when all went well, so
        // `!quick.failure` means the quick pass failed. The preview then ends with that failure
        // instead of trying the slower pass.
        if (!quick.failure || quick.page.IsEmpty()) {
            progress.Report(1);
            return quick;
        }
        if (request.overview)
            request.overview(quick.page);
        // A cancel that came after the quick page was read is caught here, before the device is
        // opened again. The quick page stays in the result beside the cancelled failure.
        if (progress.Cancelled()) {
            quick.failure = core::Result::Fail({}, core::kCancelledDetail);
            return quick;
        }
    }
    // All options are set anew on the reopened device, so the refusals reported are those of this
    // pass alone. With applyOptions false the 0 keeps the device's own resolution.
    PreviewResult result =
        ScanPreviewPass(scanner, deviceName, request, request.applyOptions ? chosen : 0,
                        overview ? progress.Span(0.2, 1) : progress);
    progress.Report(1);
    return result;
}

} // namespace ll::scanning
