/*
 * Reads TIFF directory chains and builds classic little-endian TIFFs from pages whose strip or
 * tile data is moved as stored, without decoding. A layout walk collects directory offsets from
 * bounds-checked bytes; one directory is then parsed into a page description with its values in
 * little-endian order. The rewriter takes such a description with the bytes it came from, puts
 * data and directory at its write position, and last sets the pointer that links them in. It has
 * to be opened, fresh or for append, before pages are added, and finished afterwards. Pixels take
 * the same path: libtiff encodes them into a memory TIFF that is parsed back and added.
 */
#include "imaging/TiffRewriter.h"

#include "imaging/ImageFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ll::imaging::detail {

namespace {

// Largest value block of one entry we carry (ICC profiles, XMP, colour maps).
constexpr std::uint64_t kMaxEntryBytes = 64ull << 20;
// More directories than any document has; a guard against absurd chains.
constexpr std::size_t kMaxDirectories = 1'000'000;

// Bytes per value for a TIFF field type. 0 marks a type not known here, and ReadPage drops such
// entries because it could not tell how long their values are.
int TypeSize(std::uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
        return 8;
    default:
        return 0;
    }
}

// Unit of byte swapping: rationals are two 4-byte numbers.
int SwapUnit(std::uint16_t type) {
    // Reversing all eight bytes of a rational would also exchange its numerator and denominator.
    return (type == 5 || type == 10) ? 4 : TypeSize(type);
}

// Assembles the number from its least significant byte up, so the host's byte order plays no part.
// Bytes 01 02 with size 2 give 258 when bigEndian and 513 otherwise. The caller provides `size`
// readable bytes, at most 8.
std::uint64_t Get(const std::uint8_t* p, int size, bool bigEndian) {
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v |= std::uint64_t(p[bigEndian ? size - 1 - i : i]) << (8 * i);
    return v;
}

// Writes little-endian and drops the bits above `size` bytes, so range checks belong before the
// call. `out` must already reach to at + size; nothing is grown here.
void Put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i)
        out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// Reads as little-endian whatever the source file was, because ReadPage has already swapped the
// value. The index is not checked: it must be below e.count. The bits come back zero-extended,
// also for signed types.
std::uint64_t ValueAt(const TiffEntry& e, std::size_t i) {
    const int size = TypeSize(e.type);
    return Get(e.value.data() + i * std::size_t(size), size, false);
}

// Entries that ReadPage leaves out of page.entries. Most hold positions or lengths that belong to
// the source file and would point at unrelated bytes in the output. A tag added here is lost on
// copying unless AddPage rebuilds it, as it does for strips and tiles.
bool IsOffsetTag(std::uint16_t tag) {
    switch (tag) {
    case 273:
    case 279:
    case 324:
    case 325: // strips and tiles: rebuilt
    case 288:
    case 289: // free space lists
    case 297: // page number: no longer true
    case 330:
    case 34665:
    case 34853:
    case 40965: // sub-directories
    case 513:
    case 514:
    case 519:
    case 520:
    case 521: // old-style JPEG
        return true;
    default:
        return false;
    }
}

core::Result Corrupt(const QString& what) {
    return core::Fail(core::FailKind::Corrupt, what);
}

} // namespace

// ---------------------------------------------------------------- bytes

std::unique_ptr<TiffBytes> TiffBytes::OpenFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    // Only regular files pass: st_size bounds every later read, and reads jump to arbitrary
    // offsets, which a pipe cannot do.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it. From here the object owns
    // the descriptor and its destructor closes it.
    std::unique_ptr<TiffBytes> bytes(new TiffBytes);
    bytes->fd_ = fd;
    bytes->size_ = std::uint64_t(st.st_size);
    return bytes;
}

std::unique_ptr<TiffBytes> TiffBytes::FromMemory(std::vector<std::uint8_t> data) {
    std::unique_ptr<TiffBytes> bytes(new TiffBytes);
    bytes->memory_ = std::move(data);
    // The size comes from memory_ because `data` has just been moved from. fd_ stays -1, which is
    // how Read and CopyRange recognise a buffer.
    bytes->size_ = bytes->memory_.size();
    return bytes;
}

