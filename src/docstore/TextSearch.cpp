/*
 * Finds the documents whose recognised words contain every search term. Terms and page text go
 * through the same SearchForm before a plain substring test, so a change to the folding reaches
 * both sides at once. FindDocumentsByText folds the terms once, then reads one sidecar per listed
 * document and leaves the decision to MatchForms, which MatchingPages also uses for a document
 * already in memory.
 */
#include "docstore/TextSearch.h"

#include "core/AppGlobals.h"
#include "docstore/Batch.h"
#include "docstore/Sidecar.h"

#include <QDir>

namespace ll::docstore {
namespace {

// The terms in their compared form, blank ones left out.
QStringList SearchForms(const QStringList& terms) {
    QStringList forms;
    for (const QString& term : terms)
        if (QString form = SearchForm(term); !form.isEmpty())
            forms << form;
    return forms;
}

// The terms may be spread over the pages: with A on page 1 and B on page 3 the result is {1, 3},
// while a document holding A alone gives nothing.
std::optional<std::vector<int>> MatchForms(const Document& doc, const QStringList& forms) {
    std::vector<int> pages;
    std::vector<bool> found(std::size_t(forms.size()), false);
    int position = 0;
    for (const PagePtr& page : doc.Pages()) {
        // Counted before the skip below, so a page without recognised text still takes up its
        // position.
        ++position;
        if (!page->Text || forms.isEmpty())
            continue;
        QString text;
        // Joined with nothing between them, so a term can run across words: "in" and "voice"
        // together hold "invoice".
        for (const imaging::OcrWord& word : page->Text->words)
            text += word.text;
        text = SearchForm(text);
        bool onPage = false;
        for (qsizetype i = 0; i < forms.size(); ++i) {
            if (text.contains(forms[i])) {
                found[std::size_t(i)] = true;
                onPage = true;
            }
        }
        if (onPage)
            pages.push_back(position);
    }
    if (std::find(found.begin(), found.end(), false) != found.end())
        return std::nullopt;
    return pages;
}

} // namespace

QString SearchForm(const QString& text) {
    const QString folded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    QString out;
    out.reserve(folded.size());
    for (const QChar c : folded) {
        if (c == u'\u00DF')
            out += QStringLiteral(
                "ss"); // the one full folding Qt's simple one lacks that matters here
        else if (!c.isSpace())
            out += c;
    }
    return out;
}

QStringList SplitSearchTerms(const QString& typed) {
    QStringList terms;
    QString term;
    // The added space closes the last term, which would otherwise be lost when the text does not
    // end in whitespace.
    for (const QChar c : typed + u' ') {
        if (!c.isSpace()) {
            term += c;
        } else if (!term.isEmpty()) {
            terms << term;
            term.clear();
        }
    }
    return terms;
}

std::optional<std::vector<int>> MatchingPages(const Document& doc, const QStringList& terms) {
    return MatchForms(doc, SearchForms(terms));
}

std::vector<TextMatch> FindDocumentsByText(const QStringList& terms, const QString& batchPath,
                                           const std::function<bool()>& cancelled) {
    const QString& folder = batchPath;
    const QStringList forms = SearchForms(terms);
    std::vector<TextMatch> matches;
    if (folder.isEmpty())
        return matches;
    const QDir dir(folder);
    for (const QString& id : ListBatchDocuments(folder)) {
        if (cancelled && cancelled())
            break;
        // A document without a sidecar has no recognised text; it matches
        // only when nothing is asked.
        const std::optional<Document> doc =
            ReadSidecarFile(SidecarFileFor(dir.filePath(id + QStringLiteral(".tif"))), id);
        std::optional<std::vector<int>> pages =
            doc ? MatchForms(*doc, forms)
                : (forms.isEmpty() ? std::optional<std::vector<int>>(std::vector<int>{})
                                   : std::nullopt);
        // An empty page list is still a match, so the optional is tested and not the number of
        // pages.
        if (pages)
            matches.push_back({id, std::move(*pages)});
    }
    return matches;
}

} // namespace ll::docstore
