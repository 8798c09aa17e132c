/*
 * Carries out the command-line words that list scanners, scan pages into a batch and clean up an
 * image file. The dispatcher at the end picks the handler, which first has its arguments sorted
 * into positional words and option values, and a malformed line leaves as a UsageError before any
 * device or file is touched. A scan starts asynchronously, so the calling thread sits in a local
 * event loop until the session delivers its outcome, which then decides the exit status. File
 * processing needs no scanner: it cleans pages in parallel into a temporary file, applies the page
 * steps there and only then moves the result into place. Results and reports go to io.out, while
 * io.err takes errors and the page count of an append or insert.
 */
#include "cli/ScanCommands.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/FileUtil.h"
#include "core/NameRules.h"
#include "docstore/Batch.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentOps.h"
#include "docstore/DocumentSplitMerge.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"
#include "imaging/TiffFile.h"
#include "scanning/PostScanPipeline.h"
#include "scanning/ScanPreprocess.h"
#include "scanning/ScanSession.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/remote/RemoteScanner.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace ll::cli {

namespace {

// Options of the form "--name VALUE"; the rest are positional words.
struct Words {
    // Words that do not begin with two dashes, in the order given; each handler checks how many it
    // got.
    QStringList positional;
    // Keyed by the option with its dashes, as in "--device", so lookups must spell it the same
    // way.
    QMap<QString, QString> values;
};

// Splits a command's arguments; valueOptions lists the options it accepts. For example, {"B1",
// "--device", "test"} gives positional [B1] and values {--device: test}. Options and positional
// words may come in any order.
Words Parse(const QStringList& args, const QStringList& valueOptions) {
    Words words;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Only two dashes mark an option, so a word such as "-x" counts as positional.
        if (!a.startsWith(u"--")) {
            words.positional << a;
            continue;
        }
        if (!valueOptions.contains(a))
            throw UsageError("unknown option " + a);
        if (i + 1 >= args.size())
            throw UsageError(a + " needs a value");
        // A repeat is refused because insert() would silently replace the first value.
        if (words.values.contains(a))
            throw UsageError(a + " given twice");
        // The increment steps over the value, so the loop does not see it again. The value is
        // taken as it stands, even when it begins with two dashes.
        words.values.insert(a, args[++i]);
    }
    return words;
}

// The named profile of the application folder's ScannerConfig.xml.
std::optional<scanning::ScanImageProcessSetting> FindProfile(scanning::ScanSettingHelper& settings,
                                                             const QString& name, Output& io) {
    // The comparison is exact, case included, and the first match wins. The caller gets its own
    // copy.
    for (const scanning::ScanImageProcessSetting& p : settings.ScanImageProcessSettings())
        if (p.ScannerName == name)
            return p;
    QString text = "no scan profile named \"" + name + "\" in " + core::AppFolder + "/" +
                   core::kScannerConfigName;
    // A bad value before the profiles hides them all: say which.
    if (!settings.ReadStopped().isEmpty())
        text += "; its reading stopped at " + settings.ReadStopped();
    // The status from Fail is dropped here: the empty optional tells the caller to return
    // kExitFailed without printing a second message.
    io.Fail(text);
    return std::nullopt;
}

// Prints one line per scanner. Finding none counts as a failure, so a script can test the exit
// status alone.
int CmdDevices(const QStringList& args, Output& io) {
    if (!Parse(args, {}).positional.isEmpty())
        throw UsageError("usage: devices");
    auto scanner = scanning::remote::CreateDeviceScanner();
    const core::Expected<std::vector<scanning::DeviceInfo>> devices = scanner->ListDevices();
    if (!devices)
        return io.Fail(devices.text());
    if (devices->empty())
        return io.Fail("no scanner found");
    for (const scanning::DeviceInfo& d : *devices) {
        // Four fields separated by tabs; a demonstration device gets a fifth one, so readers
        // should not rely on a fixed count.
        io.out << d.name << '\t' << d.vendor << '\t' << d.model << '\t' << d.type;
        if (d.demonstration)
            io.out << "\t(demonstration)";
        io.out << Qt::endl;
    }
    return kExitOk;
}

