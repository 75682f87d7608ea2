#pragma once
// The main window of the language-file editor: the section list with the
// block buffer, and the language table.
//
// Vizirad finds the window by its class "TTDirvane" (a presence claim) to
// bring it to the front, or starts the program with its language file.
#include "translator/lng_table.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QTextEdit;

namespace vz {

class GridView;
class ParlexDialogs;
class TAboutBox;
class TTransVZRCtr;
class WindowPresence;

class TTDirvane : public QMainWindow {
    Q_OBJECT
public:
    // `arguments` are the program's arguments without the program itself;
    // the first is the language file to open. Without `dialogs` the
    // program's own dialogs are used.
    explicit TTDirvane(const QStringList& arguments, ParlexDialogs* dialogs = nullptr,
                       QWidget* parent = nullptr);
    ~TTDirvane() override;

    LngTable& Table() { return table_; }
    // Starts the program again with these arguments (after a language change).
    using Restarter = std::function<void(const QStringList& arguments)>;
    void SetRestarter(Restarter restarter) { restarter_ = std::move(restarter); }

    void OpenLngFile(const QString& file);
    void UpdateCaption();

    // Actions and events, as the form names them.
    void FileOpen1Execute();
    void FileSave1Execute();
    bool FileSaveAs1Execute();
    void SaveAs857Click();
    void FileExit1Execute();
    void HelpAbout1Execute();
    void FileNew1Execute();
    void FileJoinExecute();
    void SaveColExecute();
    void LoadColExecute();
    void AddColExecute();
    void NewColExecute();
    void ClearColExecute();
    void mnDelRowClick();
    void EditCut1Execute();
    void EditCopy1Execute();
    void EditPaste1Execute();
    void mnFindClick();
    void FindDialog1Find();
    void FindText(const QString& text, int firstCol, int lastCol, int startRow);
    void ListBox1Click(QListWidgetItem* item);
    void ComboBox1Change();
    void ComboBox2Change();
    void GridColChanged(int newCol);
    void mnRusClick(QAction* item);
    void ExtractClick();
    void InsertClick();

    // The table's cell cursor in table rows (0 when none).
    int CurrentCol() const;
    int CurrentRow() const;

    // Widgets, named as the form names them.
    QListWidget* ListBox1 = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    GridView* Grid = nullptr;
    QComboBox* ComboBox1 = nullptr;   // font names
    QComboBox* ComboBox2 = nullptr;   // character-set names
    QLabel* Label1 = nullptr;         // save progress
    QDialog* FindDialog1 = nullptr;
    QLineEdit* FindEdit = nullptr;
    TAboutBox* AboutBox = nullptr;
    TTransVZRCtr* TransVZRCtr = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(const QStringList& arguments);
    void FormCloseQuery();
    void CreateActions();
    QAction* Action(const char* name, const QString& text, void (TTDirvane::*slot)(),
                    const QKeySequence& shortcut = {});
    void RefreshSectionList();
    void Report(const LngResult& result);
    // The selected block: top and bottom table rows and its left column.
    struct Block {
        int top = 0;
        int bottom = 0;
        int left = 0;
    };
    Block SelectedBlock() const;
    QWidget* CellEditor() const;
    // The current cell takes typing (a single cell is cut and pasted only then).
    bool CellEditable() const;

    LngTable table_;
    std::unique_ptr<ParlexDialogs> ownDialogs_;
    ParlexDialogs* dialogs_ = nullptr;
    std::unique_ptr<WindowPresence> presence_;
    Restarter restarter_;
    bool settingBoxes_ = false;
    bool closing_ = false;
    int lastCol_ = 0;
};

} // namespace vz
