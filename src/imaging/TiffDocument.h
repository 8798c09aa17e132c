#pragma once

#include "core/Result.h"
#include "imaging/Image.h"

#include <QString>
#include <memory>

namespace ll::imaging {

namespace detail {
class TiffBytes;
class TiffLayout;
struct TiffPageLayout;
} // namespace detail

// A TIFF opened once for reading: the file stays open and its directory
// chain is walked once, so every step that goes over a document's pages (its
// count, the page keys, text recognition, the PDF writer) reads them from
// the same open file instead of opening and walking it again. Safe to use
// from several threads at once.
class TiffDocument {
public:
    // Opens the file; null when it cannot be opened as a regular file. A
    // file that is not a TIFF gives a document without pages (isTiff false).
    static std::shared_ptr<const TiffDocument> Open(const QString& path);
    ~TiffDocument();
    TiffDocument(const TiffDocument&) = delete;
    TiffDocument& operator=(const TiffDocument&) = delete;

    const QString& path() const;
    bool isTiff() const;
    // Pages listed in the chain (those before a damaged part).
    int pageCount() const;
    // The walk's result.
    const core::Result& chainStatus() const;
    // The key of page `page` (1-based), as StoredPageKey gives it; empty
    // when the page cannot be read. Worked out once per page.
    QString PageKey(int page) const;
    // Page `page` (1-based) decoded, as ReadPage gives it.
    core::Expected<Image> ReadPage(int page) const;

    // For the imaging layer's own readers and writers.
    const detail::TiffBytes& bytes() const;
    const detail::TiffLayout& layout() const;
    // Keeps the key a writer worked out from the page's data it read anyway.
    void NoteKey(int page, const QString& key) const;

private:
    struct Impl;
    explicit TiffDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

namespace detail {
// The key of a page from its facts and its data (all strips or tiles in
// order, here the single strip of a page in our own layout).
QString PageKeyOf(const TiffPageLayout& facts, const std::uint8_t* data, std::size_t size);
} // namespace detail

} // namespace ll::imaging
