#include "docstore/CommitDocument.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Hooks.h"
#include "core/Ini.h"
#include "core/Log.h"
#include "docstore/Batch.h"
#include "docstore/DocumentExport.h"

#include <exception>

namespace ll::docstore {
namespace {

std::int16_t ReadNumber(const QString& key) {
    bool ok = false;
    const short value =
        core::ReadIni(core::IniFilePath(), kCommitSection, key, QStringLiteral("0")).toShort(&ok);
    return ok ? value : 0;
}

bool ReadBool(const QString& key) {
    return core::ReadIni(core::IniFilePath(), kCommitSection, key, QStringLiteral("False"))
               .compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
}

QString BoolText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

CommitOptions ReadCommitOptions() {
    CommitOptions o;
    o.SaveFileType = ReadNumber(QStringLiteral("SaveFileType"));
    o.SaveType = ReadNumber(QStringLiteral("SaveType"));
    o.CompressionType = ReadNumber(QStringLiteral("CompressionType"));
    o.CompressionRatios = ReadNumber(QStringLiteral("CompressionRatios"));
    o.ReNameType = ReadNumber(QStringLiteral("ReNameType"));
    o.ReNameFormat = core::ReadIni(core::IniFilePath(), kCommitSection,
                                   QStringLiteral("ReNameFormat"), QString());
    o.SubFolderType = ReadNumber(QStringLiteral("SubFolderType"));
    o.SavePath =
        core::ReadIni(core::IniFilePath(), kCommitSection, QStringLiteral("SavePath"), QString());
    o.IsDeleteBatch = ReadBool(QStringLiteral("IsDeleteBatch"));
    o.IsCreateBatchName = ReadBool(QStringLiteral("IsCreateBatchName"));
    return o;
}

bool WriteCommitOptions(const CommitOptions& o) {
    const QString file = core::IniFilePath();
    const std::pair<const char*, QString> values[] = {
        {"SaveFileType", QString::number(o.SaveFileType)},
        {"SaveType", QString::number(o.SaveType)},
        {"CompressionType", QString::number(o.CompressionType)},
        {"CompressionRatios", QString::number(o.CompressionRatios)},
        {"ReNameType", QString::number(o.ReNameType)},
        {"ReNameFormat", o.ReNameFormat},
        {"SavePath", o.SavePath},
        {"IsCreateBatchName", BoolText(o.IsCreateBatchName)},
        {"SubFolderType", QString::number(o.SubFolderType)},
        {"IsDeleteBatch", BoolText(o.IsDeleteBatch)},
    };
    bool ok = true;
    for (const auto& [key, value] : values)
        ok = core::WriteIni(file, kCommitSection, QString::fromLatin1(key), value) && ok;
    return ok;
}

QString CommitTargetRoot(const CommitOptions& options, const QString& batchName) {
    QString root = options.SavePath;
    if (options.IsCreateBatchName)
        root = core::AddBackslash(root) + batchName + "/";
    return root;
}

bool CommitDocument(const QStringList& aryDocs, std::int16_t SaveFileType, bool IsPageFile,
                    std::int16_t CompressionType, std::int16_t CompressionRatios,
                    const QString& sSaveRootPath, const QString& SubFolderType,
                    bool /*IsDeleteBatch*/, const QStringList& NewDocumentNames,
                    const CommitProgress& progress) {
    const auto report = [&progress](int done, int total, const QString& status) {
        if (progress)
            progress(done, total, status);
    };
    if (aryDocs.size() != NewDocumentNames.size()) {
        core::ShowMessage(kCommitMismatchText, kCommitMismatchCaption, core::MessageIcon::Critical);
        return false;
    }
    const int total = int(aryDocs.size());
    try {
        report(0, total, kCommitRunningText);
        core::LetEventsRun();
        for (int n = 0; n < total; ++n) {
            if (!SaveAsDocument(aryDocs[n], SaveFileType, IsPageFile, CompressionType,
                                CompressionRatios, sSaveRootPath, SubFolderType,
                                NewDocumentNames[n]))
                return false;
            report(n + 1, total, kCommitRunningText);
        }
        report(total, total, QString());
        return true;
    } catch (const std::exception& e) {
        report(0, total, kCommitErrorText + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

CommitResult ExportOpenBatch(const CommitOptions& options, const QStringList& aryDocs,
                             const QStringList& NewDocumentNames, const CommitProgress& progress,
                             bool saveSettings) {
    CommitResult result;
    const QString root = CommitTargetRoot(options, core::CurrentBatchName());
    result.IsCommitSuccess =
        CommitDocument(aryDocs, options.SaveFileType, options.IsPageFile(), options.CompressionType,
                       options.CompressionRatios, root, QString::number(options.SubFolderType),
                       options.IsDeleteBatch, NewDocumentNames, progress);
    if (!result.IsCommitSuccess)
        return result;
    if (saveSettings)
        WriteCommitOptions(options);
    if (!options.IsDeleteBatch)
        return result;
    if (options.WritesFirstPageOnly()) {
        result.Message = kCommitKeepBatchText;
        core::WriteLog("CommitDocument-" + kCommitKeepBatchText, core::AppTitle);
        return result;
    }
    result.BatchDeleted = DeleteBatch();
    return result;
}

} // namespace ll::docstore
