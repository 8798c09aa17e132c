#pragma once

#include "core/Result.h"
#include "scanning/ScannerConfig.h"

#include <QString>
#include <QStringList>

namespace ll::scanning {

// One scan profile as the profile editor shows and stores it. Numbers stay
// text: the file gets what the operator typed, and a value the editor cannot
// read back is kept rather than replaced. Option indexes are -1 while no
// option is chosen.
struct ScanProfileFields {
    QString AutoRotate; // an entry of RotateChoices(), empty for none
    bool AutoDeskew = false;
    bool AutoClearBlack = false;
    bool AutoDespeckle = false;
    bool CropUsed = false;
    QString CropLeft = QStringLiteral("0");
    QString CropRight = QStringLiteral("0");
    QString CropUp = QStringLiteral("0");
    QString CropBottom = QStringLiteral("0");
    bool RemoveBlankPage = false;
    bool SplitPageUsed = false;
    QString SplitNum = QStringLiteral("2");
    int SplitDirection = 0; // 0 stacked top to bottom, 1 side by side
    bool MergePageUsed = false;
    int MergePage = -1; // 0 back below front, 1 back beside front
    bool SplitDocUsed = false;
    int DocSplitType = -1; // 0 at blank pages, 1 every PageNums pages, 2 at barcodes
    QString PageNums = QStringLiteral("0");
    bool BarcodeRename = false;
    bool RemoveBarcodePage = false;

    bool operator==(const ScanProfileFields&) const = default;
};

// Reading, writing and deleting scan profiles in ScannerConfig.xml for the
// profile editor. Everything in the file the editor does not edit is kept.
namespace ScanProfileStore {

// The caption of the editor; its messages and log lines carry it.
inline const QString kCaption = QStringLiteral("扫描预设置");

// The rotations the editor offers, in its order.
const QStringList& RotateChoices();

// Fills `fields` from the profile `name` of the file, taking its values in
// file order. An absent profile leaves the
// fields as they are. A value the editor has no control state for (a flag
// other than 0 or 1, an option index without option) stops the walk: the
// fields keep what came before it and the result carries the message and
// the log line.
core::Result LoadScanProfile(const ScannerConfig& config, const QString& name,
                             ScanProfileFields* fields);

// Writes the fields into the profile `name`, creating the profile's full
// tree (as the root's last child) when it is absent. Only elements that
// exist are written, in every ImageProcess child; AutoClearBlack_BlackScale
// and everything unknown is left alone. An empty number is stored as "0".
core::Result SaveScanProfile(ScannerConfig& config, const QString& name,
                             const ScanProfileFields& fields);

// The editor's save: reads the file at `path` afresh (what another writer
// changed since the editor opened stays, a broken file is not overwritten),
// in add mode refuses a name that is not available, saves the profile and
// writes the file back atomically. A failure carries the
// operator's message and, where there is one, the log line as detail.
core::Result StoreScanProfile(const QString& path, const QString& name,
                              const ScanProfileFields& fields, bool addMode);

// Removes the profile `name` from the file at `path`: true when it was
// there; the file is rewritten only then.
core::Expected<bool> DeleteScanProfile(const QString& path, const QString& name);

} // namespace ScanProfileStore

} // namespace ll::scanning
