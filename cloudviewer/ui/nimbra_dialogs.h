#pragma once
// The small windows of Nimbra: the CSV export "Nimbra Export", the series
// dialog "Set Chart", the date and time picker "Nimbra DateTime" and the
// about box.
#include "cloudviewer/ui/cloud_viewer.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCalendarWidget;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace vz::nimbra {

// Asks for a colour; nothing on cancel.
using ColorAsk = std::function<std::optional<int32_t>(int32_t current)>;
// The standard colour dialog.
std::optional<int32_t> AskColor(QWidget* parent, int32_t current);

class TFExport : public QDialog {
    Q_OBJECT
public:
    TFExport(CloudLog& log, QWidget* parent = nullptr);

    // Fills the dialog from the viewer's table and runs it modally.
    void Execute(CloudViewer& viewer, const QString& programDir);
    // The steps of Execute, for the window and for tests.
    void Prepare(CloudViewer& viewer, const QString& programDir);
    // "Export": writes the file; a failure is logged under "ApplEvents".
    // A span too long to export is also said in a message box over the
    // dialog ("ExportSpanMessage"), and the dialog stays open.
    bool DoExport();
    // A file chosen for edFileName (the save dialog's answer).
    void SetFileName(const QString& name);
    // Asks for the file (replaced in tests); empty on cancel.
    std::function<QString(const QString& current)> chooseFile;

    QListWidget* sigList = nullptr;
    QSpinBox* seInter = nullptr;
    QLineEdit* edDelimiter = nullptr;
    QLineEdit* edFileName = nullptr;
    QPushButton* bExport = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateExportEnabled();
    CloudLog& log_;
    CloudViewer* viewer_ = nullptr;
    QString saveDialogName_;
    std::vector<int> slots_;
};

class TmFSelectSer : public QDialog {
    Q_OBJECT
public:
    explicit TmFSelectSer(CloudViewer& viewer, QWidget* parent = nullptr);

    void FillList();
    void ShowSlot(int slot);
    // The handlers of the controls.
    void ListBox1Click(int entry);   // entry 0..7
    void mWidthChange(int width);
    void mColorMouseDown();
    void mStairsClick(bool on);
    void mMarksVisibleClick(bool on);
    void bClearClick();

    int SelectedSlot() const { return selectedSlot_; }
    ColorAsk chooseColor;

    QListWidget* ListBox1 = nullptr;
    QSpinBox* mWidth = nullptr;
    QPushButton* mColor = nullptr;
    QCheckBox* mStairs = nullptr;
    QCheckBox* mMarksVisible = nullptr;

private:
    void PaintColor(int32_t color);
    CloudViewer& viewer_;
    int selectedSlot_ = 1;
    bool filling_ = false;
};

class TFmDateTime : public QDialog {
    Q_OBJECT
public:
    explicit TFmDateTime(CloudLog& log, QWidget* parent = nullptr);

    // Edits the Date (column 1) and Time (column 2) cells of a data row of
    // `grid`; anything else hides the picker. False (logged under
    // "ApplEvents") when a cell does not read as a date or time.
    bool ShowDateTimePicker(GridModel* grid, int col, int row);
    void inDateClick(QDate date);
    void inTimeChange(QTime time);

    QCalendarWidget* inDate = nullptr;
    QTimeEdit* inTime = nullptr;

private:
    CloudLog& log_;
    GridModel* pickerGrid_ = nullptr;
    int pickerRow_ = 0;
    bool loading_ = false;
};

class TmFAbout : public QDialog {
    Q_OBJECT
public:
    explicit TmFAbout(QWidget* parent = nullptr);
    // Fills DatLab from the program file's modification time.
    void FormActivate();
    QLabel* DatLab = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace vz::nimbra