TiffBytes::~TiffBytes() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool TiffBytes::Read(std::uint64_t offset, void* out, std::size_t size) const {
    // Subtracting instead of adding keeps a huge offset from wrapping around. With size_ 100,
    // offset 90 and size 20, the test is 20 > 10 and the read is refused. The first test keeps the
    // subtraction from going below zero.
    if (offset > size_ || size > size_ - offset)
        return false;
    if (fd_ < 0) {
        std::memcpy(out, memory_.data() + offset, size);
        return true;
    }
    auto* dst = static_cast<char*>(out);
    while (size > 0) {
        // pread takes its own offset and leaves the descriptor's file position alone. It may
        // return less than asked, so the loop goes on from where it stopped.
        ssize_t got = ::pread(fd_, dst, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero here means the file has become shorter since its size was taken; without this exit
        // the loop would never end.
        if (got <= 0)
            return false;
        dst += got;
        offset += std::uint64_t(got);
        size -= std::size_t(got);
    }
    return true;
}

// ---------------------------------------------------------------- layout

core::Result TiffLayout::Open(const TiffBytes& bytes) {
    // Offsets are added as the walk proceeds and stay in place when it fails later, so the pages
    // before the damage can still be counted and read.
    ifds_.clear();
    std::uint8_t head[16] = {};
    // Eight bytes are the whole classic header. BigTIFF needs sixteen and is read again below, so
    // that a tiny classic file is not refused for its length.
    if (!bytes.Read(0, head, 8))
        return core::Fail(core::FailKind::UnknownFormat, "not a TIFF file");
    if (head[0] == 'I' && head[1] == 'I')
        bigEndian_ = false;
    else if (head[0] == 'M' && head[1] == 'M')
        bigEndian_ = true;
    else
        return core::Fail(core::FailKind::UnknownFormat, "not a TIFF file");
    const std::uint64_t magic = Get(head + 2, 2, bigEndian_);
    std::uint64_t next = 0;
    if (magic == 42) {
        bigTiff_ = false;
        next = Get(head + 4, 4, bigEndian_);
    } else if (magic == 43) {
        bigTiff_ = true;
        // Bytes 4 and 5 of a BigTIFF header give the size of its offsets; the code below reads
        // 8-byte pointers, so no other size is accepted.
        if (!bytes.Read(0, head, 16) || Get(head + 4, 2, bigEndian_) != 8)
            return Corrupt("damaged BigTIFF header");
        next = Get(head + 8, 8, bigEndian_);
    } else {
        return core::Fail(core::FailKind::UnknownFormat, "not a TIFF file");
    }
    const int countSize = bigTiff_ ? 8 : 2, entrySize = bigTiff_ ? 20 : 12,
              pointerSize = bigTiff_ ? 8 : 4;
    std::set<std::uint64_t> seen;
    while (next != 0) {
        // A chain 8, 500, 8 stops at the third step, with the two distinct pages already listed.
        if (!seen.insert(next).second)
            return Corrupt("the page chain loops");
        if (seen.size() > kMaxDirectories)
            return Corrupt("too many pages");
        std::uint8_t buf[8];
        if (!bytes.Read(next, buf, std::size_t(countSize)))
            return Corrupt("page directory outside the file");
        const std::uint64_t n = Get(buf, countSize, bigEndian_);
        // The link to the next directory follows the entries: a classic directory at 8 with 10
        // entries has it at 8 + 2 + 120 = 130. For an absurd BigTIFF count the product may wrap,
        // but n is tested before pointerAt is used.
        const std::uint64_t pointerAt =
            next + std::uint64_t(countSize) + n * std::uint64_t(entrySize);
        if (n == 0 || n > 65535 || !bytes.Read(pointerAt, buf, std::size_t(pointerSize)))
            return Corrupt("damaged page directory");
        // Listed only once its link could be read, which means that the count and the whole entry
        // table lie inside the file.
        ifds_.push_back(next);
        next = Get(buf, pointerSize, bigEndian_);
    }
    if (ifds_.empty())
        return Corrupt("TIFF without pages");
    return {};
}

core::Result TiffLayout::ReadPage(const TiffBytes& bytes, int index, TiffPageLayout& page) const {
    // Starts from the defaults, which then stand for every tag the directory lacks, and keeps
    // nothing of a page read earlier into the same object.
    page = TiffPageLayout();
    if (index < 0 || index >= pageCount())
        return core::Fail(core::FailKind::OutOfRange, "no such page");
    const int countSize = bigTiff_ ? 8 : 2, entrySize = bigTiff_ ? 20 : 12,
              inlineSize = bigTiff_ ? 8 : 4;
    const std::uint64_t at = ifds_[std::size_t(index)];
    std::uint8_t buf[8];
    if (!bytes.Read(at, buf, std::size_t(countSize)))
        return Corrupt("damaged page directory");
    // Open has limited the count to 65535, so the entry table read next stays small. `bytes` must
    // be the ones this layout was opened on.
    const std::size_t n = std::size_t(Get(buf, countSize, bigEndian_));
    std::vector<std::uint8_t> raw(n * std::size_t(entrySize));
    if (!bytes.Read(at + std::uint64_t(countSize), raw.data(), raw.size()))
        return Corrupt("damaged page directory");

    TiffEntry offsets, sizes;
    bool haveOffsets = false, haveSizes = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = raw.data() + i * std::size_t(entrySize);
        TiffEntry entry;
        entry.tag = std::uint16_t(Get(e, 2, bigEndian_));
        entry.type = std::uint16_t(Get(e + 2, 2, bigEndian_));
        entry.count = Get(e + 4, bigTiff_ ? 8 : 4, bigEndian_);
        const int size = TypeSize(entry.type);
        if (size == 0 || entry.type == 13 || entry.type == 18)
            continue; // unknown types and directory pointers are not carried
        // Dividing the limit avoids an overflow in count * size: an 8-byte type may have at most
        // 8388608 values. The check has to come before the resize, since the count is whatever the
        // file claims.
        if (entry.count > kMaxEntryBytes / std::uint64_t(size))
            return Corrupt("page directory entry too large");
        const std::size_t total = std::size_t(entry.count) * std::size_t(size);
        entry.value.resize(total);
        // This field holds the value itself when it fits and otherwise its offset. In a classic
        // file two 16-bit numbers (4 bytes) are inline, three (6 bytes) are elsewhere.
        const std::uint8_t* field = e + 4 + (bigTiff_ ? 8 : 4);
        // std::copy, not memcpy: a value of count 0 (damaged files) leaves
        // the vector's data() null, which memcpy must not be given.
        if (total <= std::size_t(inlineSize)) {
            std::copy(field, field + total, entry.value.begin());
        } else if (!bytes.Read(Get(field, inlineSize, bigEndian_), entry.value.data(), total)) {
            return Corrupt("page directory value outside the file");
        }
        // From here on the value is little-endian, as ValueAt and AddPage expect. Big-endian
        // shorts 00 01 00 02 become 01 00 02 00; single-byte types have unit 1 and stay as they
        // are.
        if (bigEndian_) {
            const int unit = SwapUnit(entry.type);
            for (std::size_t k = 0; unit > 1 && k + std::size_t(unit) <= total;
                 k += std::size_t(unit))
                std::reverse(entry.value.begin() + std::ptrdiff_t(k),
                             entry.value.begin() + std::ptrdiff_t(k + std::size_t(unit)));
        }
        // Picks out the facts that decide how a page can be used; the entry itself is still kept
        // for copying below. The count tests matter because ValueAt on an empty value would read
        // past its end.
        switch (entry.tag) {
        case 259:
            if (entry.count)
                page.compression = std::uint16_t(ValueAt(entry, 0));
            break;
        case 258:
            for (std::size_t k = 0; k < entry.count; ++k)
                page.bitsPerSample = std::uint16_t(std::max<std::uint64_t>(ValueAt(entry, k), 1));
            break;
        case 277:
            if (entry.count)
                page.samplesPerPixel = std::uint16_t(ValueAt(entry, 0));
            break;
        case 262:
            if (entry.count)
                page.photometric = std::uint16_t(ValueAt(entry, 0));
            break;
        case 317:
            if (entry.count)
                page.predictor = std::uint16_t(ValueAt(entry, 0));
            break;
        case 266:
            if (entry.count)
                page.fillOrder = std::uint16_t(ValueAt(entry, 0));
            break;
        case 274:
            if (entry.count)
                page.orientation = std::uint16_t(ValueAt(entry, 0));
            break;
        case 284:
            if (entry.count)
                page.planar = std::uint16_t(ValueAt(entry, 0));
            break;
        case 293:
            if (entry.count)
                page.group4Options = std::uint32_t(ValueAt(entry, 0));
            break;
        case 256:
            if (entry.count)
                page.width = std::uint32_t(ValueAt(entry, 0));
            break;
        case 257:
            if (entry.count)
                page.height = std::uint32_t(ValueAt(entry, 0));
            break;
        case 278:
            if (entry.count)
                page.rowsPerStrip = std::uint32_t(ValueAt(entry, 0));
            break;
        case 273:
        case 324:
            // The tag alone tells tiles from strips, and AddPage uses the flag to choose the tags
            // it writes. `continue` keeps the old positions out of page.entries.
            page.tiled = entry.tag == 324;
            offsets = entry;
            haveOffsets = true;
            continue;
        case 279:
        case 325:
            sizes = entry;
            haveSizes = true;
            continue;
        default:
            break;
        }
        if (!IsOffsetTag(entry.tag))
            page.entries.push_back(std::move(entry));
    }
    // Offsets and sizes are paired by index below, so both must be there with equal counts.
    if (!haveOffsets || !haveSizes || offsets.count != sizes.count || offsets.count == 0)
        return Corrupt("page without data");
    for (std::size_t k = 0; k < offsets.count; ++k) {
        const std::uint64_t off = ValueAt(offsets, k), len = ValueAt(sizes, k);
        // An empty piece may carry any offset, since nothing is read for it. For the others this
        // is the bound that CopyRange relies on when the source is a buffer: it adds the offset to
        // the pointer without a test of its own.
        if (len > 0 && (off > bytes.size() || len > bytes.size() - off))
            return Corrupt("page data outside the file");
        page.dataOffsets.push_back(off);
        page.dataSizes.push_back(len);
    }
    // Must be set before the next line, because IsPassthroughReady reads it. AddPage does not look
    // at this flag, so its caller has to.
    page.needsReencode = page.compression == 6 || (bigEndian_ && page.bitsPerSample > 8);
    page.passthroughReady = IsPassthroughReady(page);
    return {};
}

