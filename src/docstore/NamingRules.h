#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// How exported documents are named: the batch's own names, the batch name as
// prefix, or an operator's format such as "[合同][YYYY][MM][DD][####]".
namespace ll::docstore {

inline const QString kSystemNameOriginal = QStringLiteral("原文档名");
inline const QString kSystemNameBatchPrefix = QStringLiteral("文档包名_原文档名");

inline const QString kFormatEmptyText =
    QStringLiteral("选择[用户定义命名方式]时，命名格式不能为空!");
inline const QString kFormatNeedsCounterText = QStringLiteral(
    "选择［用户定义命名方式］时，当文档数大于1时，系统为了防止文档重名，因此一定需要流水号!");
inline const QString kDuplicateNameText =
    QStringLiteral("命名格式出错![系统根据用户定义的命名格式生成文档名时,出现相同文档名。]");
// A format that yields no name for some document (no bracket pair), or a name
// that cannot be a file name (see IsUsableNewDocumentName).
inline const QString kUnusableNameText =
    QStringLiteral("命名格式出错![系统根据用户定义的命名格式生成的文档名不能作为文件名。]");

// The clock the date pieces read; read afresh for every piece.
using NamingClock = std::function<QDateTime()>;
QDateTime SystemClock();

enum class ReNameType { System = 0, UserDefined = 1 };

// The format piece that stands for a document's first barcode value.
inline const QString kBarcodeNameToken = QStringLiteral("条码");

// What "[条码]" gives each document: the value of its first barcode, made
// safe for a file name (SafeNameFromBarcode), or `fallback` for a document
// without one. Names that come out alike are told apart by the unique-name
// rule: the second "<name>_2", the third "<name>_3", and so on.
struct BarcodeNaming {
    std::function<QString(const QString& document)> firstBarcode;
    QString fallback;
};

// New names for a user-defined format, one per document in order; nothing
// when the trimmed format is empty or holds no bracket pair (the caller then
// keeps its previous names). Text before the first "[" is dropped; every
// bracketed piece is a counter (# to #####), date and time tokens (YYYY, MM,
// DD, hh, mm, ss, alone or run together as in YYYYMMDD), or copied as it
// stands; "[条码]" is the document's barcode (see BarcodeNaming).
std::optional<QStringList>
MakeNewDocumentNamesForUserDefinition(const QString& format, const QStringList& aryDocs,
                                      const NamingClock& clock, const BarcodeNaming& barcodes = {});

// System naming: "<batch>_<document>" for kSystemNameBatchPrefix, otherwise
// the document names themselves.
QStringList MakeNewDocumentNamesForSystem(const QString& variant, const QStringList& aryDocs,
                                          const QString& batchName);

struct NamingCheck {
    bool Passed = false;
    QString Error;                // the page's error label text when not passed
    QStringList NewDocumentNames; // the names built (also on a failed check)
};

// The naming page's check: the format rules, then the names, then no two
// alike. `previousNames` stands for the names a format without brackets
// leaves in place. A format with "[条码]" needs no counter: its names are
// made unique.
NamingCheck CheckNaming(ReNameType type, const QString& formatOrVariant, const QStringList& aryDocs,
                        const QString& batchName, const NamingClock& clock,
                        const QStringList& previousNames = {}, const BarcodeNaming& barcodes = {});

} // namespace ll::docstore
