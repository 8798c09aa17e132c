#include "imaging/Ocr.h"

#include "core/AppGlobals.h"
#include "core/Log.h"
#include "core/OrderedWork.h"
#include "imaging/ImageFile.h"
#include "imaging/OcrBackend.h"
#include "imaging/PixOps.h"
#include "imaging/TiffDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <string>

namespace ll::imaging {

namespace {

using ApiPtr = std::unique_ptr<OcrBackend>;

// Below this mean word confidence a page's text is more noise than words
// (a picture, or a page lying on its side that could not be turned).
constexpr int kMinMeanConfidence = 40;
// The engine's own measure for a page's orientation; about 2 and below is a
// guess.
constexpr float kMinOrientationConfidence = 5.0f;
// A turned page is kept turned unless reading it as it lies gives a mean
// word confidence better by more than this (the engine reads lines on their
// side too, so both readings may look good).
constexpr int kTurnMargin = 5;

// Where the recognition module is looked for: beside the program (the build
// tree) and in <prefix>/lib/ledgerline for a program in <prefix>/bin.
// LEDGERLINE_OCR_MODULE names the file instead (tests).
constexpr char kModuleName[] = "libledgerline-ocr.so";

struct OcrModule {
    LlOcrBackendFactory create = nullptr;
    QString failure;
};

OcrModule LoadModule() {
    OcrModule module;
    QStringList candidates;
    if (const QByteArray chosen = qgetenv("LEDGERLINE_OCR_MODULE"); !chosen.isEmpty()) {
        candidates << QFile::decodeName(chosen);
    } else {
        const QString bin = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QString dir = QFileInfo(bin).absolutePath();
        candidates << dir + "/" + kModuleName << dir + "/../lib/ledgerline/" + kModuleName;
    }
    QStringList reasons;
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path)) {
            reasons << path + ": no such file";
            continue;
        }
        // Never closed: engines made from it live until the end.
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            reasons << QString::fromLocal8Bit(why ? why : "cannot be loaded");
            continue;
        }
        module.create =
            reinterpret_cast<LlOcrBackendFactory>(dlsym(handle, LL_OCR_BACKEND_FACTORY));
        if (module.create)
            return module;
        reasons << path + ": not the recognition module of this version";
    }
    module.failure = QStringLiteral("text recognition is not available: its module %1 cannot be "
                                    "loaded (%2)")
                         .arg(QString::fromLatin1(kModuleName), reasons.join(QStringLiteral("; ")));
    core::WriteLog("Ocr-Load-" + module.failure, core::AppTitle);
    return module;
}

// Loaded once, on the first engine any thread makes.
const OcrModule& Module() {
    static const OcrModule module = LoadModule();
    return module;
}

// Starts an engine with our settings; null when its data cannot be loaded.
ApiPtr StartApi(const QString& dataPath, const QString& languages, OcrBackend::Purpose purpose) {
    if (!Module().create)
        return nullptr;
    const QByteArray path = QFile::encodeName(dataPath);
    const QByteArray langs = languages.toLatin1();
    return ApiPtr(Module().create(dataPath.isEmpty() ? nullptr : path.constData(),
                                  langs.constData(), purpose));
}

struct PageRead {
    std::vector<OcrWord> words;
    int meanConfidence = 0;
};

// Recognises what SetImage gave the engine.
bool ReadWords(OcrBackend& api, const std::atomic<bool>* cancel, PageRead& read) {
    const bool recognised = api.Recognise(cancel);
    if (cancel && cancel->load())
        return false;
    read = {};
    if (!recognised)
        return true; // nothing recognised: the page stays without text
    int line = -1;
    long confidenceSum = 0;
    for (const OcrBackendWord& found : api.Words()) {
        if (line < 0 || found.startsLine)
            ++line;
        const QString word = QString::fromStdString(found.text).trimmed();
        const int l = found.left, t = found.top, r = found.right, b = found.bottom;
        if (word.isEmpty() || !found.boxed || r <= l || b <= t)
            continue;
        OcrWord w;
        w.text = word;
        w.box = QRect(l, t, r - l, b - t);
        w.line = line;
        w.confidence = std::clamp(int(std::lround(found.confidence)), 0, 100);
        confidenceSum += w.confidence;
        read.words.push_back(std::move(w));
    }
    if (!read.words.empty())
        read.meanConfidence = int(confidenceSum / long(read.words.size()));
    return true;
}

int DpiFor(Pix* pix) {
    const int dpi = pixGetXRes(pix);
    return dpi >= 50 && dpi <= 2400 ? dpi : 300;
}

