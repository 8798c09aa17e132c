/*
 * Checks which pages of a document hold given search terms, and which documents of a batch folder
 * do. The first tests build documents in memory, one word list per page, and pass them straight to
 * the matcher. The batch tests write sidecars and dummy images into a temporary batch folder,
 * search the folder and compare the results as short strings, so the order of the documents is
 * checked too.
 */
#include "docstore/TextSearch.h"

#include "DocstoreTestSupport.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "docstore/Sidecar.h"

#include <QDir>

namespace ll::docstore {
namespace {

using test::MakePage;

// A page whose recognised words are `words` ("" for a page never
// recognised, "-" for one recognised without words).
PagePtr TextPage(int no, const QStringList& words) {
    auto page = MakePage(QString::number(no));
    // Such a page keeps no text object at all, while "-" gives it one with an empty word list.
    if (words == QStringList{""})
        return page;
    auto text = std::make_shared<imaging::OcrPageText>();
    text->width = text->height = 1000;
    int line = 0;
    // Words get rising line numbers, so a term found across two words is also found across two
    // lines.
    for (const QString& word : words)
        if (word != u"-")
            text->words.push_back({word, QRect(0, 0, 10, 10), line++, 90});
    page->Text = text;
    return page;
}

// Pages are numbered from 1 in list order, and the expected results use these numbers.
Document TextDocument(const QString& id, const std::vector<QStringList>& pages) {
    Document doc;
    doc.DocumentID = id;
    int no = 1;
    for (const QStringList& words : pages)
        doc.AddPage(TextPage(no++, words));
    return doc;
}

struct MatchCase {
    const char* what;
    QStringList words; // of one page
    QString term;
    bool found;
};

TEST(TextSearchTest, TermsMatchInsideTheTextWhateverItsSpacingCaseAndWidth) {
    // The sharp s needs full case folding: "straße" and "STRASSE" both become "strasse", which
    // lower-casing alone would not give. Both forms of the small sigma fold to the same letter.
    const MatchCase cases[] = {
        {"Chinese inside a word", {"增值税发票号码"}, "发票", true},
        {"spaced out by the engine", {"发", "票", "号", "码"}, "发票号码", true},
        {"broken over lines", {"发票", "号码"}, "发票号码", true},
        {"spaces inside the term", {"发票号码"}, "发票 号\t码", true},
        {"letter case", {"INVOICE", "No."}, "invoice", true},
        {"full-width letters and digits", {"ＡＢＣ１２３"}, "abc123", true},
        {"folding beyond lower case", {"STRASSE"}, "straße", true},
        {"a capital sharp s", {"GROẞ"}, "gross", true},
        {"Greek final sigma", {"ΣΊΣΥΦΟΣ"}, "σίσυφος", true},
        {"characters in another order", {"票发"}, "发票", false},
        {"a longer term", {"发票"}, "发票号", false},
        {"a page without words", {"-"}, "发票", false},
        {"a page never recognised", {""}, "发票", false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A miss is nullopt, not an empty page list.
        EXPECT_EQ(MatchingPages(TextDocument("D", {c.words}), {c.term}),
                  c.found ? std::optional(std::vector<int>{1}) : std::nullopt);
    }
}

TEST(TextSearchTest, EveryTermMustBeFoundAndThePagesHoldingAnyAreGiven) {
    const Document doc =
        TextDocument("D", {{"合同", "甲方"}, {""}, {"Payment", "terms"}, {"乙方", "合同"}});
    EXPECT_EQ(MatchingPages(doc, {"合同"}), (std::vector<int>{1, 4}));
    // The terms may lie on different pages: "甲方" is on page 1 and "payment" on page 3, so both
    // pages are given.
    EXPECT_EQ(MatchingPages(doc, {"甲方", "payment"}), (std::vector<int>{1, 3}));
    // "合同" alone would give pages 1 and 4, but one term found nowhere rejects the document.
    EXPECT_EQ(MatchingPages(doc, {"合同", "丙方"}), std::nullopt);
    // Blank terms demand nothing, so the document matches with no pages to show.
    EXPECT_EQ(MatchingPages(doc, {" ", ""}), std::vector<int>{});
    // The ideographic space U+3000 separates terms like a blank or a tab, and spaces at the ends
    // add no empty terms.
    EXPECT_EQ(SplitSearchTerms(QString(" 发票\u3000号码 \tINV-1 ")),
              QStringList({"发票", "号码", "INV-1"}));
}

class TextSearchBatchTest : public test::AppFolderTest {
protected:
    void SetUp() override {
        AppFolderTest::SetUp();
        batch_ = core::BatchContext(Path("Batchs/B1"));
        QDir().mkpath(batch_.Path());
    }
    // Only the sidecar is read: the image is not even a TIFF.
    void Store(const Document& doc) {
        WriteBytes(batch_.DocumentImagePath(doc.DocumentID), "not an image");
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(WriteSidecarFile(batch_.SidecarPath(doc.DocumentID), doc));
    }
    // Writes each match as "id:pages", for example "doc10:1,2", or "bare:" when there are no
    // pages.
    static QStringList Found(const std::vector<TextMatch>& matches) {
        QStringList found;
        for (const TextMatch& m : matches) {
            QStringList pages;
            for (int p : m.Pages)
                pages << QString::number(p);
            found << m.DocumentID + ":" + pages.join(u',');
        }
        return found;
    }

    core::BatchContext batch_;
};

TEST_F(TextSearchBatchTest, FindsTheDocumentsOfABatchFromTheirSidecars) {
    Store(TextDocument("doc10", {{"发票"}, {"Invoice"}}));
    Store(TextDocument("doc2", {{"收据"}, {"发", "票"}}));
    Store(TextDocument("doc3", {{""}}));
    WriteBytes(batch_.DocumentImagePath("bare"), "no sidecar");
    WriteBytes(batch_.SidecarPath("broken"), "<Document><Page");
    WriteBytes(batch_.DocumentImagePath("broken"), "x");

    const QString folder = batch_.Path();
    // doc2 comes before doc10 although it was stored later and sorts after it as plain text: the
    // number in the name counts.
    EXPECT_EQ(Found(FindDocumentsByText({"发票"}, folder)), QStringList({"doc2:2", "doc10:1"}));
    EXPECT_EQ(Found(FindDocumentsByText({"INVOICE", "发票"}, folder)), QStringList({"doc10:1,2"}));
    EXPECT_EQ(Found(FindDocumentsByText({"合同"}, folder)), QStringList());
    // With no terms every document is listed, even those whose sidecar is absent or cut short.
    EXPECT_EQ(Found(FindDocumentsByText({}, folder)),
              QStringList({"bare:", "broken:", "doc2:", "doc3:", "doc10:"}));
    // Without a folder nothing is searched, not even the working directory.
    EXPECT_EQ(Found(FindDocumentsByText({}, QString())), QStringList());

    int asked = 0;
    // The callback says stop at its fourth call. That fits one call per document in list order:
    // bare, broken and doc2 are searched, doc10 is not reached, and the match already found is
    // kept.
    EXPECT_EQ(Found(FindDocumentsByText({"发票"}, folder, [&] { return ++asked > 3; })),
              QStringList({"doc2:2"}));
}

} // namespace
} // namespace ll::docstore
