#pragma once

#include "imaging/Image.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace ll::gui {

// A picture area that shows one page or page area fitted whole into itself,
// enlarged or reduced, proportions kept.
class ImageEyeball : public QWidget {
    Q_OBJECT
public:
    explicit ImageEyeball(QWidget* parent = nullptr);

    // Shows the first page of the file. False (logged) when it cannot be read.
    bool ShowEyeBallFromImage(const QString& sFileName);
    // Shows the given page or area; the control takes it. False (logged)
    // when it is empty.
    bool ShowEyeBallFromDIB(imaging::Image lDIB);

    // What is shown now, before fitting (null when nothing is).
    const QImage& Picture() const { return picture_; }
    // Where the picture is drawn inside the control.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool Show(const imaging::Image& image, const QString& source);

    QImage picture_;
};

} // namespace ll::gui