// Starts a scan and runs this thread's event loop until the scan has ended
// (the session reports there); page failures are written as they come.
// Nothing when it did not start.
std::optional<scanning::ScanOutcome> RunScan(scanning::ScanSession& session, Output& io,
                                             const std::function<core::Result()>& start) {
    // The signals are connected only after start() has succeeded, so the session must report from
    // this thread's event loop later on. A ScanFinished emitted inside start() would be missed and
    // the loop below would not be told to quit.
    const core::Result started = start();
    if (!started) {
        io.Fail(started.text());
        return std::nullopt;
    }
    QEventLoop loop;
    std::optional<scanning::ScanOutcome> outcome;
    // The loop is the context object of both connections, so they end when it is destroyed on
    // return. The lambdas capture locals by reference and must not run after that.
    QObject::connect(&session, &scanning::ScanSession::PageFailed, &loop,
                     [&io](const core::Result& failure) { io.err << failure.text() << Qt::endl; });
    QObject::connect(&session, &scanning::ScanSession::ScanFinished, &loop,
                     [&](const scanning::ScanOutcome& result) {
                         // Copied before quitting, since the signal's argument is only a reference
                         // and the outcome is needed after the loop has ended.
                         outcome = result;
                         loop.quit();
                     });
    loop.exec();
    return outcome;
}

