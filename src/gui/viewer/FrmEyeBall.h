#pragma once

#include "imaging/Image.h"

#include <QDialog>
#include <QSize>
#include <QString>

namespace ll::gui {

class ImageEyeball;

// The magnifier window "区域放大": a fixed window showing one picture area.
class FrmEyeBall : public QDialog {
    Q_OBJECT
public:
    explicit FrmEyeBall(QWidget* parent = nullptr);

    bool ShowEyeBallFromImage(const QString& sFileName);
    bool ShowEyeBallFromDIB(imaging::Image lDIB);
    // Gives the picture area this size (proportions kept within the
    // screen), so that a long thin area is not shown as a sliver.
    void FitTo(QSize wanted);

    static constexpr QSize kMinimumSize{240, 180};

    ImageEyeball* ImageEyeball1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool centred_ = false;
};

} // namespace ll::gui
