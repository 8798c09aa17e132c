/*
 * Carries out one ledgerline-cli command on the batches and documents of the application folder
 * and turns the outcome into an exit status. RunCommand picks a handler by the first word; the
 * handler takes its options out of an ArgList, checks the remaining words, opens the batch and
 * calls the docstore functions that do the work. Wrong usage is thrown as UsageError and not
 * caught here, while a failed operation is reported through Output::Fail, whose return value
 * becomes the status. Options must be taken before Positionals is asked for, since any option
 * still left then counts as unknown.
 */
#include "cli/CliCommands.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/NameRules.h"
#include "docstore/Batch.h"
#include "docstore/CommitDocument.h"
#include "docstore/DocumentExport.h"
#include "docstore/DocumentImport.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentOps.h"
#include "docstore/DocumentSession.h"
#include "docstore/DocumentSplitMerge.h"
#include "docstore/NamingRules.h"
#include "docstore/RecycleArea.h"
#include "docstore/Sidecar.h"
#include "docstore/TextSearch.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"
#include "imaging/TiffFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <optional>
#include <vector>

namespace ll::cli {

using docstore::Document;
using docstore::PagePtr;

// Returns the failure status, so that a handler can report and leave in one statement, as in
// "return io.Fail(...)". Results go to `out` and errors to `err`, which keeps the output usable in
// a pipe even when part of a command fails.
int Output::Fail(const QString& text) {
    err << "ledgerline-cli: error: " << text << Qt::endl;
    return kExitFailed;
}

// The text is written by hand and not derived from the handlers, so an option added to or changed
// in one of them has to be changed here too. It is a raw string: a closing parenthesis followed
// directly by a double quote would end it early.
QString HelpText() {
    return QStringLiteral(R"(Usage: ledgerline-cli [--home DIR] COMMAND ...

Works on the batches and documents of a Ledgerline application folder.

Global options:
  --home DIR       the application folder (holds Batchs/, data.ini, Log/).
                   Default: the executable's folder when it holds
                   ScannerConfig.xml and is writable, otherwise
                   $XDG_DATA_HOME/Ledgerline (~/.local/share/Ledgerline).
  -h, --help       show this text.

Batches:
  batch new NAME                 create an empty batch (fails when it exists)
  batch list [--json]            list the batches
  batch delete NAME              delete a batch with all its documents

Documents:
  import BATCH FILE...           make one new TIFF document per image file
                                 (BMP, GIF, JPEG, PNG, TIFF); pages in our own
                                 layout are copied unchanged, others are
                                 converted to it once (bilevel: one-strip G4;
                                 JPEG stays JPEG; lossless: Deflate, pixels
                                 kept), so exports pass them through; prints
                                 each new name
  docs BATCH [--json]            the documents of a batch with page counts
  pages BATCH DOC [--blank] [--barcode] [--json]
                                 page records: No, IsBlankPage, BarcodeValue,
                                 RemarkValue; --blank / --barcode analyse the
                                 page images afresh (nothing is saved)
  find BATCH WORD... [--json]    the documents whose recognised text (kept
                                 by a searchable PDF export) holds every
                                 word, with the pages holding one; letter
                                 case, full-width forms and spaces do not
                                 count, Chinese matches inside the text;
                                 finding none is no failure

Split (prints the new names; the source is removed only after every new
document was written):
  split BATCH DOC --blank [--remove-blank-page]
                                 a blank page (analysed afresh) starts a new
                                 document
  split BATCH DOC --every N      documents of N pages each
  split BATCH DOC --barcode [--name-by-barcode] [--remove-barcode-page]
                [--pattern REGEX]
                                 a barcode page (read afresh) starts a new
                                 document, optionally named by its value;
                                 with --pattern only barcodes it matches
  split BATCH DOC --manual "NAME:1,2;NAME2:3" [--drop-unlisted]
                                 new documents from the listed source pages;
                                 refused when a source page is in no item
                                 (it would be lost) unless --drop-unlisted

Merge (the sources are removed only after a successful merge):
  merge BATCH NEWNAME DOC DOC... [--odd-even [--back-reversed]]
                                 all pages in order; with --odd-even the first
                                 document holds the front sides, the second
                                 the back sides (--back-reversed: backs
                                 scanned last sheet first)

Pages (the sidecar .tif.db is kept in step with the image):
  page BATCH DOC insert POS FILE every page of FILE before page POS
  page BATCH DOC append FILE     every page of FILE after the last page
  page BATCH DOC delete POS      remove page POS (not the only page)
  page BATCH DOC move FROM BEFORE
                                 move page FROM in front of page BEFORE
                                 (page count + 1: to the end)
  page BATCH DOC rotate-all left|right
                                 turn every page a quarter turn

Recycle area (deleted pages and documents, blank pages a scan profile
dropped, the sources of splits and merges; kept in the batch):
  trash list BATCH [--json]      one line per entry: ID, document, page (0: a
                                 whole document), time, reason
  trash restore BATCH ID [--into DOC --at POS] [--name NEWNAME]
                                 a page goes back into DOC before page POS
                                 (default: its own document, at its old
                                 place); a document goes back into the batch,
                                 under NEWNAME when its own name is taken;
                                 prints the document (and the page)

Export:
  export BATCH --to DIR [--type tif|jpg|pdf] [--per-page] [--no-compress]
         [--ratio 0|1|2] [--name-format FMT [--barcode-fallback TEXT] |
         --batch-prefix] [--subfolder] [--batch-folder] [--delete-batch]
         [--ocr [--lang LANGS]]
    --type          file type (default tif); jpg always writes one file per page
    --per-page      one file per page (default: one multi-page file); without
                    --subfolder only the first page of each document is
                    written, named after the document
    --no-compress   write pages uncompressed
    --ratio         JPEG compression choice for gray and colour pages:
                    0 normal, 1 medium, 2 high (default 0)
    --name-format   name documents by a format such as "[合同][YYYYMMDD][####]"
                    (text before the first "[" is dropped; tokens YYYY MM DD
                    hh mm ss, # to ##### counters, and [条码] for the
                    document's first barcode; names alike from barcodes
                    become NAME_2, NAME_3, ...)
    --barcode-fallback  what [条码] gives a document without a barcode
    --batch-prefix  name documents BATCH_DOC (default: their own names)
    --subfolder     one folder per document, named after it; per page the
                    files are 001, 002, ...
    --batch-folder  put everything into DIR/BATCH/
    --delete-batch  delete the batch after every document was written; refused
                    with --per-page without --subfolder
    --ocr           with --type pdf: recognise the pages' text (Tesseract) and
                    lay it invisibly over the unchanged images, so the PDF can
                    be searched, selected and copied; the text is kept with
                    the pages, and the next export reads only pages that
                    changed (or all of them for other languages)
    --lang          recognition languages joined by "+" (default chi_sim+eng)
  The export folder must not lie inside the batch folder.

Exit status: 0 success, 1 the operation failed (message on stderr, details in
the daily log of the application folder), 2 usage error, 3 a scan the device
stopped early (its pages kept).
)");
}

namespace {

// The words of a command with its options taken out one by one.
class ArgList {
public:
    // Works on its own copy of the words. Each Take call shortens that copy, so what is left at
    // the end are the plain words in their original order.
    explicit ArgList(QStringList args) : args_(std::move(args)) {}

