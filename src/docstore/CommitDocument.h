#pragma once

#include "core/BatchContext.h"
#include "core/Progress.h"
#include "core/Result.h"
#include "docstore/DocumentExport.h"
#include "imaging/Ocr.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Exporting a whole batch: the options the export wizard collects (kept in
// the "Commit" section of data.ini), the run over the batch's documents and
// the batch deletion that may follow it.
namespace ll::docstore {

inline const QString kCommitSection = QStringLiteral("Commit");
inline const QString kCommitRunningText = QStringLiteral("导出文档包...");
inline const QString kCommitErrorText = QStringLiteral("导出文档包出错! Error-");
inline const QString kCommitMismatchText =
    QStringLiteral("导出时遇到错误，请退出向导后重新运行导出向导!");
inline const QString kCommitMismatchCaption = QStringLiteral("提醒");
// Per page without sub-folders only the first page of each document leaves
// the batch; deleting the batch then would lose every other page.
inline const QString kCommitOcrFailedText =
    QStringLiteral("无法启动文字识别，请检查识别语言的数据是否已安装!");
// The run page's status while pages are recognised: the document and the
// pages done of its pages.
QString CommitRecognisingText(const QString& document, int done, int pages);
// A document that could not be exported: its name, the cause, and the
// documents after it that the stopped run left out.
QString CommitDocumentFailedText(const QString& document, const QString& cause,
                                 const QStringList& notExported);
inline const QString kCommitKeepBatchText =
    QStringLiteral("按页保存且不创建子文件夹时，每个文档只导出了第一页，因此不能删除文档包!");

// The export choices as the wizard passes them.
struct CommitOptions {
    std::int16_t SaveFileType = 0;      // 0 TIF, 1 JPG, 2 PDF
    std::int16_t SaveType = 0;          // 0 each page one file, 1 one multi-page file
    std::int16_t CompressionType = 0;   // 0 compress, 1 none
    std::int16_t CompressionRatios = 0; // 0, 1, 2
    std::int16_t ReNameType = 0;        // 0 system naming, 1 user-defined format
    QString ReNameFormat;               // the system variant or the user's format
    std::int16_t SubFolderType = 0;     // 1: one folder per document
    QString SavePath;                   // the target folder, trailing "/" or empty
    bool IsDeleteBatch = false;
    bool IsCreateBatchName = false;
    // PDF only: recognise the pages' text and lay it invisibly over them.
    bool OcrPdf = false;
    // The recognition languages and the folder of their data (empty: the
    // system's); read from data.ini, never written by the wizard.
    QString OcrLanguages = imaging::kDefaultOcrLanguages;
    QString OcrDataPath;

    bool IsPageFile() const { return SaveType == 0; }
    // How each document is written.
    ExportFormat Format() const;
    // True when the options export only the first page of each document.
    bool WritesFirstPageOnly() const { return IsPageFile() && SubFolderType != 1; }
};

// The options stored in data.ini (missing values written back as defaults).
CommitOptions ReadCommitOptions();

// Stores the options in the wizard's order, OcrPdf last. False when a write
// failed.
bool WriteCommitOptions(const CommitOptions& options);

// SavePath, followed by the batch name and "/" with IsCreateBatchName;
// empty while SavePath is empty (never the file-system root).
QString CommitTargetRoot(const CommitOptions& options, const QString& batchName);

inline const QString kCommitNoFolderText = QStringLiteral("请选择导出文档包的存放文件夹!");
inline const QString kCommitFolderInBatchesText =
    QStringLiteral("导出文档包的存放文件夹不能是文档包目录或在其中!");
inline const QString kCommitDeleteRefusedText =
    QStringLiteral("按页保存且不创建子文件夹时，每个文档只导出第一页，因此不能同时选择删除文档包!");

// The folder choices checked before an export of the batch: a target
// folder is chosen, it lies outside the batches, and the batch is not to be
// deleted when only each document's first page would leave it. Empty text
// when they pass, else the operator's message.
QString CheckCommitFolder(const core::BatchContext& batch, const CommitOptions& options);

// The files of the export that exist already (they would be overwritten).
QStringList ExistingExportFiles(const core::BatchContext& batch, const CommitOptions& options,
                                const QStringList& aryDocs, const QStringList& NewDocumentNames);

// Exports the documents in order, each under the new name at its position,
// into sSaveRootPath, reporting "导出文档包..." and the share of pages done.
// Stops at the first document that cannot be exported (the failure's
// message is CommitDocumentFailedText: the document, the cause it logged,
// the documents left out) or at a cancel between pages; the
// documents exported before stay, a document cut short leaves no file. Fails
// with kCommitMismatchText (caption kCommitMismatchCaption) when the name
// lists differ in length. The options' IsDeleteBatch, ReNameType,
// ReNameFormat and SavePath are not used by the run. With OcrPdf, PDF pages
// get their recognised text in OcrLanguages (pages whose stored text still
// fits are not read again; the texts read are stored with the documents),
// reporting CommitRecognisingText per page; fails with kCommitOcrFailedText
// when the engine cannot start.
core::Result CommitDocument(const core::BatchContext& batch, const QStringList& aryDocs,
                            const CommitOptions& options, const QString& sSaveRootPath,
                            const QStringList& NewDocumentNames,
                            const core::Progress& progress = {});

struct CommitResult {
    bool IsCommitSuccess = false;
    bool BatchDeleted = false;
    QString Message; // why the batch was kept although deletion was asked for
    // The run's failure, or the batch deletion's, for the operator.
    core::Result Failure;
};

// Whether ExportOpenBatch deletes the batch itself (a window that shows the
// batch deletes it on its own thread afterwards).
enum class BatchDeletion { WithExport, ByCaller };

// The whole export of the batch with the options: composes the target
// root, runs CommitDocument and, only when every document was written and
// IsDeleteBatch is set, deletes the batch — never when the options exported
// only the first page of each document. Settings are written after success
// when `saveSettings`.
CommitResult ExportOpenBatch(const core::BatchContext& batch, const CommitOptions& options,
                             const QStringList& aryDocs, const QStringList& NewDocumentNames,
                             const core::Progress& progress = {}, bool saveSettings = true,
                             BatchDeletion deletion = BatchDeletion::WithExport);

} // namespace ll::docstore
