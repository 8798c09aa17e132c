#pragma once

#include "imaging/Image.h"

#include <QDialog>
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

    ImageEyeball* ImageEyeball1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool centred_ = false;
};

} // namespace ll::gui
