#pragma once
// The control analyser dialog: the operator chooses which diagnostic
// messages (analyzer items of a controller's state block) the main chart
// draws in its Gantt band, at which height and in which colour. The dialog
// edits the caller's items in place; only OK tells the caller to save.
#include "vizirad/core/block.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QSpinBox;

namespace vz {

// The height a line gets when it is checked while its height is 0: the
// lines are stacked 3 apart downward from 29 (0-based line index).
int32_t CheckedYPos(int lineIndex);

// Named colours of the colour box (BGR), in the order shown.
struct NamedColor {
    const char* name;
    int32_t color;
};
std::span<const NamedColor> AnalyserColors();

class TFDiagnosisDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFDiagnosisDlg(QWidget* parent = nullptr);
    ~TFDiagnosisDlg() override;

    // Fills the list from items 1..count (checked when their height is not
    // 0), selects the first line and sets the caption.
    void Prepare(const QString& caption, TAnalyzerItem* items, uint16_t count);

    // What the controls do (also reached through the widgets).
    void SelectLine(int index);
    void SetLineChecked(int index, bool checked);
    void SetPosition(int value);
    void SetColor(int32_t color);

    // Runs the dialog; tests put their own here. Returns a QDialog result.
    std::function<int(TFDiagnosisDlg&)> runModal;

    QListWidget& ValueList() const { return *valueList_; }
    QSpinBox& SEPozY() const { return *sePozY_; }
    QComboBox& ColorBox1() const { return *colorBox_; }
    int32_t ShownColor() const;

private:
    void LineChanged(QListWidgetItem* item);
    void PositionChanged(int value);
    void ColorChosen(int index);
    void ShowColor(int32_t color);
    TAnalyzerItem* Selected() const;

    TAnalyzerItem* items_ = nullptr;
    uint16_t count_ = 0;
    bool busy_ = false;
    QListWidget* valueList_ = nullptr;
    QSpinBox* sePozY_ = nullptr;
    QComboBox* colorBox_ = nullptr;
};

// The one dialog of the program, created and translated on first use.
TFDiagnosisDlg& DiagnosisDialog();

// Lets the operator edit items 1..count (items[0] .. items[count - 1]) and
// returns true when the dialog was closed with OK. Null items: false and
// nothing is shown. Changes made before Cancel stay in the items.
bool ChooseAnalyzerSignals(const QString& caption, TAnalyzerItem* items, uint16_t count);

class TFController;

// The main window's "Параметры анализатора..." for a view: the chooser over
// the analyzer items of its state block, captioned with its display name;
// on OK the positions go to the view's analyzer file. After Saved (and
// SaveFailed: the items changed all the same) the main window selects the
// view again; `error` says why a save failed. A state block with no
// analyzer items opens nothing: NoItems.
enum class AnalyzerChoice { Cancelled, Saved, SaveFailed, NoItems };
AnalyzerChoice ChooseViewAnalyzer(TFController& view, QString* error = nullptr);

} // namespace vz
