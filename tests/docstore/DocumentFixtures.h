#pragma once

#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "core/TestSupport.h"
#include "docstore/Sidecar.h"
#include "imaging/FileStamp.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/Ocr.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <initializer_list>
#include <vector>

namespace ll::test {

// A batch "B1" in a fresh application folder, the one the tests work in.
// Documents are made of small 1-bit pages told apart by their width.
class BatchFixture : public AppFolderTest {
protected:
    void SetUp() override {
        AppFolderTest::SetUp();
        batch_ = core::BatchContext(core::BatchRoot + "/B1");
        QDir().mkpath(batch_.Path());
    }

    void MakeDocument(const QString& name, std::initializer_list<int> widths) const {
        const QString file = batch_.DocumentImagePath(name);
        QFile::remove(file);
        for (int width : widths) {
            imaging::Image page = imaging::BlankCanvas(width, 40, 1);
            ASSERT_TRUE(imaging::AppendTiffPage(file, page).ok());
        }
    }

    std::vector<int> Widths(const QString& name) const {
        const QString file = batch_.DocumentImagePath(name);
        std::vector<int> widths;
        for (int p = 1, n = imaging::TiffPageCount(file); p <= n; ++p) {
            auto info = imaging::GetImageInfo(file, p);
            widths.push_back(info ? info->width : -1);
        }
        return widths;
    }

    // What in the sidecar of a document does not describe its image as it
    // is: "stamp" when the stored image stamp is not the image's, "records"
    // for another number of records, "p<n>" for a record whose fingerprint
    // is not its page's. Empty when all is right.
    QStringList StaleRecords(const QString& name) const {
        const QString file = batch_.DocumentImagePath(name);
        const std::optional<docstore::Document> doc =
            docstore::ReadSidecarFile(batch_.SidecarPath(name), name);
        if (!doc)
            return {"no sidecar"};
        QStringList stale;
        if (doc->ImageStamp != imaging::FileStamp(file))
            stale << "stamp";
        if (doc->PageCount() != imaging::TiffPageCount(file))
            stale << "records";
        for (std::int16_t p = 1; p <= doc->PageCount(); ++p)
            if (doc->GetPage(p)->Fingerprint != imaging::StoredPageKey(file, p))
                stale << QStringLiteral("p%1").arg(p);
        return stale;
    }

    core::BatchContext batch_;
};

} // namespace ll::test