    // Removes every occurrence, so a flag may stand anywhere among the words, and giving it twice
    // is the same as giving it once.
    bool TakeFlag(const QString& name) { return args_.removeAll(name) > 0; }

    // Gives nothing when the option is absent, which callers keep apart from an empty value. With
    // the words B1 --to out --type pdf, taking "--type" returns "pdf" and leaves B1 --to out.
    std::optional<QString> TakeValue(const QString& name) {
        const qsizetype at = args_.indexOf(name);
        if (at < 0)
            return std::nullopt;
        // The option is the last word, so there is no value to read behind it.
        if (at + 1 >= args_.size())
            throw UsageError(name + " needs a value");
        QString value = args_[at + 1];
        // Name and value go together; a value left behind would be counted as a positional word.
        args_.remove(at, 2);
        // The first pair is gone by now, so a name still found is a second one. It is refused
        // because it would be unclear which value counts.
        if (args_.contains(name))
            throw UsageError(name + " given twice");
        return value;
    }

    // The remaining words; an unknown option is a usage error.
    QStringList Positionals() const {
        // Known options have been taken out by now, so a word still starting with two dashes is a
        // misspelt one or belongs to another command. A single dash passes: "-1" reaches the
        // number checks and is refused there with a message about its range.
        for (const QString& a : args_)
            if (a.startsWith(u"--"))
                throw UsageError("unknown option " + a);
        return args_;
    }

private:
    QStringList args_;
};

// Batch and document names are trimmed as the dialogs trim them: the first
// `names` words (all for a negative count) are names.
QStringList TrimNames(QStringList words, qsizetype names) {
    // With `names` 1, the words of "import BATCH FILE..." have only the batch name trimmed, and
    // the file paths stay exactly as typed. The loop also stops at the end of a list shorter than
    // `names`, since the count is checked only afterwards.
    for (qsizetype i = 0; i < words.size() && (names < 0 || i < names); ++i)
        words[i] = core::TrimName(words[i]);
    return words;
}

// A negative `max` means no upper limit. Handlers index into `words` after this call without
// further tests, so `min` has to cover the highest index they use unconditionally.
void NeedCount(const QStringList& words, qsizetype min, qsizetype max, const QString& what) {
    if (words.size() < min || (max >= 0 && words.size() > max))
        throw UsageError("usage: " + what);
}

// The whole text must be a number that fits an int: "3x", an empty text and a number too large are
// all refused. Zero and negative numbers are returned as they are, so callers check the range
// themselves.
int ParseInt(const QString& text, const QString& what) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw UsageError(what + " must be a whole number: " + text);
    return value;
}

void PrintJson(Output& io, const QJsonValue& value) {
    // A JSON document holds an array or an object at its top. Anything that is not an array is
    // taken as an object, so a bare number or string would come out as an empty object; the
    // callers here pass arrays.
    const QJsonDocument doc =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    io.out << QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

// The named batch, ready to work in; one per command, with its own counter
// for new document names.
std::optional<core::BatchContext> OpenExistingBatch(const QString& name, Output& io) {
    // A missing batch and one that cannot be opened get different messages. The message has been
    // written when nothing is returned, so callers only pass on the failure status.
    if (!docstore::BatchExists(name)) {
        io.Fail("no batch named \"" + name + "\"");
        return std::nullopt;
    }
    const QString path = docstore::OpenBatch(name);
    if (path.isEmpty()) {
        io.Fail("cannot open the batch \"" + name + "\"");
        return std::nullopt;
    }
    return core::BatchContext(path);
}

// Writes its own message, so callers just return the failure status. After a true result the image
// file exists and has at least one page, which the position checks in the page and trash commands
// build on.
bool DocumentExists(const core::BatchContext& batch, const QString& id, Output& io) {
    // The name is checked first, because it comes from the command line and the path of the image
    // is built from it.
    if (!docstore::IsSafeDocumentName(id) || !core::FileExist(batch.DocumentImagePath(id))) {
        io.Fail("no document named \"" + id + "\" in batch \"" + batch.Name() + "\"");
        return false;
    }
    // A file that is there but holds no countable page is reported as unreadable and not as a
    // missing document.
    if (imaging::TiffPageCount(batch.DocumentImagePath(id)) < 1) {
        io.Fail("the image of document \"" + id + "\" is not a readable TIFF file");
        return false;
    }
    return true;
}

// The document held for an edit or a look at its records.
core::Expected<docstore::DocumentSession> OpenSession(const core::BatchContext& batch,
                                                      const QString& id, Output& io) {
    // A failed open is reported here and still returned, so that the caller can test it and leave
    // without a second message.
    auto session = docstore::DocumentSession::Open(batch.DocumentImagePath(id));
    if (!session)
        io.Fail("cannot open the document " + id + ": " + session.text());
    return session;
}

// The record keeps the page number as text; it becomes a number in JSON, so that a reader can sort
// and compare it. The plain output of CmdPages prints the text itself.
QJsonObject RecordJson(const docstore::Page& page) {
    return QJsonObject{{"No", page.PageNo.toInt()},
                       {"IsBlankPage", page.IsBlankPage},
                       {"BarcodeValue", page.BarcodeValue},
                       {"RemarkValue", page.RemarkValue}};
}

// ---------------------------------------------------------------------------

int CmdBatch(ArgList args, Output& io) {
    // The first word left after the options chooses the action. The word count is checked loosely
    // before that, so that words[0] exists, and again in each branch for what that action needs.
    const bool json = args.TakeFlag("--json");
    const QStringList words = TrimNames(args.Positionals(), -1);
    NeedCount(words, 1, -1, "batch new NAME | batch list | batch delete NAME");
    const QString sub = words[0];
    if (sub == u"new") {
        NeedCount(words, 2, 2, "batch new NAME");
        // An existing batch has to be refused here, because the call below asks for an existing
        // one to be kept and not for an error.
        if (docstore::BatchExists(words[1]))
            return io.Fail("a batch named \"" + words[1] + "\" exists already");
        auto result = docstore::CreateBatch(words[1], docstore::ExistingBatch::Keep);
        if (!result.CreateSuccess)
            return io.Fail(result.Message);
        // Prints the name taken from the path of the created batch, not the word that was typed,
        // so a script gets the name that is really in use.
        io.out << core::BatchContext(result.Path).Name() << Qt::endl;
        return kExitOk;
    }
    if (sub == u"list") {
        NeedCount(words, 1, 1, "batch list [--json]");
        // A failure to read the folder is kept apart from an empty list: the first ends with an
        // error, the second prints nothing, or an empty array with --json, and succeeds.
        auto names = docstore::ListBatches();
        if (!names)
            return io.Fail("cannot list " + core::BatchRoot);
        if (json)
            PrintJson(io, QJsonArray::fromStringList(*names));
        else
            for (const QString& name : *names)
                io.out << name << Qt::endl;
        return kExitOk;
    }
    if (sub == u"delete") {
        NeedCount(words, 2, 2, "batch delete NAME");
        if (!docstore::BatchExists(words[1]))
            return io.Fail("no batch named \"" + words[1] + "\"");
        if (const core::Result deleted = docstore::DeleteBatchNamed(words[1]); !deleted)
            return io.Fail("cannot delete the batch \"" + words[1] + "\": " + deleted.text());
        return kExitOk;
    }
    // Each known action has returned by this point.
    throw UsageError("unknown batch command " + sub);
}

// Each file becomes its own document, so one bad file does not undo or stop the others. The names
// of the new documents are printed as they are made.
int CmdImport(ArgList args, Output& io) {
    const QStringList words = TrimNames(args.Positionals(), 1);
    NeedCount(words, 2, -1, "import BATCH FILE...");
    const std::optional<core::BatchContext> batch = OpenExistingBatch(words[0], io);
    if (!batch)
        return kExitFailed;
    // Set to failed by the first file that cannot be imported and not set back by later ones. With
    // three files of which the second is bad, two names are printed and the command still fails.
    int status = kExitOk;
    for (const QString& file : words.mid(1)) {
        // Each file is handed over with an absolute path, so a relative name is resolved against
        // the current folder.
        const core::Expected<QString> name =
            docstore::ImportDocumentFile(*batch, QFileInfo(file).absoluteFilePath());
        if (name)
            io.out << *name << Qt::endl;
        else
            status = io.Fail("cannot import " + file + ": " + name.message() + " (" +
                             name.detail() + ")");
    }
    return status;
}

// Reads the page count from each document's image file and not from its sidecar. An unreadable
// image does not end the list; its line shows whatever count the reader gives.
int CmdDocs(ArgList args, Output& io) {
    const bool json = args.TakeFlag("--json");
    const QStringList words = TrimNames(args.Positionals(), 1);
    NeedCount(words, 1, 1, "docs BATCH [--json]");
    const std::optional<core::BatchContext> batch = OpenExistingBatch(words[0], io);
    if (!batch)
        return kExitFailed;
    // Filled only for --json and printed once at the end, since the array has to be complete to be
    // valid JSON. The plain form writes line by line.
    QJsonArray array;
    for (const QString& id : docstore::ListBatchDocuments(batch->Path())) {
        const int pages = imaging::TiffPageCount(batch->DocumentImagePath(id));
        if (json)
            array.append(QJsonObject{{"name", id}, {"pages", pages}});
        else
            io.out << id << '\t' << pages << Qt::endl;
    }
    if (json)
        PrintJson(io, array);
    return kExitOk;
}

// Prints the page records, with the blank and barcode values worked out afresh for whichever of
// the two flags is given. Pages that could not be read do not hold back the others: the whole list
// is printed first and the failure is reported after it.
int CmdPages(ArgList args, Output& io) {
    const bool json = args.TakeFlag("--json");
    const bool blank = args.TakeFlag("--blank");
    const bool barcode = args.TakeFlag("--barcode");
    const QStringList words = TrimNames(args.Positionals(), 2);
    NeedCount(words, 2, 2, "pages BATCH DOC [--blank] [--barcode] [--json]");
    const std::optional<core::BatchContext> batch = OpenExistingBatch(words[0], io);
    if (!batch || !DocumentExists(*batch, words[1], io))
        return kExitFailed;
    auto session = OpenSession(*batch, words[1], io);
    if (!session)
        return kExitFailed;
    // Receives the numbers of the pages that could not be read. It is used twice below: for the
    // mark on each JSON record and for the final error message.
    std::vector<int> failed;
    const std::optional<Document> analysed = session->AnalysedRecords(blank, barcode, {}, &failed);
    // No result at all means that there are no records to print, unlike single unread pages, which
    // are listed in `failed`.
    if (!analysed)
        return io.Fail("cannot analyse the pages of " + words[1]);
    const Document& doc = *analysed;
    QJsonArray array;
    for (const PagePtr& page : doc.Pages()) {
        if (json) {
            QJsonObject record = RecordJson(*page);
            // An unread page is neither blank nor without a barcode: unknown.
            if (blank || barcode)
                record["AnalysisFailed"] =
                    std::find(failed.begin(), failed.end(), page->PageNo.toInt()) != failed.end();
            array.append(record);
        } else
            io.out << page->PageNo << '\t' << (page->IsBlankPage ? "True" : "False") << '\t'
                   << page->BarcodeValue << '\t' << page->RemarkValue << Qt::endl;
    }
    if (json)
        PrintJson(io, array);
    // The records are already on the output here, so a caller gets both the list and a failure
    // status. A script that looks only at the output would miss that some values are unknown.
    if (!failed.empty()) {
        QStringList numbers;
        for (int number : failed)
            numbers << QString::number(number);
        return io.Fail("these pages could not be read for the analysis: " + numbers.join(", "));
    }
    return kExitOk;
}

// Finds documents by their kept text and prints each with the numbers of its matching pages. An
// empty result is a success, so scripts have to look at the output to tell whether something was
// found.
int CmdFind(ArgList args, Output& io) {
    const bool json = args.TakeFlag("--json");
    const QStringList words = TrimNames(args.Positionals(), 1);
    NeedCount(words, 2, -1, "find BATCH WORD... [--json]");
    const QStringList terms = words.mid(1);
    // Tests the words in the form the search compares, so a word that becomes empty in that form
    // counts as blank. Only a list of nothing but blank words is refused; one usable word is
    // enough. The check comes before the batch is opened, so it is a usage error even when the
    // batch is missing.
    if (std::all_of(terms.begin(), terms.end(),
                    [](const QString& t) { return docstore::SearchForm(t).isEmpty(); }))
        throw UsageError("find needs a word that is not blank");
    const std::optional<core::BatchContext> batch = OpenExistingBatch(words[0], io);
    if (!batch)
        return kExitFailed;
    QJsonArray array;
    for (const docstore::TextMatch& match : docstore::FindDocumentsByText(terms, batch->Path())) {
        // The same page numbers are gathered twice, as JSON numbers and as text for the
        // comma-separated plain line, for example 2,5,9.
        QJsonArray pages;
        QStringList numbers;
        for (int page : match.Pages) {
            pages.append(page);
            numbers << QString::number(page);
        }
        if (json)
            array.append(QJsonObject{{"name", match.DocumentID}, {"pages", pages}});
        else
            io.out << match.DocumentID << '\t' << numbers.join(u',') << Qt::endl;
    }
    if (json)
        PrintJson(io, array);
    return kExitOk;
}

// "NAME:1,2;NAME2:3" as the items "NAME(1,2)" the manual split reads.
QStringList ManualItems(const QString& text) {
    // "A:1,2;B:3" becomes the two items "A(1,2)" and "B(3)". Only the outer form is checked here;
    // the page list is passed on as it was typed. Empty parts are skipped, so a semicolon at the
    // end does no harm.
    QStringList items;
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        // The last colon separates name and pages, so a name may hold colons itself: "a:b:1,2"
        // gives the name "a:b" and the pages "1,2".
        const qsizetype colon = part.lastIndexOf(u':');
        // Refuses a part without a colon (index -1), one without a name (index 0) and one with
        // nothing after the colon.
        if (colon <= 0 || colon + 1 >= part.size())
            throw UsageError("manual split item must be NAME:PAGE,PAGE...: " + part);
        items << part.left(colon).trimmed() + "(" + part.mid(colon + 1) + ")";
    }
    // Reached with an empty list when the text is empty or holds only semicolons.
    if (items.isEmpty())
        throw UsageError("--manual needs at least one item");
    return items;
}

// Splits one document into several and removes the source. All options are checked against each
// other before the batch is opened, so wrong usage changes nothing on disk.
int CmdSplit(ArgList args, Output& io) {
    const bool blank = args.TakeFlag("--blank");
    const bool removeBlank = args.TakeFlag("--remove-blank-page");
    const bool barcode = args.TakeFlag("--barcode");
    const bool byBarcode = args.TakeFlag("--name-by-barcode");
    const bool removeBarcode = args.TakeFlag("--remove-barcode-page");
    const auto pattern = args.TakeValue("--pattern");
    const auto every = args.TakeValue("--every");
    const auto manual = args.TakeValue("--manual");
    const bool dropUnlisted = args.TakeFlag("--drop-unlisted");
    const QStringList words = TrimNames(args.Positionals(), 2);
    NeedCount(words, 2, 2, "split BATCH DOC --blank | --every N | --barcode | --manual ITEMS");
    // Each way of splitting counts as 1, and the sum must be exactly 1: none given adds up to 0,
    // and --blank with --every to 2.
    if (int(blank) + int(barcode) + int(every.has_value()) + int(manual.has_value()) != 1)
        throw UsageError("choose exactly one of --blank, --every, --barcode, --manual");
    // These three change only how barcode pages are treated. Refusing them elsewhere is better
    // than ignoring them, since the source is removed after the split.
    if ((byBarcode || removeBarcode || pattern) && !barcode)
        throw UsageError(
            "--name-by-barcode, --remove-barcode-page and --pattern go with --barcode");
    // An empty expression is valid and matches every text, so it needs a test of its own. The
    // error text of the expression is added to the message to show what is wrong with it.
    if (pattern && (pattern->isEmpty() || !QRegularExpression(*pattern).isValid()))
        throw UsageError("--pattern needs a regular expression: " +
                         QRegularExpression(*pattern).errorString());
    if (removeBlank && !blank)
        throw UsageError("--remove-blank-page goes with --blank");
    if (dropUnlisted && !manual)
        throw UsageError("--drop-unlisted goes with --manual");
    // Stays 0 for the other ways of splitting, which do not go by a page count.
    int pagesEach = 0;
    if (every) {
        // The range is checked on the int, before the value is narrowed to 16 bits for the
        // request.
        pagesEach = ParseInt(*every, "--every");
        if (pagesEach < 1 || pagesEach > Document::kMaxPages)
            throw UsageError("--every needs a page count of 1 or more");
    }
    // Parsed before the batch is opened, so that a malformed item is still a plain usage error.
    const QStringList items = manual ? ManualItems(*manual) : QStringList();

    const QString id = words[1];
    const std::optional<core::BatchContext> batch = OpenExistingBatch(words[0], io);
    if (!batch || !DocumentExists(*batch, id, io))
        return kExitFailed;
    docstore::SplitRequest request;
    // The order of the tests does not matter, since exactly one of the four was given; manual is
    // what remains.
    request.Type = blank     ? docstore::SplitType::BlankPage
                   : barcode ? docstore::SplitType::Barcode
                   : every   ? docstore::SplitType::PageCount
                             : docstore::SplitType::Manual;
    request.RemoveBlankPage = removeBlank;
    request.PagesEach = std::int16_t(pagesEach);
    request.NameForBarcodeValue = byBarcode;
    request.RemoveBarcodePage = removeBarcode;
    request.BarcodePattern = pattern.value_or(QString());
    request.ManualItems = items;
    request.DropUnlistedPages = dropUnlisted;
    // The command line always splits with removal of the source, which is why pages missing from a
    // manual list matter below.
    request.RemoveSource = true;
    // Finds the pages that would vanish together with the source. For a document of 5 pages and
    // the items "A(1,2)" and "B(4)", pages 3 and 5 are in no item, so the split is refused before
    // anything is written. With --drop-unlisted the loss is accepted and the check is left out.
    if (manual && !dropUnlisted) {
        const std::vector<int> unlisted = docstore::UnlistedManualSplitPages(
            items, imaging::TiffPageCount(batch->DocumentImagePath(id)));
        if (!unlisted.empty())
            return io.Fail("pages " + docstore::PageListText(unlisted) + " of " + id +
                           " are in no item and would be lost with it; list them or give "
                           "--drop-unlisted; the document is unchanged");
    }
    const docstore::SplitOutcome outcome =
        docstore::SplitDocumentFile(*batch, batch->DocumentImagePath(id), request);
    if (!outcome.Result)
        return io.Fail(outcome.Result.text() + "; the document is unchanged");
    // The new names are printed before the source is looked at: the documents exist by now,
    // whatever became of the source.
    for (const QString& name : outcome.NewDocumentIDs)
        io.out << name << Qt::endl;
    // The split succeeded, so an image still found under the old name means that its removal
    // failed. The command then fails although the new documents are complete; running it again
    // would split the same pages a second time.
    if (core::FileExist(batch->DocumentImagePath(id)))
        return io.Fail("the new documents were written, but " + id + " could not be removed");
    return kExitOk;
}

// Joins two or more documents into a new one. The least is four words: the batch, the new name and
// two sources.
int CmdMerge(ArgList args, Output& io) {
    const bool oddEven = args.TakeFlag("--odd-even");
    const bool reversed = args.TakeFlag("--back-reversed");
    const QStringList words = TrimNames(args.Positionals(), -1);
    NeedCount(words, 4, -1, "merge BATCH NEWNAME DOC DOC... [--odd-even [--back-reversed]]");
    if (reversed && !oddEven)
        throw UsageError("--back-reversed goes with --odd-even");
    const QString newId = words[1];
    const QStringList sources = words.mid(2);
    // Front and back sides are interleaved from one document each, so a third source would have no
    // place.
    if (oddEven && sources.size() != 2)
        throw UsageError("--odd-even merges exactly two documents (fronts, backs)");
    // A set drops duplicates, so a smaller set means that a name was repeated: D1 D2 D1 gives 2
    // against 3. Names were trimmed before, so the same name with different outer spaces is caught
    // too.
    if (QSet<QString>(sources.begin(), sources.end()).size() != sources.size())
        throw UsageError("a document is listed twice");
    const std::optional<core::BatchContext> batch = OpenExistingBatch(words[0], io);
    if (!batch)
        return kExitFailed;
    // Every source is checked before the merge starts, and the first one that fails ends the
    // command with its own message.
    for (const QString& id : sources)
        if (!DocumentExists(*batch, id, io))
            return kExitFailed;
    const core::Result merged = docstore::MergeDocuments(*batch, newId, sources, oddEven, reversed);
    // One failure is special: the merged document was written but its sources are still there. It
    // is recognised by its message text, so that text must stay the same constant on both sides.
    // Every other failure is reported here as leaving the documents unchanged.
    if (!merged && merged.message() != docstore::kMergeSourcesKeptText)
        return io.Fail(merged.text() + "; the documents are unchanged");
    io.out << newId << Qt::endl;
    // Only the case of the kept sources gets here as a failure. The new name has been printed
    // already, because that document exists.
    if (!merged)
        return io.Fail(merged.text());
    return kExitOk;
}

// Edits the pages of one document. The operation word is looked at twice: first to parse its
// arguments without touching the batch, then to carry it out on the open session, where positions
// can be checked against the real page count.
int CmdPage(ArgList args, Output& io) {
    // Not trimmed as a whole, because one of the words may be a file path; the batch and document
    // names are trimmed one by one where they are used.
    const QStringList words = args.Positionals();
    const QString usage = QStringLiteral(
        "page BATCH DOC insert POS FILE | append FILE | delete POS | move FROM BEFORE | "
        "rotate-all left|right");
    NeedCount(words, 3, -1, usage);
    const QString id = core::TrimName(words[1]);
    const QString op = words[2];
    const QStringList rest = words.mid(3);
    // Checks the number of words after the operation. It has to run before rest[0] or rest[1] is
    // read.
    const auto need = [&](qsizetype n) {
        if (rest.size() != n)
            throw UsageError("usage: " + usage);
    };
    // Parse everything before touching the batch.
    int pos = 0, from = 0, before = 0;
    QString file;
    double angle = 0;
    if (op == u"insert") {
        need(2);
        pos = ParseInt(rest[0], "POS");
        file = rest[1];
    } else if (op == u"append") {
        need(1);
        file = rest[0];
    } else if (op == u"delete") {
        need(1);
        pos = ParseInt(rest[0], "POS");
    } else if (op == u"move") {
        need(2);
        from = ParseInt(rest[0], "FROM");
        before = ParseInt(rest[1], "BEFORE");
    } else if (op == u"rotate-all") {
        need(1);
        // Both directions are quarter turns that differ only in sign: a positive angle turns left,
        // a negative one right.
        if (rest[0] == u"left")
            angle = 90;
        else if (rest[0] == u"right")
            angle = -90;
        else
            throw UsageError("rotate-all takes left or right");
    } else {
        // An unknown operation ends here, which lets the second pass below treat its last branch
        // as rotate-all.
        throw UsageError("unknown page command " + op);
    }

    const std::optional<core::BatchContext> batch = OpenExistingBatch(core::TrimName(words[0]), io);
    if (!batch || !DocumentExists(*batch, id, io))
        return kExitFailed;
    auto session = OpenSession(*batch, id, io);
    if (!session)
        return kExitFailed;
    // The count before the edit; all limits below refer to it.
    const int count = session->PageCount();

    core::Result done;
    if (op == u"insert" || op == u"append") {
        // Appending is inserting in front of the page after the last one: for 3 pages the position
        // is 4. This also makes it pass the range check below.
        if (op == u"append")
            pos = count + 1;
        const QString source = QFileInfo(file).absoluteFilePath();
        if (!core::FileExist(source))
            return io.Fail("no such file: " + file);
        // A source may hold several pages, and all of them are inserted. A count below 1 means
        // that the file could not be read as an image.
        const int added = docstore::PagesInFile(source);
        if (added < 1)
            return io.Fail("not a readable image file: " + file);
        // One past the last page is allowed and means the end: a document of 3 pages takes
        // positions 1 to 4.
        if (pos < 1 || pos > count + 1)
            return io.Fail(QString("POS must lie between 1 and %1").arg(count + 1));
        // Checked with the pages to be added and before the insert, so a file that is too long is
        // refused as a whole and not inserted in part.
        if (count + added > Document::kMaxPages)
            return io.Fail("the document would hold too many pages");
        done = session->InsertPages(source, std::int16_t(pos), true);
    } else if (op == u"delete") {
        if (pos < 1 || pos > count)
            return io.Fail(QString("POS must lie between 1 and %1").arg(count));
        // Keeps a document from ending up without pages. The position was checked first, so a
        // wrong number on a one-page document is reported as such.
        if (count == 1)
            return io.Fail("the only page of a document cannot be deleted");
        done = session->DeletePage(std::int16_t(pos));
    } else if (op == u"move") {
        // FROM must be a page that exists, while BEFORE may also be one past the end. In a
        // document of 3 pages, "move 1 4" puts the first page last.
        if (from < 1 || from > count || before < 1 || before > count + 1)
            return io.Fail(QString("FROM must lie between 1 and %1, BEFORE between 1 and %2")
                               .arg(count)
                               .arg(count + 1));
        done = session->MovePage(std::int16_t(from), std::int16_t(before));
    } else {
        done = session->RotateAll(angle);
    }
    // All operations end in the same result, so one test covers them; `op` names the one that
    // failed.
    if (!done)
        return io.Fail("the " + op + " failed: " + done.detail());
    return kExitOk;
}

// Holds the same five values as a line of the plain list. The time is written in ISO form in both,
// which sorts as text and does not depend on the locale.
QJsonObject EntryJson(const docstore::RecycleEntry& entry) {
    return QJsonObject{{"id", entry.Id},
                       {"document", entry.Document},
                       {"page", entry.Page},
                       {"when", entry.When.toString(Qt::ISODate)},
                       {"why", docstore::RecycleReasonText(entry.Why)}};
}

// Lists the recycle area of a batch or puts one entry back. The options of both actions are taken
// out first, and each action then refuses those of the other, so a misplaced option is reported
// and not silently dropped.
int CmdTrash(ArgList args, Output& io) {
    const bool json = args.TakeFlag("--json");
    const auto into = args.TakeValue("--into");
    const auto at = args.TakeValue("--at");
    const auto name = args.TakeValue("--name");
    const QStringList words = args.Positionals();
    NeedCount(words, 1, -1, "trash list BATCH | trash restore BATCH ID [options]");
    const QString sub = words[0];
    if (sub == u"list") {
        NeedCount(words, 2, 2, "trash list BATCH [--json]");
        if (into || at || name)
            throw UsageError("--into, --at and --name go with trash restore");
        const std::optional<core::BatchContext> batch =
            OpenExistingBatch(core::TrimName(words[1]), io);
        if (!batch)
            return kExitFailed;
        QJsonArray array;
        for (const docstore::RecycleEntry& entry : docstore::RecycleArea(batch->Path()).List()) {
            if (json)
                array.append(EntryJson(entry));
            else
                io.out << entry.Id << '\t' << entry.Document << '\t' << entry.Page << '\t'
                       << entry.When.toString(Qt::ISODate) << '\t'
                       << docstore::RecycleReasonText(entry.Why) << Qt::endl;
        }
        if (json)
            PrintJson(io, array);
        return kExitOk;
    }
    // The list action has returned above, so everything from here on is about restoring.
    if (sub != u"restore")
        throw UsageError("unknown trash command " + sub);
    NeedCount(words, 3, 3, "trash restore BATCH ID [--into DOC --at POS] [--name NEWNAME]");
    if (json)
        throw UsageError("--json goes with trash list");
    // Whether the entry is a page or a document is not known yet, but no entry can take both kinds
    // of option, so this mix is refused without opening the batch.
    if (name && (into || at))
        throw UsageError("--name is for a document, --into and --at for a page");
    // The 0 only fills the variable when --at is absent. Later code asks whether `at` was given
    // and not whether the number is 0, so an explicit "--at 0" is refused by the range check.
    const int position = at ? ParseInt(*at, "--at") : 0;
    const std::optional<core::BatchContext> batch = OpenExistingBatch(core::TrimName(words[1]), io);
    if (!batch)
        return kExitFailed;
    const docstore::RecycleArea area(batch->Path());
    // Looked up by the ID as it was typed, in the form that trash list prints.
    const std::optional<docstore::RecycleEntry> entry = area.Find(words[2]);
    if (!entry)
        return io.Fail("no entry \"" + words[2] + "\" in the recycle area of batch \"" +
                       batch->Name() + "\"");
    // Only the stored entry tells its kind, so the options that do not fit it are refused here,
    // after the batch was opened but before anything is restored.
    if (entry->IsDocument()) {
        if (into || at)
            throw UsageError(entry->Id + " is a whole document: --into and --at are for pages");
        // An empty name stands for the document's own name.
        const docstore::DocumentRestore restored =
            area.RestoreDocument(entry->Id, name ? core::TrimName(*name) : QString());
        // A taken name is handled before the general failure, because the user can solve it with
        // --name and the message says so.
        if (restored.NameTaken)
            return io.Fail("batch \"" + batch->Name() + "\" has a document named \"" +
                           restored.Name + "\"; give another name with --name");
        if (!restored.Result)
            return io.Fail(restored.Result.text());
        io.out << restored.Name << Qt::endl;
        return kExitOk;
    }
    if (name)
        throw UsageError(entry->Id + " is a page: --name is for documents");
    // --into and --at work independently: with --at alone the page goes into its own document at
    // that position, and with --into alone it goes into the other document at its old page number,
    // as far as that one is long enough.
    const QString target = into ? core::TrimName(*into) : entry->Document;
    if (!DocumentExists(*batch, target, io))
        return kExitFailed;
    const int count = imaging::TiffPageCount(batch->DocumentImagePath(target));
    // By default the page goes back where it was, or last when the document
    // is shorter now.
    const int before = at ? position : std::min(entry->Page, count + 1);
    if (before < 1 || before > count + 1)
        return io.Fail(QString("--at must lie between 1 and %1").arg(count + 1));
    if (const core::Result restored =
            area.RestorePage(entry->Id, batch->DocumentImagePath(target), before);
        !restored)
        return io.Fail(restored.text());
    // Prints where the page ended up, which the user may not have given.
    io.out << target << '\t' << before << Qt::endl;
    return kExitOk;
}

// Translates the options into the CommitOptions that the export works with, works out the name of
// every document, and only then exports. Folder and names are checked for the whole batch in
// advance, so a refusal there leaves nothing half written.
int CmdExport(ArgList args, Output& io) {
    docstore::CommitOptions options;
    const auto to = args.TakeValue("--to");
    const auto type = args.TakeValue("--type");
    const auto ratio = args.TakeValue("--ratio");
    const auto format = args.TakeValue("--name-format");
    const auto barcodeFallback = args.TakeValue("--barcode-fallback");
    const bool perPage = args.TakeFlag("--per-page");
    const bool noCompress = args.TakeFlag("--no-compress");
    const bool batchPrefix = args.TakeFlag("--batch-prefix");
    const bool subfolder = args.TakeFlag("--subfolder");
    options.IsCreateBatchName = args.TakeFlag("--batch-folder");
    options.IsDeleteBatch = args.TakeFlag("--delete-batch");
    options.OcrPdf = args.TakeFlag("--ocr");
    const auto languages = args.TakeValue("--lang");
    // Must come after the last option is taken, --lang included; an option taken later would be
    // refused here as unknown.
    const QStringList words = TrimNames(args.Positionals(), 1);
    NeedCount(words, 1, 1, "export BATCH --to DIR [options]");
    // There is no default folder: a missing --to and a blank one are both refused.
    if (!to || to->trimmed().isEmpty())
        throw UsageError("export needs --to DIR");
    if (format && batchPrefix)
        throw UsageError("choose either --name-format or --batch-prefix");
    if (format && format->trimmed().isEmpty())
        throw UsageError("--name-format needs a format");
    // The fallback stands in for a barcode token, and such tokens occur only in a format.
    if (barcodeFallback && !format)
        throw UsageError("--barcode-fallback goes with --name-format");
    const QString typeText = type.value_or("tif");
    if (typeText == u"tif")
        options.SaveFileType = docstore::kExportTif;
    else if (typeText == u"jpg")
        options.SaveFileType = docstore::kExportJpg;
    else if (typeText == u"pdf")
        options.SaveFileType = docstore::kExportPdf;
    else
        throw UsageError("--type takes tif, jpg or pdf");
    // The text layer exists only in PDF output, so --ocr with another type is refused. The
    // language check that follows relies on OcrPdf in the same way.
    if (options.OcrPdf && options.SaveFileType != docstore::kExportPdf)
        throw UsageError("--ocr needs --type pdf");
    if (languages && !options.OcrPdf)
        throw UsageError("--lang goes with --ocr");
    if (languages && languages->trimmed().isEmpty())
        throw UsageError("--lang needs languages such as chi_sim+eng");
    // The languages are set even without --ocr, where they have no use; a given list is trimmed,
    // since it was only tested for being blank.
    options.OcrLanguages = languages ? languages->trimmed() : imaging::kDefaultOcrLanguages;
    if (ratio) {
        options.CompressionRatios = std::int16_t(ParseInt(*ratio, "--ratio"));
        if (options.CompressionRatios < 0 || options.CompressionRatios > 2)
            throw UsageError("--ratio takes 0, 1 or 2");
    }
    // JPEG files hold one page each.
    options.SaveType = (perPage || options.SaveFileType == docstore::kExportJpg) ? 0 : 1;
    options.CompressionType = noCompress ? 1 : 0;
    options.SubFolderType = subfolder ? 1 : 0;
    // 1 goes with a format of the user, 0 with one of the two built-in namings, so the type and
    // the text set below must be chosen by the same condition.
    options.ReNameType = format ? 1 : 0;
    options.ReNameFormat =
        format ? *format
               : (batchPrefix ? docstore::kSystemNameBatchPrefix : docstore::kSystemNameOriginal);
    // Resolved against the current folder, so that the folder check and the export see the same
    // absolute path.
    options.SavePath = core::AddBackslash(QFileInfo(*to).absoluteFilePath());

    const std::optional<core::BatchContext> batch = OpenExistingBatch(words[0], io);
    if (!batch)
        return kExitFailed;
    // An empty text means that the folder is accepted. Otherwise the message is shown with the
    // resolved target, which may differ from the typed one through --batch-folder or a relative
    // path.
    const QString refused = docstore::CheckCommitFolder(*batch, options);
    if (!refused.isEmpty())
        return io.Fail(refused + " (" + docstore::CommitTargetRoot(options, batch->Name()) + ")");

    // The order of this list matters: the new names come back in the same order, and both lists
    // are later read by the same index.
    const QStringList docs = docstore::ListBatchDocuments(batch->Path());
    // "[条码]": the first barcode value the document's page records hold.
    const docstore::BarcodeNaming barcodes{
        [&](const QString& doc) { return docstore::FirstBarcodeValue(*batch, doc); },
        barcodeFallback.value_or(QString())};
    // Works out all new names before a single file is written. When the check does not pass, the
    // command ends with its error and nothing is exported.
    const auto naming = docstore::CheckNaming(
        format ? docstore::ReNameType::UserDefined : docstore::ReNameType::System,
        options.ReNameFormat, docs, batch->Name(), docstore::SystemClock, {}, barcodes);
    if (!naming.Passed)
        return io.Fail(naming.Error);

    // `docs` and the new names go in as parallel lists: the name at index i belongs to the
    // document at index i.
    const auto result =
        docstore::ExportOpenBatch(*batch, options, docs, naming.NewDocumentNames, {},
                                  /*saveSettings=*/false);
    // Some failures carry no message of their own; the user is then pointed to the daily log for
    // the details.
    if (!result.IsCommitSuccess)
        return io.Fail(result.Failure.message().isEmpty()
                           ? "the export failed; see " + core::DailyLogPath()
                           : result.Failure.text());
    // One line per document, the old name and the new one separated by a tab, so that a script can
    // match them.
    for (int i = 0; i < docs.size(); ++i)
        io.out << docs[i] << '\t' << naming.NewDocumentNames[i] << Qt::endl;
    // The export itself succeeded and its names are printed, so a batch that could not be deleted
    // is reported as a separate failure. A reason from the export is preferred to the general
    // text.
    if (options.IsDeleteBatch && !result.BatchDeleted)
        return io.Fail(result.Message.isEmpty() ? QStringLiteral("the batch could not be deleted")
                                                : result.Message);
    return kExitOk;
}

} // namespace

