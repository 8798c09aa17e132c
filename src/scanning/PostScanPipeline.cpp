#include "scanning/PostScanPipeline.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Hooks.h"
#include "core/Log.h"
#include "docstore/DocumentOps.h"
#include "docstore/DocumentSplitMerge.h"
#include "imaging/ImageProcess.h"
#include "imaging/PageSplitMerge.h"
#include "imaging/TiffFile.h"

#include <QFile>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

namespace ll::scanning {

namespace {

void DeleteFolderIfThere(const QString& folder) {
    if (core::FolderExist(folder))
        static_cast<void>(core::FolderDelete(folder));
}

const QString kPreprocessCaption = QStringLiteral("扫描预处理");
const QString kSplitFormCaption = QStringLiteral("扫描预处理-文档分割");

bool RenameOver(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString DocumentNameOf(const QString& path) {
    return core::FileBaseName(path).value_or(QString());
}

void Report(const SplitProgress& progress, int percent, const QString& text) {
    if (progress)
        progress(percent, text);
    core::LetEventsRun();
}

bool SplitDocumentFile(const QString& imagePath, int iSplitType, int iPageSplitNum,
                       bool bBarcodeReName, bool bRemoveBarcodePage, QStringList* newDocuments,
                       const SplitProgress& progress) {
    if (iSplitType < 0 || iSplitType > 2)
        return false;
    Report(progress, 70, QStringLiteral("分析图像文档..."));
    const std::optional<docstore::Document> record =
        docstore::CreateDocumentForImage(imagePath, true, iSplitType == 0, iSplitType == 2);

    static const QString runTexts[] = {QStringLiteral("使用空白页分割图像文档..."),
                                       QStringLiteral("使用固定页分割图像文档..."),
                                       QStringLiteral("使用条形码分割图像文档...")};
    Report(progress, 80, runTexts[iSplitType]);
    std::optional<docstore::DocumentList> docs;
    if (record) {
        switch (iSplitType) {
        case 0:
            docs = docstore::SplitDocumentForBlankPage(&*record, true);
            break;
        case 1:
            docs = docstore::SplitDocumentForPageNums(&*record, std::int16_t(iPageSplitNum));
            break;
        default:
            docs =
                docstore::SplitDocumentForBarcodePage(&*record, bRemoveBarcodePage, bBarcodeReName);
            break;
        }
    }
    if (!docs || docs->empty()) {
        Report(progress, 80, QStringLiteral("分割文档失败!"));
        return false;
    }
    Report(progress, 100, QStringLiteral("保存分割后的图像文档..."));
    // All or nothing: a half-written split next to a kept source would
    // duplicate pages in the batch.
    if (!docstore::WriteSplitDocuments(imagePath, *docs)) {
        Report(progress, 100, QStringLiteral("分割文档失败!"));
        return false;
    }
    Report(progress, 100, QStringLiteral("分割文档成功!"));
    if (newDocuments) {
        newDocuments->clear();
        for (const docstore::Document& doc : *docs)
            *newDocuments << doc.DocumentID;
    }
    return true;
}

} // namespace

bool RunSplitDoc(const QString& imagePath, int iSplitType, int iPageSplitNum, bool bBarcodeReName,
                 bool bRemoveBarcodePage, QStringList* newDocuments,
                 const SplitProgress& progress) {
    try {
        if (!SplitDocumentFile(imagePath, iSplitType, iPageSplitNum, bBarcodeReName,
                               bRemoveBarcodePage, newDocuments, progress))
            return false;
        core::FileDelete(imagePath);
        core::FileDelete(imagePath + QStringLiteral(".db"));
        core::FileDelete(imagePath + QStringLiteral(".db") + QStringLiteral("bak"));
        return true;
    } catch (const std::exception& e) {
        core::ShowMessage(QStringLiteral("frmSplitDocForScan RunSplitDoc-Error-") +
                              QString::fromLocal8Bit(e.what()),
                          kSplitFormCaption, core::MessageIcon::Critical);
        return false;
    }
}

QStringList ImagesProcess(const QString& imageFullPath, const ScanImageProcessSetting* profile) {
    QStringList documents{DocumentNameOf(imageFullPath)};
    if (!profile)
        return documents;
    try {
        if (profile->ImageProcess_AutoSplitPage_Used) {
            const QString pieces = imageFullPath + QStringLiteral("Split");
            if (imaging::SplitImageProcess(imageFullPath, pieces,
                                           profile->ImageProcess_AutoSplitPage_Direction,
                                           profile->ImageProcess_AutoSplitPage_Num) &&
                core::FileExist(pieces)) {
                // A rename, so the document is never missing or half copied.
                if (!RenameOver(pieces, imageFullPath)) {
                    core::FileDelete(pieces);
                    throw std::runtime_error(
                        ("cannot replace " + imageFullPath + " by its cut pages").toStdString());
                }
            }
        }
        if (profile->ImageProcess_AutoMergePage_Used && imaging::TiffPageCount(imageFullPath) > 1) {
            if (profile->ImageProcess_AutoMergePage_Type == 0) {
                if (!imaging::MergeFaceBackToUpDownPage(imageFullPath))
                    core::ShowMessage(QStringLiteral("正反面上下合并页失败！"), kPreprocessCaption,
                                      core::MessageIcon::Critical);
            } else if (!imaging::MergeFaceBackPage(imageFullPath)) {
                core::ShowMessage(QStringLiteral("正反面左右合并页失败！"), kPreprocessCaption,
                                  core::MessageIcon::Critical);
            }
        }
        if (profile->ImageProcess_AutoSplitDoc_Used) {
            QStringList parts;
            if (RunSplitDoc(imageFullPath, profile->ImageProcess_AutoSplitDoc_SplitType,
                            profile->ImageProcess_AutoSplitDoc_PageNums,
                            profile->ImageProcess_AutoSplitDoc_BarcodeRename,
                            profile->ImageProcess_AutoSplitDoc_RemoveBarcodePage, &parts))
                documents = parts;
            else
                core::ShowMessage(QStringLiteral("自动分割文档失败！"), kPreprocessCaption,
                                  core::MessageIcon::Critical);
        }
    } catch (const std::exception& e) {
        const QString description = QString::fromLocal8Bit(e.what());
        core::ShowMessage(QStringLiteral("执行扫描影像预处理时出现错误，请联系系统开发商!"),
                          QStringLiteral("扫描影像预处理"), core::MessageIcon::Critical);
        core::WriteLog(QStringLiteral("ScanView-ImagesProcess Err:") + description, core::AppTitle);
    }
    return documents;
}

bool ImageSplitToPages(const QString& imageFullPath, const QString& sSaveRootPath) {
    if (sSaveRootPath.isEmpty())
        return false;
    try {
        const int count = imaging::TifPagesCount(imageFullPath);
        for (int i = 1; i <= count; ++i) {
            if (!imaging::SaveImage(imageFullPath, i,
                                    sSaveRootPath + QString::number(i) + QStringLiteral(".tif"),
                                    true, 0, false)) {
                DeleteFolderIfThere(sSaveRootPath);
                return false;
            }
            core::LetEventsRun();
        }
        return true;
    } catch (const std::exception& e) {
        DeleteFolderIfThere(sSaveRootPath);
        core::ShowMessage(QStringLiteral("把文档拆分成一页页文件时出现错误，请重试!"),
                          QStringLiteral("提醒"), core::MessageIcon::Critical);
        core::WriteLog(QStringLiteral("ScanView-ImageSplitToPages Err:") +
                           QString::fromLocal8Bit(e.what()),
                       core::AppTitle);
        return false;
    }
}

} // namespace ll::scanning
