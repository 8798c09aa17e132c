// The Tesseract side of text recognition, built as libledgerline-ocr.so and
// loaded on first use (see imaging/OcrBackend.h). Plain calls only: what we
// make of the words is decided in imaging/Ocr.cpp.
#include "imaging/OcrBackend.h"

#include <memory>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

// From the OpenMP runtime Tesseract is linked with; weak, so that a build of
// Tesseract without OpenMP loads too.
extern "C" void omp_set_max_active_levels(int) __attribute__((weak));

namespace {

using ll::imaging::OcrBackend;
using ll::imaging::OcrBackendWord;

// End() frees the engine's data before the object itself goes; unique_ptr never calls this for a
// null pointer.
struct ApiDeleter {
    void operator()(tesseract::TessBaseAPI* api) const noexcept {
        api->End();
        delete api;
    }
};
using ApiPtr = std::unique_ptr<tesseract::TessBaseAPI, ApiDeleter>;

// GetUTF8Text hands over an array made with new[], so plain delete would not match it.
struct TextDeleter {
    void operator()(char* text) const noexcept { delete[] text; }
};

// Tesseract calls this while it works, handing back the pointer stored in cancel_this; with a null
// flag the run cannot be cancelled. Relaxed order is enough, as the flag announces no other data.
bool CancelRequested(void* flag, int) {
    return flag && static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
}

class TesseractBackend final : public OcrBackend {
public:
    explicit TesseractBackend(ApiPtr api) : api_(std::move(api)) {}

    std::vector<std::string> LoadedLanguages() override {
        std::vector<std::string> loaded;
        api_->GetLoadedLanguagesAsVector(&loaded);
        return loaded;
    }

    void SetImage(Pix* pix, int dpi) override {
        api_->SetImage(pix);
        // The resolution belongs to the image just set, so this has to follow SetImage.
        api_->SetSourceResolution(dpi);
    }

    bool Recognise(const std::atomic<bool>* cancel) override {
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = &CancelRequested;
        // cancel_this is a plain void pointer; CancelRequested puts the const back and only reads
        // the flag.
        monitor.cancel_this = const_cast<std::atomic<bool>*>(cancel);
        return api_->Recognize(&monitor) == 0;
    }

    std::vector<OcrBackendWord> Words() override {
        std::vector<OcrBackendWord> words;
        // Null when nothing has been recognised, which gives an empty list.
        std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
        if (!it)
            return words;
        do {
            // In a do-while loop, continue goes to the condition, so Next still steps past the
            // empty word.
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            OcrBackendWord w;
            w.startsLine = it->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
            std::unique_ptr<char, TextDeleter> text(it->GetUTF8Text(tesseract::RIL_WORD));
            if (text)
                w.text = text.get();
            w.boxed = it->BoundingBox(tesseract::RIL_WORD, &w.left, &w.top, &w.right, &w.bottom);
            w.confidence = it->Confidence(tesseract::RIL_WORD);
            words.push_back(std::move(w));
        } while (it->Next(tesseract::RIL_WORD));
        return words;
    }

    bool DetectOrientation(int& degrees, float& confidence) override {
        float scriptConfidence = 0;
        const char* script = nullptr;
        // The script and its confidence are filled in because the call wants somewhere to put
        // them; they are dropped here.
        return api_->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    }

    void Clear() override { api_->Clear(); }

    void NoOpenMpTeamsOnThisThread() override {
        // The weak symbol's address is null when no OpenMP runtime is loaded. With 0 active levels
        // a parallel region runs on the calling thread alone.
        if (omp_set_max_active_levels)
            omp_set_max_active_levels(0);
    }

private:
    ApiPtr api_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) ll::imaging::OcrBackend*
ll_ocr_backend_create_v1(const char* dataPath, const char* languages, int purpose) {
    // The engine's chatter goes nowhere: failures are reported by what Init
    // returns and logged by the caller.
    const std::vector<std::string> names = {"debug_file"};
    const std::vector<std::string> values = {"/dev/null"};
    const bool orientation = purpose == OcrBackend::kOrientation;
    ApiPtr api(new tesseract::TessBaseAPI());
    // Orientation detection needs the legacy engine, text uses the LSTM one; a purpose other than
    // kOrientation is taken as text. Init returns 0 on success; otherwise ApiPtr frees the engine
    // on the way out.
    if (api->Init(dataPath, languages,
                  orientation ? tesseract::OEM_TESSERACT_ONLY : tesseract::OEM_LSTM_ONLY, nullptr,
                  0, &names, &values, false) != 0)
        return nullptr;
    api->SetPageSegMode(orientation ? tesseract::PSM_OSD_ONLY : tesseract::PSM_AUTO);
    return new TesseractBackend(std::move(api));
}
