#pragma once

#include "docstore/Page.h"

#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

namespace ll::docstore {

// One document in memory: its name, its image type and the ordered page
// records. Positions are 1-based; counts and positions are 16-bit as in the
// files. Changing the model never touches a file.
class Document {
public:
    QString DocumentID;
    // Extension of the image file without the dot; empty means "tif".
    QString DocType;
    // The image file's FileStamp when the page records' fingerprints were
    // last known to describe it (kept in the sidecar); empty when unknown.
    QString ImageStamp;

    static constexpr std::int16_t kMaxPages = INT16_MAX;

    std::int16_t PageCount() const { return static_cast<std::int16_t>(entries_.size()); }

    // The page at 1 <= iPageNo <= PageCount, otherwise null (not logged).
    PagePtr GetPage(std::int16_t iPageNo) const;

    // Negative iInsertTo appends and registers the page under its PageNo
    // text (its PageKey). 1 <= iInsertTo <= PageCount inserts before that
    // position without a key and renumbers the pages behind it; the inserted
    // page keeps the PageNo the caller gave it.
    bool AddPage(PagePtr objPage, std::int16_t iInsertTo = -1);

    // Removes objPage itself when it is in the list, otherwise the page
    // registered under the PageKey equal to objPage's PageNo; then renumbers
    // every page to its position.
    bool RemovePage(const PagePtr& objPage);

    // Removes the page at the position and renumbers every page.
    bool RemovePageForPageNo(std::int16_t iPageNo);

    // Moves the page at iPageNo in front of the page now at iInsertBefore
    // (PageCount + 1 moves it to the end). Page numbers are left as they are.
    bool MovePage(std::int16_t iPageNo, std::int16_t iInsertBefore);

    // True when a page was appended under this PageKey.
    bool HasPageKey(const QString& key) const { return keys_.contains(key); }

    // The pages in order, for reading.
    std::vector<PagePtr> Pages() const;

private:
    struct Entry {
        PagePtr page;
        bool hasKey = false; // false: the entry was inserted at a position
        QString key;
    };

    void Renumber(std::size_t fromIndex);
    void EraseEntry(std::size_t index);

    std::vector<Entry> entries_;
    QSet<QString> keys_;
};

} // namespace ll::docstore