bool IsPassthroughReady(const TiffPageLayout& page) {
    // The count is tested before dataSizes[0] is touched. Planar layout only matters with several
    // samples: with one, both arrangements store the same bytes.
    if (page.tiled || page.dataOffsets.size() != 1 || page.dataSizes[0] == 0 ||
        page.needsReencode || page.orientation != 1 || page.fillOrder != 1 ||
        (page.planar != 1 && page.samplesPerPixel > 1) || page.width == 0 || page.height == 0)
        return false;
    const bool gray = page.samplesPerPixel == 1 && page.photometric == 1;
    switch (page.compression) {
    case 4: // CCITT G4
        // A missing photometric (0xffff) is taken as min-is-white, value 0. Bit 2 of the options
        // announces uncompressed mode inside the G4 data, which rules the page out.
        return page.bitsPerSample == 1 && page.samplesPerPixel == 1 &&
               (page.photometric == 0 || page.photometric == 0xffff) &&
               (page.group4Options & 2) == 0;
    case 7: // JPEG
        // Three samples may be RGB (2) or YCbCr (6) here, while Deflate below takes RGB only.
        return page.bitsPerSample == 8 &&
               (gray ||
                (page.samplesPerPixel == 3 && (page.photometric == 2 || page.photometric == 6)));
    case 8:
    case 32946: // Deflate
        return page.bitsPerSample == 8 && page.predictor == 1 &&
               (gray || (page.samplesPerPixel == 3 && page.photometric == 2));
    default:
        return false;
    }
}