// Names, batch, target document and profile are checked before the scanner is probed, so a
// mistyped argument does not start the device.
int CmdScan(const QStringList& args, Output& io) {
    const Words words = Parse(args, {"--device", "--profile", "--append", "--insert"});
    if (words.positional.size() != 1)
        throw UsageError(
            "usage: scan BATCH [--device NAME] [--profile NAME] [--append DOC | --insert DOC:POS]");
    if (words.values.contains("--append") && words.values.contains("--insert"))
        throw UsageError("--append and --insert exclude each other");
    QString target;
    // Has a meaning only with --insert, where it is the page number, counted from 1, that the
    // first new page is to take.
    int position = 0;
    if (words.values.contains("--append")) {
        target = core::TrimName(words.values["--append"]);
    } else if (words.values.contains("--insert")) {
        const QString insertArg = words.values["--insert"];
        // The last colon separates the page number, so a name may itself contain colons: "A:1:3"
        // means document "A:1", position 3.
        const qsizetype colon = insertArg.lastIndexOf(u':');
        bool ok = false;
        // With no colon, or with nothing before it, toInt is not called and ok stays false, so the
        // check below refuses the argument. "DOC:" fails too, because an empty text is no number.
        position = colon > 0 ? insertArg.mid(colon + 1).toInt(&ok) : 0;
        // The upper bound keeps the later cast to std::int16_t from changing the value.
        if (!ok || position < 1 || position > INT16_MAX)
            throw UsageError("--insert needs DOC:POS with a page number from 1: " + insertArg);
        target = core::TrimName(insertArg.left(colon));
    }

    const QString batch = core::TrimName(words.positional[0]);
    if (!docstore::BatchExists(batch))
        return io.Fail("no batch named \"" + batch + "\"");
    const core::BatchContext folder(docstore::OpenBatch(batch));
    if (!folder.IsOpen())
        return io.Fail("cannot open the batch \"" + batch + "\"");
    const QString targetFile = folder.DocumentImagePath(target);
    // The order matters: the name must pass the rule before the file behind it is opened to count
    // its pages. A count below 1 is reported as a missing document.
    if (!target.isEmpty() &&
        (!docstore::IsSafeDocumentName(target) || imaging::TiffPageCount(targetFile) < 1))
        return io.Fail("no document named \"" + target + "\" in batch \"" + batch + "\"");

    scanning::ScanSettingHelper settings;
    std::optional<scanning::ScanImageProcessSetting> profile;
    if (words.values.contains("--profile")) {
        profile = FindProfile(settings, words.values["--profile"], io);
        if (!profile)
            return kExitFailed;
    }
    scanning::ScanSession session(scanning::remote::CreateDeviceScanner(), settings);
    session.SetBatch(folder);
    // Without --device this is an empty name, which leaves the choice of scanner to the session.
    session.SetDeviceName(words.values.value("--device"));
    const scanning::ScannerProbe probe = session.ProbeScanner();
    if (probe.name.isEmpty())
        return io.Fail(words.values.contains("--device")
                           ? "cannot open the scanner \"" + words.values["--device"] + "\""
                           : QStringLiteral("no scanner found"));
    session.SetProfile(profile);

    // One past the last page is allowed and puts the new pages at the end. A document of 3 pages
    // accepts positions 1 to 4; position 5 is refused with "has fewer pages than 4".
    if (words.values.contains("--insert") && position > imaging::TiffPageCount(targetFile) + 1)
        return io.Fail("document \"" + target + "\" has fewer pages than " +
                       QString::number(position - 1));
    // The lambda only picks which scan to start; RunScan calls it once and then waits for the end.
    const std::optional<scanning::ScanOutcome> outcome = RunScan(session, io, [&] {
        if (words.values.contains("--append"))
            return session.AppendPageFromScan(targetFile);
        if (words.values.contains("--insert"))
            return session.InsertPageFromScan(targetFile, std::int16_t(position));
        return session.ScanNewDocument();
    });
    // A scan that could not start has already been reported by RunScan.
    if (!outcome)
        return kExitFailed;
    // These failures are printed but do not by themselves change the exit status.
    for (const core::Result& failure : outcome->postScanFailures)
        io.err << failure.text() << Qt::endl;
    // A Result tests true on success, so this branch is taken when the scan did fail.
    if (!outcome->failure)
        return io.Fail(outcome->failure.text());
    // A stop by the device is kept apart from the failure above: with no page stored it is an
    // ordinary error, with some stored it ends in kExitScanStopped.
    const bool stopped = outcome->acquisition.status == scanning::AcquireStatus::Failed;
    if (stopped && outcome->storedPages == 0)
        return io.Fail(outcome->acquisition.failure.text());
    // The device stopped after some pages: they are kept, and the caller
    // learns which scanner stopped, why and how many from stderr and the
    // exit status.
    const auto stoppedEarly = [&](const QString& where) {
        // Written directly and not through io.Fail, because that returns kExitFailed and this case
        // needs its own status.
        io.err << "ledgerline-cli: scan from \"" << probe.name
               << "\" stopped: " << outcome->acquisition.failure.text() << Qt::endl
               << outcome->storedPages << " page(s) kept in " << where << Qt::endl;
        return kExitScanStopped;
    };
    if (outcome->mode == scanning::kScanModeNewDocument) {
        if (!outcome->Created())
            return io.Fail("no page was kept, no document was made");
        // The names are printed for a stopped scan too, so a caller reading standard output still
        // learns which documents were made.
        for (const QString& id : outcome->newDocuments)
            io.out << id << Qt::endl;
        return stopped ? stoppedEarly(outcome->newDocuments.join(u',')) : kExitOk;
    }
    if (outcome->storedPages == 0)
        return io.Fail("no page was stored in \"" + target + "\"");
    if (stopped)
        return stoppedEarly(target);
    // Goes to stderr because standard output of a scan carries only the names of new documents; an
    // append or insert leaves it empty.
    io.err << outcome->storedPages << " page(s) stored in " << target << Qt::endl;
    return kExitOk;
}

