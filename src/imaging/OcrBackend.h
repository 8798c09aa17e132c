#pragma once

#include <atomic>
#include <string>
#include <vector>

struct Pix;

// The few calls text recognition makes into Tesseract, behind plain data.
// Tesseract and what it pulls in (dozens of shared libraries) live in a
// module of their own, libledgerline-ocr.so, loaded on the first page that
// is read, so that a program that never recognises text never loads them.
// The module holds no copy of our libraries: only this interface crosses.
namespace ll::imaging {

// A word as the engine gives it, before we judge it.
struct OcrBackendWord {
    std::string text; // UTF-8, as recognised
    bool boxed = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool startsLine = false;
    float confidence = 0;
};

// One engine; serves one thread at a time.
class OcrBackend {
public:
    enum Purpose { kText = 0, kOrientation = 1 };

    virtual ~OcrBackend() = default;
    virtual std::vector<std::string> LoadedLanguages() = 0;
    virtual void SetImage(Pix* pix, int dpi) = 0;
    // Reads the image set; `cancel` is polled while it runs. False when the
    // engine recognised nothing.
    virtual bool Recognise(const std::atomic<bool>* cancel) = 0;
    // The words of the last Recognise in reading order.
    virtual std::vector<OcrBackendWord> Words() = 0;
    // How far the image set is turned clockwise, for a kOrientation engine.
    virtual bool DetectOrientation(int& degrees, float& confidence) = 0;
    virtual void Clear() = 0;
    // The engine's OpenMP regions started from the calling thread run on it
    // alone.
    virtual void NoOpenMpTeamsOnThisThread() = 0;
};

} // namespace ll::imaging

// The module's one entry point: an engine for the languages ("chi_sim+eng",
// or "osd" for kOrientation) from the data folder (null: the system's), or
// null when their data cannot be loaded. The caller owns the engine.
#define LL_OCR_BACKEND_FACTORY "ll_ocr_backend_create_v1"
extern "C" ll::imaging::OcrBackend* ll_ocr_backend_create_v1(const char* dataPath,
                                                             const char* languages, int purpose);
using LlOcrBackendFactory = ll::imaging::OcrBackend* (*)(const char*, const char*, int);