bool ExportTakesStoredData(const TiffPageLayout& page, int jpegQuality) {
    if (!page.passthroughReady)
        return false;
    // JPEG data cannot be brought to another quality without encoding it again, so any quality but
    // the default answers false. A ready G4 page answers true at every quality, a ready Deflate
    // page at none.
    return page.compression == 4 || (page.compression == 7 && jpegQuality == kDefaultJpegQuality);
}

std::unique_ptr<TiffBytes> OpenTiffLayout(const QString& path, TiffLayout& layout,
                                          core::Result& status) {
    // Identifies one state of one file. A file renamed over the path normally brings another
    // inode, and a change in place shows in size or times; ctime also moves when a program sets
    // mtime back.
    struct Key {
        QString path;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{}, ctime{};
        bool operator==(const Key& o) const {
            return path == o.path && dev == o.dev && ino == o.ino && size == o.size &&
                   mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
                   ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
        }
    };
    // Holds a single entry: opening another file replaces it. `lock` guards all the other members.
    struct Cache {
        std::mutex lock;
        bool valid = false;
        Key key;
        TiffLayout layout;
        core::Result status;
    };
    static Cache cache;

    layout = TiffLayout();
    std::unique_ptr<TiffBytes> bytes = TiffBytes::OpenFile(path);
    if (!bytes) {
        status = core::Fail(core::FailKind::NotFound, "cannot read " + path);
        return bytes;
    }
    // Asks the open descriptor, not the path, so the key describes the very file that `bytes`
    // reads even if the path is replaced in between.
    struct stat st {};
    ::fstat(bytes->fd(), &st);
    const Key key{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    // Held during the walk as well, so a second thread asking for the same file waits and then
    // finds the finished chain.
    std::lock_guard<std::mutex> guard(cache.lock);
    if (cache.valid && cache.key == key) {
        // Only the chain is reused. The bytes returned are this call's own descriptor, which the
        // caller owns.
        layout = cache.layout;
        status = cache.status;
        return bytes;
    }
    // A failed walk is remembered too, with its status and the pages it reached, so a damaged file
    // is not walked again for each page.
    status = layout.Open(*bytes);
    cache.valid = true;
    cache.key = key;
    cache.layout = layout;
    cache.status = status;
    return bytes;
}

int CountTiffDirectories(const QString& path) {
    TiffLayout layout;
    core::Result status;
    std::unique_ptr<TiffBytes> bytes = OpenTiffLayout(path, layout, status);
    if (!bytes)
        return -1;
    // A damaged chain still counts the pages before the damage.
    return layout.pageCount() > 0 ? layout.pageCount() : (status ? 0 : -1);
}

// ---------------------------------------------------------------- writing

TiffRewriter::~TiffRewriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

core::Result TiffRewriter::Open(const QString& path) {
    // O_TRUNC empties an existing file at once, so `path` must not be a file that pages are still
    // to be copied from.
    fd_ =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        // Saved right away, because a later library call may change errno before WriteFailed turns
        // it into text.
        error_ = errno;
        return WriteFailed("cannot write " + path);
    }
    // Little-endian mark, the number 42 and a first-directory offset of 0. AddPage fills in that
    // offset, at byte 4, when it links the first page.
    const std::uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    pos_ = 0;
    if (!WriteAt(header, sizeof header, 0))
        return WriteFailed("cannot write " + path);
    pos_ = 8;
    nextPointerAt_ = 4;
    return {};
}

