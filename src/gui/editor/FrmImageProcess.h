#pragma once

#include "gui/editor/EditorOperations.h"
#include "imaging/Image.h"

#include <QDialog>
#include <QHash>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QRubberBand;

namespace ll::gui {

// "文档影像批量处理": works through the pages of one document held as
// one-page files (folder + number + ".tif"), page by page or over chosen
// pages, and on "保存并退出" writes them in list order to the save path,
// the page on screen with any change not yet saved.
// The document itself is never touched; the launcher puts the result in
// place, with the records of each page found through Origins().
class FrmImageProcess : public QDialog {
    Q_OBJECT
public:
    explicit FrmImageProcess(QWidget* parent = nullptr);

    // The files folder + 1 + ".tif" ... folder + iPageCount + ".tif" must
    // exist; `sTempDocRootPath` ends in a separator.
    bool InitForm(const QString& sTempDocRootPath, const QString& sSaveDocPath, int iPageCount);

    bool IsProcessSuccess() const { return success_; }
    // Page-file number of each position.
    std::vector<int> PageList() const;
    // For each position the page of the original document it came from
    // (1-based), or 0 for a page the editor made.
    std::vector<int> Origins() const;
    int CurrentPosition() const { return current_; }
    int PageCount() const { return int(pages_.size()); }
    bool BatchMode() const;
    const imaging::Image& ShownImage() const { return image_; }
    QString PageFile(int fileNumber) const;
    int ToneLevel() const { return toneLevel_; }

    // The commands (what the buttons and keys run).
    void PrePage();
    void NextPage();
    void PageBoxEnter();
    void Undo();
    void SaveGotoNextPage();
    void DeleteCurrentPage();
    void SaveAll();
    void ExitEditor();
    void RunOperation(editor::Operation op);
    void SplitPage();
    void MergePage();
    // The selection, in image pixels, as a mouse drag over the page ends.
    void SelectionMade(const QRect& area);
    // The image pixel under a point of the page area.
    QPoint ImagePoint(const QPoint& labelPoint) const;

    QLabel* lblDocName = nullptr;
    QLabel* lblPageCount = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* Img = nullptr;
    QPushButton* btnPrePage = nullptr;
    QLineEdit* txtCurPage = nullptr;
    QPushButton* btnNextPage = nullptr;
    QRadioButton* opSingle = nullptr;
    QRadioButton* opBatch = nullptr;
    QGroupBox* FrameDrop = nullptr;
    QRadioButton* optCur = nullptr;
    QRadioButton* optDelete = nullptr;
    QPushButton* btnSaveGotoNextPage = nullptr;
    QPushButton* btnCancle = nullptr;
    QPushButton* btnSplitPage = nullptr;
    QPushButton* btnMergePage = nullptr;
    QPushButton* btnDeletePage = nullptr;
    QPushButton* btnSaveAll = nullptr;
    QPushButton* btnExit = nullptr;
    QHash<int, QPushButton*> operationButtons; // by editor::Operation

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Entry {
        int file = 0;
        int origin = 0;
    };

    bool ShowPage(int position);
    void Render();
    void UpdatePageNavigation(int position);
    void UpdateStatus();
    void SetMode(bool batch);
    void ClearTone();
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    // Asks for the pages of a batch run; empty when none were chosen.
    std::vector<int> ChoosePages();
    bool AnyDeeperThan1Bit(const std::vector<int>& positions) const;
    // Hole removal asks where the holes are; false when the operator cancels.
    bool AskHolePosition(editor::Operation op, editor::StepOptions& options);
    void RunBatch(editor::Operation op, editor::StepOptions options, std::vector<int> positions);
    void Tone(bool darker);

    // The first free page-file number from `wanted` on (none in the list or
    // in `taken`).
    int FreeFileNumber(int wanted, const std::vector<int>& taken) const;

    QRubberBand* band_ = nullptr;
    QPoint dragStart_;
    bool dragging_ = false;
    QString root_;
    QString savePath_;
    std::vector<Entry> pages_;
    int current_ = 0;
    bool success_ = false;
    imaging::Image image_;
    int toneLevel_ = 170;
    std::optional<imaging::Image> toneSnapshot_;
    // The page file whose page is on screen, and whether the screen differs
    // from that file.
    int shownFile_ = 0;
    bool dirty_ = false;
};

} // namespace ll::gui