// Page groups of a document split of `file` by the profile, for the report.
void ReportDocumentSplit(const QString& file, const scanning::ScanImageProcessSetting& p,
                         Output& io) {
    // 0 splits at blank pages, 1 by the profile's page numbers, 2 at barcode pages. Other values
    // are reported and nothing is split.
    const int type = p.ImageProcess_AutoSplitDoc_SplitType;
    if (type < 0 || type > 2) {
        io.out << "document split: unknown split type " << type << Qt::endl;
        return;
    }
    const auto record =
        docstore::CreateDocumentForImage(core::BatchContext(), file, false, type == 0, type == 2);
    // Stays empty when the document record could not be made or the split itself failed; both end
    // in the same "failed" line. The function returns nothing, so the exit status of the command
    // is not affected.
    std::optional<docstore::DocumentList> docs;
    if (record)
        docs =
            type == 0 ? docstore::SplitDocumentForBlankPage(core::BatchContext(), &*record, true)
            : type == 1
                ? docstore::SplitDocumentForPageNums(core::BatchContext(), &*record,
                                                     p.ImageProcess_AutoSplitDoc_PageNums)
                : docstore::SplitDocumentForBarcodePage(
                      core::BatchContext(), &*record, p.ImageProcess_AutoSplitDoc_RemoveBarcodePage,
                      p.ImageProcess_AutoSplitDoc_BarcodeRename);
    if (!docs) {
        io.out << "document split: failed" << Qt::endl;
        return;
    }
    io.out << "document split: " << docs->size() << " document(s)" << Qt::endl;
    for (const docstore::Document& doc : *docs) {
        // One line per resulting document, its page numbers joined by commas: pages 1 and 2
        // followed by page 4 alone print as "1,2" and "4".
        QStringList pages;
        for (const auto& page : doc.Pages())
            pages << page->PageNo;
        io.out << "  " << pages.join(u',') << Qt::endl;
    }
}

int CmdProcess(const QStringList& args, Output& io) {
    const Words words = Parse(args, {"--profile", "--out", "--threads"});
    if (words.positional.size() != 1 || !words.values.contains("--profile"))
        throw UsageError("usage: process FILE --profile NAME [--out FILE] [--threads N]");
    // 0 means the option was not given and leaves the number of threads to WriteTiffPages; an
    // explicit 0 is refused below.
    int threads = 0;
    if (words.values.contains("--threads")) {
        bool ok = false;
        threads = words.values["--threads"].toInt(&ok);
        if (!ok || threads < 1)
            throw UsageError("--threads needs a number of at least 1");
    }
    // Input and output are both made absolute before they are compared, so in /data the names
    // "scan.tif" and "/data/scan.tif" count as the same file.
    const QString source = QFileInfo(words.positional[0]).absoluteFilePath();
    QString out = words.values.value("--out");
    // An empty --out also takes the default. Only the last suffix is cut off: "scan.v1.tif"
    // becomes "scan.v1_processed.tif" in the input's folder.
    if (out.isEmpty())
        out = QFileInfo(source).absolutePath() + "/" + QFileInfo(source).completeBaseName() +
              "_processed.tif";
    out = QFileInfo(out).absoluteFilePath();
    if (out == source)
        return io.Fail("--out must name another file than the input");

    scanning::ScanSettingHelper settings;
    const auto profile = FindProfile(settings, words.values["--profile"], io);
    if (!profile)
        return kExitFailed;

    const core::Expected<imaging::ImageInfo> info = imaging::GetImageInfo(source, 1);
    // Pages are counted only if the first one could be described; 0 leads to the error below.
    const int pages = info ? imaging::TifPagesCount(source) : 0;
    if (pages < 1)
        return io.Fail("cannot read " + source + ": " + info.text());

    // Built beside the output and renamed into place, so a failure leaves
    // no half-written file. Pages are cleaned on every core and written in
    // order: the file is the same as one thread would write.
    const QString temp = core::CreateTempFileBeside(out);
    if (temp.isEmpty())
        return io.Fail("cannot write beside " + out);
    // One char per page, sized in advance, so that threads can mark different pages without a
    // lock. A std::vector<bool> would pack neighbouring flags into shared bytes and make those
    // writes a data race.
    std::vector<char> dropped(std::size_t(pages), 0);
    // May run on several threads at once, so it writes only its own page and its own slot of
    // dropped. The index counts from 0 while ReadPage counts from 1.
    auto clean = [&](int index, imaging::Image& page) {
        core::Expected<imaging::Image> read = imaging::ReadPage(source, index + 1);
        if (!read)
            return core::Result(core::Fail(
                read.kind(),
                QString("cannot read page %1 of %2: %3").arg(index + 1).arg(source, read.text())));
        page = std::move(read).value();
        // False means the page is to be dropped. It goes back as an empty image with a successful
        // result, so a blank page is not taken for an error.
        if (!scanning::ScanImageProcessEx(page, &*profile)) {
            dropped[std::size_t(index)] = 1;
            page = imaging::Image();
        }
        return core::Result();
    };
    int kept = 0;
    const core::Result status = imaging::WriteTiffPages(temp, pages, clean, {}, threads, {}, &kept);
    // Reported after the writing has returned, so the lines come in page order whichever thread
    // finished first.
    for (int i = 0; i < pages; ++i)
        if (dropped[std::size_t(i)])
            io.out << "page " << i + 1 << ": blank, dropped" << Qt::endl;
    if (!status) {
        QFile::remove(temp);
        // A run in which each page was dropped ends with a failed status as well, but counts as
        // success here. The temporary file is gone and an existing output file stays as it was.
        if (std::count(dropped.begin(), dropped.end(), 1) == pages) {
            io.out << "every page was dropped; nothing written" << Qt::endl;
            return kExitOk;
        }
        // The prefix must match the message built in clean. Such an error already names the page
        // and the source; other errors are reported as trouble with the output.
        return io.Fail(status.text().startsWith("cannot read page")
                           ? status.text()
                           : "cannot write " + out + ": " + status.text());
    }
    // Page split and front/back merge; a document split is only reported,
    // since a plain file belongs to no batch.
    scanning::ScanImageProcessSetting pageSteps = *profile;
    // Switched off in the copy only, since the profile's own flag is still needed at the end to
    // decide on the report.
    pageSteps.ImageProcess_AutoSplitDoc_Used = false;
    // Works on the temporary file before it is moved. Failures are printed but do not stop the
    // command: the file still becomes the output and the status stays kExitOk.
    for (const core::Result& failure :
         scanning::ImagesProcess(core::BatchContext(), temp, &pageSteps).failures)
        io.err << failure.text() << Qt::endl;
    if (const core::Result replaced = core::ReplaceWithTempFile(temp, out); !replaced)
        return io.Fail("cannot write " + out + ": " + replaced.text());
    // The kept count is taken before page split and merge, the written count from the finished
    // file, so they may differ: 10 pages with 2 blank give 8 kept, and a page split can then raise
    // the number written.
    io.out << out << '\t' << pages << " page(s) in, " << kept << " kept, "
           << imaging::TiffPageCount(out) << " written" << Qt::endl;
    // Must follow the replacement, as it reads the finished output file.
    if (profile->ImageProcess_AutoSplitDoc_Used)
        ReportDocumentSplit(out, *profile, io);
    return kExitOk;
}

} // namespace