core::Result TiffRewriter::OpenForAppend(const QString& path, const TiffBytes& bytes,
                                         const TiffLayout& layout) {
    // The old directories stay as they are and AddPage writes only the classic little-endian form,
    // so the existing file must already have it.
    if (layout.bigEndian() || layout.bigTiff() || layout.pageCount() == 0)
        return core::Fail(core::FailKind::Unsupported, "cannot append in place to " + path);
    const std::uint64_t lastIfd = layout.directoryOffset(layout.pageCount() - 1);
    std::uint8_t count[2];
    if (!bytes.Read(lastIfd, count, sizeof count))
        return Corrupt("damaged page directory");
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return WriteFailed("cannot open for appending: " + path);
    }
    // A non-empty path is what arms UndoAppend; it is set only after the file could be opened, so
    // undoing a failed open does nothing.
    appendPath_ = path;
    appendFrom_ = bytes.size();
    // The link after the last directory's entries: at 1000 with 12 entries it is 1000 + 2 + 144 =
    // 1146. The first added page is linked in there, and UndoAppend writes zero to it.
    oldLastLinkAt_ = lastIfd + 2 + 12 * Get(count, 2, false);
    pos_ = appendFrom_;
    nextPointerAt_ = oldLastLinkAt_;
    pages_ = layout.pageCount();
    return {};
}

