#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

namespace ll::gui {

// "合并页": joins the editor's page with the page before or after it,
// shown side by side as previews.
class FrmMergeSetting : public QDialog {
    Q_OBJECT
public:
    explicit FrmMergeSetting(QWidget* parent = nullptr);

    // Empty paths leave their preview empty and its button disabled.
    void InitFrom(const QString& sPerPagePath, const QString& sNextPagePath);
    bool IsSuccess() const { return success_; }
    // -1: with the page before; 1: with the page after; 0: none.
    int iMergeType() const { return type_; }
    bool bUpDownMerge() const { return upDown_; }

    QRadioButton* optUpDown = nullptr;
    QRadioButton* optLeftRight = nullptr;
    QLabel* ImagPrePage = nullptr;
    QLabel* ImagNextPage = nullptr;
    QPushButton* btnOpPre = nullptr;
    QPushButton* btnOpNext = nullptr;

private:
    void Choose(int type);

    bool success_ = false;
    int type_ = 0;
    bool upDown_ = true;
};

} // namespace ll::gui