// Must name the same words as RunScanCommand: one listed only here would end there as an unknown
// command.
bool IsScanCommand(const QString& command) {
    return command == u"devices" || command == u"scan" || command == u"process";
}

// Here args must not contain the command word, because the handlers count their positional words
// from the first entry.
int RunScanCommand(const QString& command, const QStringList& args, Output& io) {
    if (command == u"devices")
        return CmdDevices(args, io);
    if (command == u"scan")
        return CmdScan(args, io);
    if (command == u"process")
        return CmdProcess(args, io);
    throw UsageError("unknown command " + command + " (try --help)");
}

// Kept by hand: a change to the options a handler passes to Parse, or to the exit statuses, has to
// be repeated in this text.
QString ScanHelpText() {
    return QStringLiteral(R"(
Scanning (SANE devices; the scanner options and profiles come from the
application folder's ScannerConfig.xml):
  devices                        list the scanners: name, vendor, model, type
  scan BATCH [--device NAME] [--profile NAME] [--append DOC | --insert DOC:POS]
                                 scan into the batch with the stored scanner
                                 options (NAME: a SANE device such as "test";
                                 default the first one found) and the profile's
                                 clean-up; prints the new document names, one
                                 per line; --append adds the pages to DOC,
                                 --insert puts them before page POS of DOC;
                                 a scan the device stops after some pages
                                 (jam, open cover, double feed, lost scanner)
                                 keeps them, prints the scanner, the cause and
                                 the pages kept on stderr and exits with
                                 status 3
  process FILE --profile NAME [--out FILE] [--threads N]
                                 run the profile's per-page clean-up, page
                                 split and front/back merge on an image file
                                 (default output FILE's name + "_processed.tif")
                                 and report its document split; the pages are
                                 cleaned on N threads at once (default: one per
                                 core), the output is the same for any N
)");
}

} // namespace ll::cli
