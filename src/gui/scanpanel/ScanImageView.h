#pragma once

#include <QImage>
#include <QWidget>

namespace ll::gui {

// Shows each scanned page, whole, as it arrives; lies over the viewer while a
// new document or appended pages are scanned.
class ScanImageView : public QWidget {
    Q_OBJECT
public:
    explicit ScanImageView(QWidget* parent = nullptr);

    void SetPage(const QImage& page, int storedCount);
    // Drops the picture.
    void Release();
    int StoredCount() const { return storedCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage page_;
    int storedCount_ = 0;
};

} // namespace ll::gui
