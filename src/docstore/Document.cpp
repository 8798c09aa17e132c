/*
 * Keeps an ordered page list together with a set of unique keys, which holds the key of each entry
 * whose hasKey is true. Appending registers a key, while inserting and moving create entries
 * without one. Removal and moving drop old entries through EraseEntry, so list and set stay in
 * step. The editing methods check their arguments before changing anything, so a refused call logs
 * the cause and leaves the document as it was.
 */
#include "docstore/Document.h"

#include "core/AppGlobals.h"
#include "core/Log.h"

namespace ll::docstore {
namespace {

void Fail(const char* operation, const QString& description) {
    core::WriteLog(QString::fromLatin1(operation) + description, core::AppTitle);
}

} // namespace

PagePtr Document::GetPage(std::int16_t iPageNo) const {
    if (iPageNo < 1 || iPageNo > PageCount())
        return nullptr;
    return entries_[static_cast<std::size_t>(iPageNo - 1)].page;
}

bool Document::AddPage(PagePtr objPage, std::int16_t iInsertTo) {
    if (!objPage) {
        Fail("Document-AddPage-", QStringLiteral("no page"));
        return false;
    }
    // One more entry would exceed INT16_MAX, and PageCount's cast to 16 bits could no longer
    // represent the size.
    if (PageCount() == kMaxPages) {
        Fail("Document-AddPage-", QStringLiteral("the document already holds 32767 pages"));
        return false;
    }
    if (iInsertTo < 0) {
        if (keys_.contains(objPage->PageNo)) {
            Fail("Document-AddPage-", "page key already registered: " + objPage->PageNo);
            return false;
        }
        keys_.insert(objPage->PageNo);
        // Copied before objPage is moved from. The copy also keeps the key fixed when Renumber
        // later rewrites PageNo.
        QString key = objPage->PageNo;
        entries_.push_back(Entry{std::move(objPage), true, std::move(key)});
        return true;
    }
    if (iInsertTo == 0 || iInsertTo > PageCount()) {
        Fail("Document-AddPage-", "position out of range: " + QString::number(iInsertTo));
        return false;
    }
    const auto index = static_cast<std::size_t>(iInsertTo - 1);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index),
                    Entry{std::move(objPage), false, QString()});
    // Starts behind the new page: inserting at 2 in a three-page list sets the last two to "3" and
    // "4".
    Renumber(index + 1);
    return true;
}

bool Document::RemovePage(const PagePtr& objPage) {
    if (!objPage) {
        Fail("Document-RemovePage-", QStringLiteral("no page"));
        return false;
    }
    // The record itself is what the caller means; its key can belong to
    // another page once the list was renumbered.
    std::size_t index = entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].page == objPage) {
            index = i;
            break;
        }
    }
    // Falls back to the key fixed at append time, not to the listed pages' current PageNo.
    if (index == entries_.size()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].hasKey && entries_[i].key == objPage->PageNo) {
                index = i;
                break;
            }
        }
    }
    if (index == entries_.size()) {
        Fail("Document-RemovePage-", "no page registered under " + objPage->PageNo);
        return false;
    }
    EraseEntry(index);
    // Starts at 0 because earlier inserts and moves may have left numbers that differ from their
    // positions.
    Renumber(0);
    return true;
}

bool Document::RemovePageForPageNo(std::int16_t iPageNo) {
    if (iPageNo < 1 || iPageNo > PageCount()) {
        Fail("Document-RemovePageForPageNo-", "position out of range: " + QString::number(iPageNo));
        return false;
    }
    EraseEntry(static_cast<std::size_t>(iPageNo - 1));
    Renumber(0);
    return true;
}

bool Document::MovePage(std::int16_t iPageNo, std::int16_t iInsertBefore) {
    const int count = PageCount();
    // Moving behind the last page is what the viewer asks for when the
    // operator picks the last page as target; the file move allows it too.
    if (iPageNo < 1 || iPageNo > count || iInsertBefore < 1 || iInsertBefore > count + 1) {
        Fail("Document-MovePage-",
             QStringLiteral("position out of range: %1 before %2").arg(iPageNo).arg(iInsertBefore));
        return false;
    }
    // The page is briefly listed twice, so the list may hold one entry more
    // than a document can; PageCount is not read until the old entry is gone.
    PagePtr page = entries_[static_cast<std::size_t>(iPageNo - 1)].page;
    // The new entry has no key, so a page that really moves loses its registration when the old
    // entry goes.
    entries_.insert(entries_.begin() + (iInsertBefore - 1),
                    Entry{std::move(page), false, QString()});
    // Moving 4 before 2 pushes the old entry to 5; moving 2 before 4 leaves it at 2. With equal
    // positions the fresh copy is erased, so order and key stay unchanged.
    const int oldPosition = iInsertBefore < iPageNo ? iPageNo + 1 : iPageNo;
    EraseEntry(static_cast<std::size_t>(oldPosition - 1));
    return true;
}

std::vector<PagePtr> Document::Pages() const {
    std::vector<PagePtr> pages;
    pages.reserve(entries_.size());
    for (const Entry& e : entries_)
        pages.push_back(e.page);
    return pages;
}

// Rewrites PageNo only. After removing the first of "1", "2", "3", the rest read "1", "2" but keep
// keys "2", "3".
void Document::Renumber(std::size_t fromIndex) {
    for (std::size_t i = fromIndex; i < entries_.size(); ++i)
        entries_[i].page->PageNo = QString::number(i + 1);
}

// The index must be valid. The key is unregistered first, while the entry still holds it.
void Document::EraseEntry(std::size_t index) {
    if (entries_[index].hasKey)
        keys_.remove(entries_[index].key);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace ll::docstore