// The entry point of this code: gives back the exit status of the one command it runs. Command
// names are compared exactly, including letter case, and the caller has to handle UsageError.
int RunCommand(const QStringList& words, Output& io) {
    if (words.isEmpty())
        throw UsageError("no command given (try --help)");
    const QString command = words[0];
    // Holds the words after the command. It is moved into the handler, which uses it up, and each
    // branch returns, so it is not read again after a move.
    ArgList args(words.mid(1));
    if (command == u"batch")
        return CmdBatch(std::move(args), io);
    if (command == u"import")
        return CmdImport(std::move(args), io);
    if (command == u"docs")
        return CmdDocs(std::move(args), io);
    if (command == u"pages")
        return CmdPages(std::move(args), io);
    if (command == u"find")
        return CmdFind(std::move(args), io);
    if (command == u"split")
        return CmdSplit(std::move(args), io);
    if (command == u"merge")
        return CmdMerge(std::move(args), io);
    if (command == u"page")
        return CmdPage(std::move(args), io);
    if (command == u"export")
        return CmdExport(std::move(args), io);
    if (command == u"trash")
        return CmdTrash(std::move(args), io);
    // No branch matched, so nothing has been opened or changed.
    throw UsageError("unknown command " + command + " (try --help)");
}

} // namespace ll::cli
