/*
 * Runs complete exports with text recognition and checks what reaches the PDF, the stored page
 * records and the log. The fixture prints known words onto a two-page document, CommitDocument
 * exports it, and pdftotext reads the words back out of the PDF. Recognised text is stored per
 * page and used again by later exports, so the order of exports within a test matters. The last
 * test covers the saved options that switch recognition on.
 */
#include "core/AppGlobals.h"
#include "core/Ini.h"
#include "docstore/CommitDocument.h"
#include "docstore/DocstoreTestSupport.h"
#include "docstore/DocumentExport.h"
#include "docstore/DocumentFixtures.h"
#include "docstore/DocumentSession.h"
#include "imaging/OcrFixtures.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace ll::test {
namespace {

using namespace ll::docstore;

QString PdfText(const QString& pdf) {
    QProcess p;
    // The dash sends the text to standard output instead of a file. The pdftotext program must be
    // on the path.
    p.start("pdftotext", {pdf, "-"});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class OcrExportTest : public BatchFixture {
protected:
    void SetUp() override {
        BatchFixture::SetUp();
        printed_ = ocr::PrintText(1, 200);
        // Both pages carry the same print, so a full export contains each printed word twice.
        for (int page = 0; page < 2; ++page)
            ASSERT_TRUE(
                imaging::AppendTiffPage(batch_.DocumentImagePath("T"), printed_.image).ok());
        // File names are appended to this directly, so it must end with a slash.
        out_ = Path("out") + "/";
    }
    ocr::PrintedPage printed_;
    QString out_;
};

// The run says how many pages of which document are read, and the file it
// writes carries their words.
TEST_F(OcrExportTest, RecognisingRunReportsPagesAndWritesTheWords) {
    QStringList statuses;
    core::Progress progress;
    progress.report = [&](double, const QString& status) {
        // Keeps a status only when it differs from the one before, so the running text can appear
        // again after the recognising texts. On the empty list the index is -1, for which value()
        // returns an empty string.
        if (!status.isEmpty() && statuses.value(statuses.size() - 1) != status)
            statuses << status;
    };
    const imaging::OcrSettings settings;
    ASSERT_TRUE(
        CommitDocument(batch_, {"T"}, FileOptions(kExportPdf, &settings), out_, {"N"}, progress)
            .ok());
    // The count starts at 0 of 2, before the first page is read, and goes up after each page.
    EXPECT_EQ(statuses, QStringList({kCommitRunningText, CommitRecognisingText("T", 0, 2),
                                     CommitRecognisingText("T", 1, 2),
                                     CommitRecognisingText("T", 2, 2), kCommitRunningText}));
    const QString text = PdfText(out_ + "N.pdf");
    // Recognition is not exact, so over both pages it may miss up to a tenth of the words printed
    // on one page.
    EXPECT_LE(ocr::MissingWords(printed_.words + printed_.words, text).size(),
              printed_.words.size() / 10)
        << text.toStdString();

    // Without recognition, or for another type, no words.
    ASSERT_TRUE(CommitDocument(batch_, {"T"}, FileOptions(kExportPdf), out_, {"Plain"}).ok());
    EXPECT_TRUE(PdfText(out_ + "Plain.pdf").trimmed().isEmpty());
    // The settings are passed for a TIFF too, and the export must still succeed with both pages.
    ASSERT_TRUE(
        CommitDocument(batch_, {"T"}, FileOptions(kExportTif, &settings), out_, {"Tif"}).ok());
    EXPECT_EQ(imaging::TiffPageCount(out_ + "Tif.tif"), 2);
}

// The texts read are kept with the page records; the next export takes a
// page's kept text while the page and the languages are the same, and reads
// the page again otherwise.
TEST_F(OcrExportTest, KeptTextIsReusedUntilThePageOrTheLanguagesChange) {
    const QString image = batch_.DocumentImagePath("T");
    const auto export_ = [&](const QString& languages) {
        imaging::OcrSettings settings;
        settings.languages = languages;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns
        // the text.
        EXPECT_TRUE(
            CommitDocument(batch_, {"T"}, FileOptions(kExportPdf, &settings), out_, {"N"}).ok());
        return PdfText(out_ + "N.pdf");
    };
    const auto kept = [&](int position) {
        // Reads the records anew on each call, so it sees what the latest export stored. It gives
        // null when there are no records or the page has no text; positions count from 1.
        const auto records = ReadDocumentRecords(image);
        return records ? records->Pages()[size_t(position - 1)]->Text : nullptr;
    };
    // Kept text that differs from the print shows which text an export took.
    const auto plant = [&](const QString& key, const QString& languages) {
        // Starts from a copy of the real text of page 1, so only the fields set below differ. The
        // session is local and ends with the lambda, before the next export runs.
        auto planted = std::make_shared<imaging::OcrPageText>(*kept(1));
        planted->imageKey = key;
        planted->languages = languages;
        planted->rotation = 180;
        planted->words = {{"Planted", QRect(100, 100, 400, 60), 0, 90}};
        auto session = DocumentSession::Open(image);
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->SetPageTexts({{1, planted}}).ok());
    };

    export_("chi_sim+eng");
    for (int position : {1, 2}) {
        const auto text = kept(position);
        ASSERT_TRUE(text) << position;
        EXPECT_EQ(text->imageKey, imaging::StoredPageKey(image, position));
        EXPECT_EQ(text->languages, "chi_sim+eng");
        EXPECT_FALSE(text->words.empty());
    }
    const QString key = kept(1)->imageKey;

    plant(key, "chi_sim+eng");
    // A failed ASSERT inside plant only leaves the lambda, so this confirms that the planted text
    // was really stored.
    EXPECT_EQ(kept(1)->rotation, 180);
    QString text = export_("chi_sim+eng");
    EXPECT_TRUE(text.contains("Planted")) << text.toStdString();
    EXPECT_TRUE(text.contains("Ledgerline")) << "page 2 as kept";

    // The key of page 1 still matches, so the change of languages alone causes the new reading,
    // which also replaces the planted text.
    text = export_("eng");
    EXPECT_FALSE(text.contains("Planted")) << "other languages: read again";
    EXPECT_EQ(kept(1)->languages, "eng");

    // The languages match the last export this time, which leaves the key as the only reason to
    // read the page again.
    plant(QString(40, u'0'), "eng");
    text = export_("eng");
    EXPECT_FALSE(text.contains("Planted")) << "another page's key: read again";
    EXPECT_EQ(kept(1)->imageKey, key);
}

// Languages without data stop the run before anything is written, with a
// message for the operator and the cause in the log.
TEST_F(OcrExportTest, MissingLanguageDataFailsTheRunBeforeAnyFile) {
    imaging::OcrSettings settings;
    // One of the two languages has no data, and that is enough to stop the run.
    settings.languages = "chi_sim+xx_none";
    const core::Result result =
        CommitDocument(batch_, {"T"}, FileOptions(kExportPdf, &settings), out_, {"N"});
    EXPECT_EQ(result.message(), kCommitOcrFailedText);
    EXPECT_TRUE(result.detail().contains("xx_none"));
    EXPECT_FALSE(QFileInfo::exists(out_ + "N.pdf"));
    EXPECT_TRUE(ReadLog().contains("xx_none"));
}

TEST_F(OcrExportTest, RecognitionIsOffUntilChosen) {
    const CommitOptions fresh = ReadCommitOptions();
    EXPECT_FALSE(fresh.OcrPdf);
    EXPECT_EQ(fresh.OcrLanguages, "chi_sim+eng");
    EXPECT_TRUE(fresh.OcrDataPath.isEmpty());
    // The fallback "x" would come back if the entry were absent, so "False" shows that reading the
    // options has already written the default to the file.
    EXPECT_EQ(core::ReadIni(core::IniFilePath(), "Commit", "OcrPdf", "x"), "False");
    CommitOptions chosen = fresh;
    chosen.OcrPdf = true;
    ASSERT_TRUE(WriteCommitOptions(chosen));
    EXPECT_TRUE(ReadCommitOptions().OcrPdf);
    EXPECT_EQ(core::ReadIni(core::IniFilePath(), "Commit", "OcrPdf", "x"), "True");
}

} // namespace
} // namespace ll::test