bool ValidLanguages(const QString& languages) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]+(\\+[A-Za-z0-9_]+)*$"));
    return pattern.match(languages).hasMatch();
}

} // namespace

struct OcrEngine::Impl {
    ApiPtr api;
    ApiPtr osd;
    bool osdTried = false;

    // The orientation engine, made on first need; null when its data is
    // missing.
    OcrBackend* Osd(const QString& dataPath) {
        if (!osdTried) {
            osdTried = true;
            osd = StartApi(dataPath, QStringLiteral("osd"), OcrBackend::kOrientation);
            if (!osd)
                core::WriteLog("Ocr-Recognise-the orientation data (osd) cannot be loaded; "
                               "pages are read as they lie",
                               core::AppTitle);
        }
        return osd.get();
    }
};

OcrEngine::OcrEngine(std::unique_ptr<Impl> impl, OcrSettings settings)
    : impl_(std::move(impl)), settings_(std::move(settings)) {}

OcrEngine::~OcrEngine() = default;

std::unique_ptr<OcrEngine> OcrEngine::Create(const OcrSettings& settings, core::Result* failure) {
    auto fail = [failure](const QString& detail) {
        if (failure)
            *failure = core::Result::Fail({}, detail);
        return nullptr;
    };
    if (!ValidLanguages(settings.languages))
        return fail("not a list of recognition languages: " + settings.languages);
    if (!Module().create)
        return fail(Module().failure);
    auto impl = std::make_unique<Impl>();
    impl->api = StartApi(settings.dataPath, settings.languages, OcrBackend::kText);
    const QString where =
        settings.dataPath.isEmpty() ? QStringLiteral("the system's folder") : settings.dataPath;
    if (!impl->api)
        return fail("the recognition data for " + settings.languages + " cannot be loaded from " +
                    where);
    // A language whose data is missing is skipped by the engine: refuse it.
    const std::vector<std::string> loaded = impl->api->LoadedLanguages();
    for (const QString& language : settings.languages.split(u'+')) {
        if (std::find(loaded.begin(), loaded.end(), language.toStdString()) == loaded.end())
            return fail("the recognition data for " + language + " cannot be loaded from " + where);
    }
    if (failure)
        *failure = core::Result::Ok();
    return std::unique_ptr<OcrEngine>(new OcrEngine(std::move(impl), settings));
}

core::Result OcrEngine::Recognise(const Image& page, OcrPage& result,
                                  const std::atomic<bool>* cancel) {
    result = {};
    result.text.languages = settings_.languages;
    if (page.IsEmpty())
        return core::Result::Fail({}, QStringLiteral("no image to recognise"));
    pixops::QuietLeptonica();
    impl_->api->NoOpenMpTeamsOnThisThread();
    Pix* pix = page.pix();
    const int dpi = DpiFor(pix);
    OcrBackend& api = *impl_->api;
    const auto cancelled = [] { return core::Result::Fail({}, core::kCancelledDetail); };

    // A page lying on its side or upside down is turned first when the
    // engine is sure how it lies.
    int rotation = 0;
    float orientationConfidence = 0;
    if (OcrBackend* osd = impl_->Osd(settings_.dataPath)) {
        osd->SetImage(pix, dpi);
        int degrees = 0;
        // The engine gives how far the page is turned clockwise; turning it
        // on by the rest of a full turn sets it upright.
        if (osd->DetectOrientation(degrees, orientationConfidence) && degrees % 360 != 0 &&
            orientationConfidence >= kMinOrientationConfidence)
            rotation = (360 - degrees % 360) % 360;
        osd->Clear();
    }
    PixPtr turned;
    if (rotation)
        turned.reset(pixRotateOrth(pix, rotation / 90));
    if (!turned)
        rotation = 0;

    PageRead read;
    api.SetImage(rotation ? turned.get() : pix, dpi);
    if (!ReadWords(api, cancel, read))
        return cancelled();
    if (rotation) {
        // The orientation measure is modest on pages with few lines: read
        // the page as it lies too, and keep the turn unless that reads
        // clearly better.
        PageRead asItLies;
        api.SetImage(pix, dpi);
        if (!ReadWords(api, cancel, asItLies))
            return cancelled();
        if (asItLies.meanConfidence > read.meanConfidence + kTurnMargin) {
            read = std::move(asItLies);
            rotation = 0;
        }
    }
    if (rotation)
        result.note = QString("the page lies turned; read after turning it by %1 degrees "
                              "(orientation confidence %2)")
                          .arg(rotation)
                          .arg(double(orientationConfidence), 0, 'f', 1);
    api.Clear();

    Pix* used = rotation ? turned.get() : pix;
    result.text.rotation = rotation;
    result.text.width = int(pixGetWidth(used));
    result.text.height = int(pixGetHeight(used));
    if (read.words.empty()) {
        result.note = QStringLiteral("no text found (a blank page or a picture)");
    } else if (read.meanConfidence < kMinMeanConfidence) {
        result.note = QString("no text kept: the words are too uncertain (mean confidence %1; a "
                              "picture, or a page turned in a way the engine could not tell)")
                          .arg(read.meanConfidence);
        result.text.rotation = 0;
        result.text.width = int(pixGetWidth(pix));
        result.text.height = int(pixGetHeight(pix));
    } else {
        result.text.words = std::move(read.words);
    }
    return core::Result::Ok();
}

