/*
 * Holds an opened TIFF with its page layout, decodes single pages on request and gives each page a
 * key for telling equal pages apart. Open fills the layout and the chain status before the
 * document is shared; the page keys are worked out later, on demand, and kept under a lock. A key
 * is the hex SHA-1 of the page's layout facts followed by its stored data, so no pixels are
 * decoded for it.
 */
#include "imaging/TiffDocument.h"

#include "imaging/TiffRewriter.h"

#include <QCryptographicHash>
#include <algorithm>
#include <mutex>
#include <vector>

namespace ll::imaging {

namespace {

// The page's facts that change its look, and its JPEG tables, which belong
// to its data.
void AddFacts(QCryptographicHash& hash, const detail::TiffPageLayout& facts) {
    // Widened to 64 bits so that each field feeds the same number of bytes to the hash. Order and
    // width are part of the key: changing either changes the key of every page.
    const std::uint64_t fields[] = {facts.width,           facts.height,        facts.bitsPerSample,
                                    facts.samplesPerPixel, facts.compression,   facts.photometric,
                                    facts.predictor,       facts.fillOrder,     facts.orientation,
                                    facts.planar,          facts.group4Options, facts.tiled};
    for (std::uint64_t f : fields)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&f), sizeof f));
    for (const detail::TiffEntry& e : facts.entries)
        if (e.tag == 347)
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(e.value.data()),
                                        qsizetype(e.value.size())));
}

// The key of one page (index 0-based), its data read in chunks of up to
// 1 MiB; empty when it cannot be read.
QString ReadPageKey(const detail::TiffBytes& bytes, const detail::TiffLayout& layout, int index) {
    detail::TiffPageLayout facts;
    if (!layout.ReadPage(bytes, index, facts))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    AddFacts(hash, facts);
    std::uint64_t largest = 0;
    for (std::uint64_t size : facts.dataSizes)
        largest = std::max(largest, size);
    // With a largest piece of 3,000,000 bytes the buffer holds 1,048,576, and that piece is read
    // as 1,048,576 twice and then 902,848. If all sizes are 0 the buffer is empty, but then the
    // read loop never runs.
    std::vector<char> chunk(std::size_t(std::min<std::uint64_t>(largest, 1 << 20)));
    for (std::size_t i = 0; i < facts.dataOffsets.size() && i < facts.dataSizes.size(); ++i) {
        std::uint64_t at = facts.dataOffsets[i], left = facts.dataSizes[i];
        while (left > 0) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(left, chunk.size()));
            if (!bytes.Read(at, chunk.data(), n))
                return {};
            hash.addData(QByteArrayView(chunk.data(), qsizetype(n)));
            at += n;
            left -= n;
        }
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// Matches ReadPageKey only when `data` is the page's pieces joined in layout order: the hash
// depends on the byte sequence, not on how it is split into chunks.
QString detail::PageKeyOf(const TiffPageLayout& facts, const std::uint8_t* data, std::size_t size) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    AddFacts(hash, facts);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return QString::fromLatin1(hash.result().toHex());
}

struct TiffDocument::Impl {
    QString path;
    std::unique_ptr<detail::TiffBytes> bytes;
    detail::TiffLayout layout;
    core::Result chain;
    std::mutex lock;
    std::vector<QString> keys; // by page - 1; empty: not worked out yet
};

TiffDocument::TiffDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TiffDocument::~TiffDocument() = default;

std::shared_ptr<const TiffDocument> TiffDocument::Open(const QString& path) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->bytes = detail::OpenTiffLayout(path, impl->layout, impl->chain);
    if (!impl->bytes)
        return nullptr;
    impl->keys.resize(std::size_t(impl->layout.pageCount()));
    return std::shared_ptr<const TiffDocument>(new TiffDocument(std::move(impl)));
}

const QString& TiffDocument::path() const {
    return impl_->path;
}

bool TiffDocument::isTiff() const {
    // A chain that failed for another reason still counts as a TIFF.
    return impl_->chain || impl_->chain.kind() != core::FailKind::UnknownFormat;
}

int TiffDocument::pageCount() const {
    return impl_->layout.pageCount();
}

const core::Result& TiffDocument::chainStatus() const {
    return impl_->chain;
}

// The lock is not held while the file is read, so two threads may both work out the same key; they
// store the same value. A failed read stores an empty key, which means the next call tries again.
QString TiffDocument::PageKey(int page) const {
    if (page < 1 || page > pageCount())
        return {};
    {
        std::lock_guard held(impl_->lock);
        if (!impl_->keys[std::size_t(page - 1)].isEmpty())
            return impl_->keys[std::size_t(page - 1)];
    }
    QString key = ReadPageKey(*impl_->bytes, impl_->layout, page - 1);
    NoteKey(page, key);
    return key;
}

// Replaces whatever key is there, so the caller must pass the one belonging to this page; an empty
// key makes PageKey read the page again.
void TiffDocument::NoteKey(int page, const QString& key) const {
    if (page < 1 || page > pageCount())
        return;
    std::lock_guard held(impl_->lock);
    impl_->keys[std::size_t(page - 1)] = key;
}

core::Expected<Image> TiffDocument::ReadPage(int page) const {
    if (!isTiff())
        return core::Fail(core::FailKind::UnknownFormat, "not an image file: " + impl_->path);
    core::Expected<Image> image =
        detail::ReadTiffPageAt(impl_->path, *impl_->bytes, impl_->layout, impl_->chain, page);
    if (image)
        image->SetSource(impl_->path, page);
    return image;
}

const detail::TiffBytes& TiffDocument::bytes() const {
    return *impl_->bytes;
}

const detail::TiffLayout& TiffDocument::layout() const {
    return impl_->layout;
}

} // namespace ll::imaging
