#pragma once
// The access dialogs over the logic of access.h:
// - TPasswordDlg, "Изменение уровня доступа": proves a level with the master
//   password or a code, chooses the current level and issues codes;
// - TFBlockAccess, "Редактор сигналов": the read and write levels (and the
//   names, units, types and limits) of a block's parameters;
// - TFActionDlg: the levels the actions of two action lists require.
// Each dialog is usable without exec(): tests fill its components and call
// the step that OK or Close would run.
#include "vizirad/core/block.h"
#include "platform/text/datetime.h"

#include <QDialog>
#include <QPointer>

#include <span>
#include <vector>

class QAction;
class QCheckBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

namespace vz {

// Background colours of the dialogs (BGR).
inline constexpr int32_t kAccessHiddenColor = 0xD0C8FF;   // level not reached: row hidden
inline constexpr int32_t kAccessReadOnlyColor = 0xDEE0C0; // seen but not changed
inline constexpr int32_t kAccessOpenColor = 0xD0FFDF;     // reached
inline constexpr int32_t kPasswordBadColor = 0x0000FF;    // red
inline constexpr int32_t kPasswordGoodColor = 0x00FF00;   // green

// The range the level fields offer for a level: 4..level, or 4..5 when the
// level is not above 4.
int DialogLevelMax(int level);

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(int current, QWidget* parent = nullptr);

    // Components, by their names.
    QLineEdit* EdInputPasw = nullptr;
    QPushButton* BTestPasw = nullptr;
    QSpinBox* SELevel = nullptr;
    QLabel* LTimeDo = nullptr;
    QPushButton* BNew = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QFrame* PanelNew = nullptr; // the code-issuing part
    QDateEdit* CalendarEnd = nullptr;
    QSpinBox* SENewLev = nullptr;
    QLineEdit* ENewPasw = nullptr;
    QLabel* LNewTime = nullptr;

    // "Проверить": checks the typed text with the selected level.
    bool TestPassword();
    // Issues the code of the chosen end date and level, and checks it.
    void IssueNewCode();

    // The level proven by the last successful check (0 none) and the end
    // date of its code (0 for the master password).
    int ProvenLevel() const { return proven_; }
    TDateTime ProvenEnd() const { return provenEnd_; }

    // What ChangeAccessLevel does after the dialog: OK saves and returns the
    // selected level; Cancel returns the level it was opened with (at least 4).
    int Finish(bool accepted);

private:
    int current_;
    int proven_ = 0;
    TDateTime provenEnd_ = 0;
    void SetEditColor(int32_t bgr);
    TDateTime LastEndDate() const;
};

class TFBlockAccess : public QDialog {
    Q_OBJECT
public:
    explicit TFBlockAccess(QWidget* parent = nullptr);

    QTableWidget* SignGrid = nullptr;
    QSpinBox* SENowLevel = nullptr;
    QPushButton* GetKey = nullptr;
    QCheckBox* SaveCheck = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    // Shows the parameters (row i = params[i - 1]) for the level.
    void Load(const QString& caption, std::span<TParamDef> params, int level);
    // The level the dialog works with (the level field).
    int Level() const;
    // "GetKey": the access-level dialog; a higher level widens the field.
    void AskKey();
    // After the dialog: OK stores the level in `level`, saves it and gives 2
    // with SaveCheck ticked, else 1; Close gives 1.
    int Finish(bool accepted, int& level);

private:
    std::span<TParamDef> params_;
    bool loading_ = false;
    void FillRow(int row);
    void Recolor();
    void CellEdited(QTableWidgetItem* item);
};

class TFActionDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFActionDlg(QWidget* parent = nullptr);

    QTableWidget* ActGrid = nullptr;
    QSpinBox* SELevel = nullptr;
    QPushButton* HelpBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The first call lists the actions of the lists whose tag is above 0;
    // every call reloads their levels and shows them for the level.
    void Load(QObject* list1, QObject* list2, int level);
    // The help button: the access-level dialog; a non-zero answer becomes
    // the level.
    void AskKey();
    // After the dialog: OK stores the level field in `level`, every listed
    // action's tag from the grid, saves everything and gives true; Cancel
    // gives false and stores nothing.
    bool Finish(bool accepted, int& level);

private:
    std::vector<QPointer<QAction>> actions_;
    bool built_ = false;
    QPointer<QObject> list1_;
    QPointer<QObject> list2_;
    void Recolor();
};

// The access-level dialog: the new current level (see TPasswordDlg::Finish).
int ChangeAccessLevel(int current);

// The signal editor: 0 without parameters; otherwise see TFBlockAccess.
int EditSignals(const QString& caption, std::span<TParamDef> params, int& level);

// The action-level editor: true after OK.
bool EditActionAccess(QObject* list1, QObject* list2, int& level);

// The signal editor and the action-level editor, made on first use and kept
// for the run; DestroyAccessDialogs frees them (at exit and in tests).
TFBlockAccess& BlockAccessDialog();
TFActionDlg& ActionAccessDialog();
void DestroyAccessDialogs();

} // namespace vz
