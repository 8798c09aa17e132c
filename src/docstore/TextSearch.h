#pragma once

#include "docstore/Document.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// Finding documents by the words recognised on their pages. Only the
// sidecars are read (never the images), one document at a time.
namespace ll::docstore {

// The form texts are compared in: compatibility-normalised (full-width
// letters and digits as plain ones), case-folded, and without any
// whitespace, so that a phrase broken over lines or spaced out character
// by character ("发 票") still matches. Chinese has no word spaces, so
// terms match anywhere inside the page's text.
QString SearchForm(const QString& text);

// The search terms of typed text: its whitespace-separated parts.
QStringList SplitSearchTerms(const QString& typed);

struct TextMatch {
    QString DocumentID;
    // Positions (1-based) of the pages holding at least one of the terms.
    std::vector<int> Pages;
};

// The pages of `doc` holding a term, when every term is found on some page
// of it; nothing otherwise. Terms that are blank are passed over; with no
// term left every document matches, with no pages.
std::optional<std::vector<int>> MatchingPages(const Document& doc, const QStringList& terms);

// The documents of a batch folder, in list order,
// whose recognised text holds every term. `cancelled` is asked between
// documents; once it says yes the matches so far are returned.
std::vector<TextMatch> FindDocumentsByText(const QStringList& terms, const QString& batchPath,
                                           const std::function<bool()>& cancelled = {});

} // namespace ll::docstore
