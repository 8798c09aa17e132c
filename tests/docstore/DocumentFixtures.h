#pragma once

#include "core/AppGlobals.h"
#include "core/TestSupport.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <initializer_list>
#include <vector>

namespace ll::test {

// An open batch "B1" in a fresh application folder. Documents are made of
// small 1-bit pages told apart by their width.
class BatchFixture : public AppFolderTest {
protected:
    void SetUp() override {
        AppFolderTest::SetUp();
        core::CurrentBatchPath = core::BatchRoot + "/B1";
        QDir().mkpath(core::CurrentBatchPath);
    }

    static void MakeDocument(const QString& name, std::initializer_list<int> widths) {
        const QString file = core::DocumentImagePath(name);
        QFile::remove(file);
        for (int width : widths) {
            imaging::Image page = imaging::BlankCanvas(width, 40, 1);
            ASSERT_TRUE(imaging::AppendTiffPage(file, page).ok());
        }
    }

    static std::vector<int> Widths(const QString& name) {
        const QString file = core::DocumentImagePath(name);
        std::vector<int> widths;
        for (int p = 1, n = imaging::TiffPageCount(file); p <= n; ++p) {
            auto info = imaging::GetImageInfo(file, p);
            widths.push_back(info ? info->width : -1);
        }
        return widths;
    }
};

} // namespace ll::test
