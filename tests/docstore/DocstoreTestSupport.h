#pragma once

#include "core/Log.h"
#include "core/TestSupport.h"
#include "docstore/CommitDocument.h"
#include "docstore/Document.h"

#include <QFile>
#include <QStringList>
#include <initializer_list>

namespace ll::test {

inline QString ReadLog() {
    QFile file(core::DailyLogPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline docstore::PagePtr MakePage(const QString& no, bool blank = false,
                                  const QString& barcode = {}, const QString& remark = {}) {
    auto page = std::make_shared<docstore::Page>();
    page->PageNo = no;
    page->IsBlankPage = blank;
    page->BarcodeValue = barcode;
    page->RemarkValue = remark;
    return page;
}

// A document whose pages are appended with the numbers 1..count.
inline docstore::Document NumberedDocument(int count, const QString& id = "DOC") {
    docstore::Document doc;
    doc.DocumentID = id;
    for (int i = 1; i <= count; ++i)
        doc.AddPage(MakePage(QString::number(i)));
    return doc;
}

inline QStringList PageNumbers(const docstore::Document& doc) {
    QStringList numbers;
    for (const auto& page : doc.Pages())
        numbers << page->PageNo;
    return numbers;
}

// Export options for one file of `type` per document in the root, compressed,
// no sub-folders; with `recognise`, PDF pages get their text in its languages.
inline docstore::CommitOptions FileOptions(std::int16_t type,
                                           const imaging::OcrSettings* recognise = nullptr) {
    docstore::CommitOptions options;
    options.SaveFileType = type;
    options.SaveType = 1;
    if (recognise) {
        options.OcrPdf = true;
        options.OcrLanguages = recognise->languages;
        options.OcrDataPath = recognise->dataPath;
    }
    return options;
}

} // namespace ll::test
