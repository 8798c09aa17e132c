#pragma once

#include "core/Progress.h"
#include "core/Result.h"
#include "imaging/Image.h"
#include "imaging/OcrText.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// Text recognition of page images (Tesseract behind this header). An engine
// is heavy (its language data is loaded once) and serves one thread at a
// time; OcrEnginePool hands one to each thread that recognises a page.
namespace ll::imaging {

inline const QString kDefaultOcrLanguages = QStringLiteral("chi_sim+eng");

struct OcrSettings {
    // The folder holding the language data (*.traineddata); empty: the
    // system's.
    QString dataPath;
    // Languages joined by "+", e.g. "chi_sim+eng".
    QString languages = kDefaultOcrLanguages;
};

// What became of a page that was read: its text (no words for a blank page
// or a picture) and, when it gave no text or had to be turned first, why.
struct OcrPage {
    OcrPageText text;
    QString note;
};

class OcrEngine {
public:
    // Loads the languages; fails when their data cannot be found or loaded.
    static std::unique_ptr<OcrEngine> Create(const OcrSettings& settings, core::Result* failure);
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    const OcrSettings& settings() const { return settings_; }

    // Reads the words of the page with their boxes (in pixels of the page as
    // given, or of the turned page, see OcrPageText::rotation), lines and
    // confidence. A page the engine finds turned by a quarter or half turn
    // with confidence is turned and read again. A page without readable text
    // is no failure: it gives no words and a note. Fails only when cancelled
    // or when the engine cannot take the image.
    core::Result Recognise(const Image& page, OcrPage& result,
                           const std::atomic<bool>* cancel = nullptr);

private:
    struct Impl;
    explicit OcrEngine(std::unique_ptr<Impl> impl, OcrSettings settings);
    std::unique_ptr<Impl> impl_;
    OcrSettings settings_;
};

// Engines for the threads that recognise pages at the same time: a thread
// borrows an idle engine, or a new one is made, and gives it back after the
// page. Safe to use from several threads.
class OcrEnginePool {
public:
    explicit OcrEnginePool(OcrSettings settings);
    ~OcrEnginePool();
    OcrEnginePool(const OcrEnginePool&) = delete;
    OcrEnginePool& operator=(const OcrEnginePool&) = delete;

    const OcrSettings& settings() const { return settings_; }
    // Makes one engine now, so that missing language data is reported
    // before any work starts.
    core::Result Prepare();
    core::Result Recognise(const Image& page, OcrPage& result,
                           const std::atomic<bool>* cancel = nullptr);

private:
    OcrSettings settings_;
    std::mutex lock_;
    std::vector<std::unique_ptr<OcrEngine>> idle_;
};

// Identifies the stored data of page `page` (1-based) of a TIFF: a digest of
// its compressed data, size, depth and coding, so that a page that changed
// in any way gets another key. Empty when the page cannot be read.
QString StoredPageKey(const QString& tiffPath, int page);
// The keys of every page of a TIFF in page order, read in one pass over its
// directory chain (an empty key for a page that cannot be read); none when
// the file is not a readable TIFF.
std::vector<QString> StoredPageKeys(const QString& tiffPath);

struct OcrPagesOptions {
    OcrSettings settings;
    // Threads that recognise pages (0: one per core).
    int threads = 0;
    // Share of pages done; a cancel stops between pages and inside a page.
    core::Progress progress;
};

// Recognises pages first..last (1-based) of an image file on every core;
// `pages` receives them in page order, each with its StoredPageKey. Fails
// when the file or a page cannot be read, the engine cannot be started, or
// on a cancel.
core::Result RecognisePages(const QString& source, int first, int last, std::vector<OcrPage>& pages,
                            const OcrPagesOptions& options = {});

} // namespace ll::imaging