OcrEnginePool::OcrEnginePool(OcrSettings settings) : settings_(std::move(settings)) {}

OcrEnginePool::~OcrEnginePool() = default;

core::Result OcrEnginePool::Prepare() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!idle_.empty())
            return core::Result::Ok();
    }
    core::Result failure;
    std::unique_ptr<OcrEngine> engine = OcrEngine::Create(settings_, &failure);
    if (!engine)
        return failure;
    std::lock_guard<std::mutex> hold(lock_);
    idle_.push_back(std::move(engine));
    return core::Result::Ok();
}

core::Result OcrEnginePool::Recognise(const Image& page, OcrPage& result,
                                      const std::atomic<bool>* cancel) {
    std::unique_ptr<OcrEngine> engine;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!idle_.empty()) {
            engine = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!engine) {
        core::Result failure;
        engine = OcrEngine::Create(settings_, &failure);
        if (!engine)
            return failure;
    }
    core::Result done = engine->Recognise(page, result, cancel);
    std::lock_guard<std::mutex> hold(lock_);
    idle_.push_back(std::move(engine));
    return done;
}

QString StoredPageKey(const QString& tiffPath, int page) {
    const std::shared_ptr<const TiffDocument> document = TiffDocument::Open(tiffPath);
    return document ? document->PageKey(page) : QString();
}

std::vector<QString> StoredPageKeys(const QString& tiffPath) {
    const std::shared_ptr<const TiffDocument> document = TiffDocument::Open(tiffPath);
    std::vector<QString> keys;
    if (!document)
        return keys;
    keys.reserve(std::size_t(document->pageCount()));
    for (int page = 1; page <= document->pageCount(); ++page)
        keys.push_back(document->PageKey(page));
    return keys;
}

core::Result RecognisePages(const QString& source, int first, int last, std::vector<OcrPage>& pages,
                            const OcrPagesOptions& options) {
    pages.clear();
    if (first < 1 || last < first)
        return core::Result::Fail({}, QString("no pages %1 to %2").arg(first).arg(last));
    OcrEnginePool pool(options.settings);
    if (core::Result ready = pool.Prepare(); !ready)
        return ready;
    struct Made {
        core::Result result;
        OcrPage page;
    };
    // A TIFF is opened once for all its pages and their keys.
    const std::shared_ptr<const TiffDocument> document = TiffDocument::Open(source);
    const bool tiff = document && document->isTiff();
    auto make = [&](int i) {
        Made made;
        const core::Expected<Image> image =
            tiff ? document->ReadPage(first + i) : ReadPage(source, first + i);
        if (!image) {
            made.result =
                core::Fail(image.kind(),
                           QString("page %1 of %2: %3").arg(first + i).arg(source, image.text()));
            return made;
        }
        made.result = pool.Recognise(*image, made.page, options.progress.cancel);
        if (made.result && tiff)
            made.page.text.imageKey = document->PageKey(first + i);
        return made;
    };
    core::Result failure;
    auto take = [&](int, Made& made) {
        if (!made.result) {
            failure = made.result;
            return false;
        }
        pages.push_back(std::move(made.page));
        return true;
    };
    const int count = last - first + 1;
    const int threads = options.threads > 0 ? options.threads : core::WorkThreads();
    const int done = core::RunOrdered(count, threads, make, take, options.progress);
    if (failure.ok() && done < count)
        failure = core::Result::Fail({}, core::kCancelledDetail);
    if (!failure.ok())
        pages.clear();
    return failure;
}

} // namespace ll::imaging