void TiffRewriter::UndoAppend() {
    if (appendPath_.isEmpty())
        return;
    // Finish has already given up the descriptor, so undoing after it needs the file opened again.
    if (fd_ < 0)
        fd_ = ::open(QFile::encodeName(appendPath_).constData(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    // The link goes first: should the cut then fail, the chain still ends
    // at the old last page and the bytes behind it are never read.
    const std::uint8_t end[4] = {};
    if (WriteAt(end, sizeof end, oldLastLinkAt_)) {
        const int cut = ::ftruncate(fd_, off_t(appendFrom_));
        (void)cut;
    }
    ::close(fd_);
    // Keeps the destructor from closing the descriptor a second time, and makes a later AddPage
    // fail instead of writing.
    fd_ = -1;
}

// Writes at an explicit position and leaves pos_ alone, so AddPage can go back to fill in an
// earlier link without losing its place at the end.
bool TiffRewriter::WriteAt(const void* data, std::size_t size, std::uint64_t at) {
    auto* src = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = ::pwrite(fd_, src, size, off_t(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write of nothing: the file cannot grow any further.
            error_ = put < 0 ? errno : ENOSPC;
            return false;
        }
        src += put;
        at += std::uint64_t(put);
        size -= std::size_t(put);
    }
    return true;
}

core::Result TiffRewriter::WriteFailed(const QString& what) const {
    // A failed read of the source sets no error_, and strerror(0) would then add a text that
    // speaks of success.
    if (error_ == 0)
        return core::Fail(core::FailKind::WriteFailed, what);
    return core::Fail(core::FailKind::WriteFailed,
                      what + ": " + QString::fromLocal8Bit(std::strerror(error_)));
}

// Copies to pos_ and advances it only when the whole range has arrived. The range must lie inside
// the source, as ReadPage has checked for page data.
bool TiffRewriter::CopyRange(const TiffBytes& source, std::uint64_t from, std::uint64_t size) {
    if (source.fd() < 0) {
        if (!WriteAt(source.memory() + from, std::size_t(size), pos_))
            return false;
        pos_ += size;
        return true;
    }
    // The kernel moves the bytes; where it cannot, we copy through a buffer.
    loff_t in = loff_t(from), out = loff_t(pos_);
    std::uint64_t left = size;
    while (left > 0) {
        // The call advances `in` and `out` itself and may move less than asked, so only `left` is
        // kept up here.
        ssize_t moved = ::copy_file_range(source.fd(), &in, fd_, &out, std::size_t(left), 0);
        if (moved < 0 && errno == EINTR)
            continue;
        // Not an error yet: a file system that does not support the call, for one, ends up here,
        // and the loop below copies what is left.
        if (moved <= 0)
            break;
        left -= std::uint64_t(moved);
    }
    if (left > 0) {
        std::vector<char> buf(std::size_t(std::min<std::uint64_t>(left, 1 << 20)));
        // Goes on behind what the kernel has already moved: of 5 MiB with 3 MiB moved, `done`
        // starts at 3 MiB and the 1 MiB buffer is used twice.
        std::uint64_t done = size - left;
        while (left > 0) {
            const std::size_t chunk = std::size_t(std::min<std::uint64_t>(left, buf.size()));
            if (!source.Read(from + done, buf.data(), chunk) ||
                !WriteAt(buf.data(), chunk, pos_ + done))
                return false;
            done += chunk;
            left -= chunk;
        }
    }
    pos_ += size;
    return true;
}

// `page` must have been read from `source`, since its offsets are positions in there. A failure
// before the link is written leaves the chain as it was; bytes already copied stay in the file
// without a reference.
core::Result TiffRewriter::AddPage(const TiffBytes& source, const TiffPageLayout& page) {
    if (fd_ < 0)
        return core::Fail(core::FailKind::WriteFailed, "no output file");
    // The data first, runs of adjacent strips in one move.
    std::vector<std::uint64_t> newOffsets(page.dataOffsets.size(), 0);
    std::size_t i = 0;
    while (i < page.dataOffsets.size()) {
        // Empty pieces keep offset 0 in newOffsets and end a run.
        if (page.dataSizes[i] == 0) {
            ++i;
            continue;
        }
        const std::uint64_t runStart = page.dataOffsets[i];
        std::uint64_t runEnd = runStart + page.dataSizes[i];
        std::size_t j = i + 1;
        // With offsets 100, 150, 300 and sizes 50, 20, 10, the first run is 100 to 170 and the
        // second starts at 300. Copied to 1000, the pieces land at 1000, 1050 and 1070.
        while (j < page.dataOffsets.size() && page.dataSizes[j] > 0 &&
               page.dataOffsets[j] == runEnd)
            runEnd += page.dataSizes[j++];
        const std::uint64_t base = pos_;
        if (!CopyRange(source, runStart, runEnd - runStart))
            return WriteFailed("page data cannot be copied");
        for (std::size_t k = i; k < j; ++k)
            if (page.dataSizes[k] > 0)
                newOffsets[k] = base + (page.dataOffsets[k] - runStart);
        i = j;
    }

    // Then the directory: entries sorted by tag, 64-bit numbers narrowed to
    // the classic format's 32 bits.
    std::vector<TiffEntry> entries;
    entries.reserve(page.entries.size() + 2);
    for (const TiffEntry& e : page.entries) {
        // The 64-bit integer types exist only in BigTIFF. Their values are halved to 4 bytes and
        // the type is changed to match (16 to 4, 17 to 9).
        if (e.type == 16 || e.type == 17) {
            TiffEntry narrow{e.tag, std::uint16_t(e.type == 16 ? 4 : 9), e.count, {}};
            narrow.value.resize(std::size_t(e.count) * 4);
            for (std::size_t k = 0; k < e.count; ++k) {
                const std::uint64_t v = ValueAt(e, k);
                if (e.type == 16 && v > 0xffffffffull)
                    return core::Fail(core::FailKind::Corrupt, "value does not fit a classic TIFF");
                Put(narrow.value, k * 4, v, 4);
            }
            entries.push_back(std::move(narrow));
        } else {
            entries.push_back(e);
        }
    }
    const std::size_t pieces = newOffsets.size();
    // Both arrays are written as 32-bit numbers even if the source had 16-bit ones, because the
    // new offsets may need the room.
    TiffEntry offsets{std::uint16_t(page.tiled ? 324 : 273), 4, pieces, {}};
    TiffEntry sizes{std::uint16_t(page.tiled ? 325 : 279), 4, pieces, {}};
    offsets.value.resize(pieces * 4);
    sizes.value.resize(pieces * 4);
    for (std::size_t k = 0; k < pieces; ++k) {
        if (newOffsets[k] > 0xffffffffull || page.dataSizes[k] > 0xffffffffull)
            return core::Fail(core::FailKind::WriteFailed, "document larger than 4 GB");
        Put(offsets.value, k * 4, newOffsets[k], 4);
        Put(sizes.value, k * 4, page.dataSizes[k], 4);
    }
    entries.push_back(std::move(offsets));
    entries.push_back(std::move(sizes));
    // TIFF wants entries in ascending tag order, and the two arrays were just added at the end.
    // The sort is stable so that, of entries with the same tag, the one found first in the source
    // stays in front.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    // Keeps the first of each tag; this works only on the sorted list, as std::unique compares
    // neighbours.
    entries.erase(
        std::unique(entries.begin(), entries.end(),
                    [](const TiffEntry& a, const TiffEntry& b) { return a.tag == b.tag; }),
        entries.end());

    // A directory has to start at an even offset: 1001 becomes 1002, 1000 stays.
    const std::uint64_t ifdAt = pos_ + (pos_ & 1);
    const std::size_t n = entries.size();
    // Count, 12 bytes per entry and the link to the next directory: 14 entries take 2 + 168 + 4 =
    // 174 bytes. The block starts zeroed, so the link says that no page follows.
    const std::size_t fixed = 2 + 12 * n + 4;
    std::vector<std::uint8_t> block(fixed, 0);
    Put(block, 0, n, 2);
    for (std::size_t k = 0; k < n; ++k) {
        const TiffEntry& e = entries[k];
        const std::size_t at = 2 + 12 * k;
        Put(block, at, e.tag, 2);
        Put(block, at + 2, e.type, 2);
        Put(block, at + 4, e.count, 4);
        // Short values go into the entry itself from its first byte; the rest of the field stays
        // zero.
        if (e.value.size() <= 4) {
            std::copy(e.value.begin(), e.value.end(), block.begin() + std::ptrdiff_t(at + 8));
        } else {
            // Since ifdAt is even, an even block size puts the value at an even file offset.
            if (block.size() & 1)
                block.push_back(0);
            // The value is appended to the block, so its present size is the value's distance from
            // the directory: 2000 + 174 = 2174 for the first one behind 14 entries.
            const std::uint64_t valueAt = ifdAt + block.size();
            if (valueAt > 0xffffffffull)
                return core::Fail(core::FailKind::WriteFailed, "document larger than 4 GB");
            Put(block, at + 8, valueAt, 4);
            block.insert(block.end(), e.value.begin(), e.value.end());
        }
    }
    if (ifdAt + block.size() > 0xffffffffull)
        return core::Fail(core::FailKind::WriteFailed, "document larger than 4 GB");
    std::vector<std::uint8_t> link(4, 0);
    Put(link, 0, ifdAt, 4);
    // The order of the two writes matters: || stops at a failed block, so the old chain never gets
    // a link to a directory that is not there.
    if (!WriteAt(block.data(), block.size(), ifdAt) || !WriteAt(link.data(), 4, nextPointerAt_))
        return WriteFailed("page directory cannot be written");
    // The next page is linked from this directory's own last field: at 2000 with 14 entries that
    // is 2000 + 2 + 168 = 2170.
    nextPointerAt_ = ifdAt + 2 + 12 * n;
    pos_ = ifdAt + block.size();
    ++pages_;
    return {};
}

core::Result TiffRewriter::Finish() {
    if (fd_ < 0)
        return core::Fail(core::FailKind::WriteFailed, "no output file");
    // fd_ is cleared before the close, so the destructor does not close the number again, whatever
    // close returns.
    const int fd = fd_;
    fd_ = -1;
    // Some file systems report a failed write only here, so the result counts.
    if (::close(fd) != 0) {
        error_ = errno;
        return WriteFailed("document cannot be written");
    }
    // The first-directory offset is still 0 in such a file. After OpenForAppend pages_ starts at
    // the old page count, so adding nothing is accepted there.
    if (pages_ == 0)
        return core::Fail(core::FailKind::BadArgument, "a TIFF needs at least one page");
    return {};
}

namespace {

// A one-page TIFF made in memory by `write`, read back as a page to add.
template <class Write> core::Result EncodeInMemory(Write write, EncodedPage& encoded) {
    // Declared outside the block because the TIFF handle writes into it until the handle is gone.
    MemoryStream stream;
    {
        // The `l` asks libtiff for little-endian output on any machine, so ReadPage has nothing to
        // swap and wide samples need no second encoding.
        TiffHandle tif = TiffHandle::OpenMemory(&stream, "wl");
        if (!tif)
            return core::Fail(core::FailKind::WriteFailed, "page encoder");
        core::Result status = write(tif.get());
        if (!status)
            return status;
        // Closing flushes what libtiff still holds into the stream. It also reports errors from
        // earlier calls, so the bytes are used only after it succeeds.
        if (!tif.Close())
            return core::Fail(core::FailKind::WriteFailed, "page encoding failed: " + tif.error());
    }
    encoded.bytes = TiffBytes::FromMemory(std::move(stream.data));
    TiffLayout layout;
    // The encoder's output goes through the same parser as a file's page, so AddPage needs no
    // separate case for it. The local layout can go, since `page` holds copies of what it needs.
    core::Result status = layout.Open(*encoded.bytes);
    if (status)
        status = layout.ReadPage(*encoded.bytes, 0, encoded.page);
    return status;
}

} // namespace

core::Result EncodePage(Pix* pix, TiffCodec codec, int jpegQuality, EncodedPage& encoded) {
    return EncodeInMemory(
        [&](TIFF* tif) { return WriteTiffDirectory(tif, pix, codec, jpegQuality); }, encoded);
}

core::Result EncodeG4Page(const std::vector<std::uint8_t>& g4, std::uint32_t width,
                          std::uint32_t height, int xDpi, int yDpi, EncodedPage& encoded) {
    return EncodeInMemory(
        [&](TIFF* tif) { return WriteG4Directory(tif, g4, width, height, xDpi, yDpi); }, encoded);
}

core::Result AddEncodedPage(TiffRewriter& out, Pix* pix, TiffCodec codec, int jpegQuality) {
    EncodedPage encoded;
    core::Result status = EncodePage(pix, codec, jpegQuality, encoded);
    // `encoded` owns the bytes that AddPage copies from and lives until it returns. When encoding
    // fails, `out` is not touched.
    return status ? out.AddPage(*encoded.bytes, encoded.page) : status;
}

} // namespace ll::imaging::detail
