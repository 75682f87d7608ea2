#pragma once
// The dialog that extracts the marked texts of controller sources into a
// translation file and inserts the translations back.
//
// Its settings are [VZRCtr] Translate and CodingFile of the editor's
// settings file; the source list is "TranslatableFile.txt" in the program
// folder. Both are read when the dialog is made and written when it closes.
#include "translator/ctr_source.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vz {

class ParlexDialogs;

class TTransVZRCtr : public QDialog {
    Q_OBJECT
public:
    TTransVZRCtr(ParlexDialogs& dialogs, QWidget* parent = nullptr);
    ~TTransVZRCtr() override;

    // Shows the dialog for extraction. fileName is the editor's file; it
    // becomes the translation file (and the coding file) when none is set.
    // On "Extract from Code" fileName returns the translation file; on
    // Cancel it returns empty.
    void ExecuteExtract(QString& fileName);
    // Shows the dialog for insertion into the sources from `file`.
    void ExecuteInsert(const QString& file);

    void LoadCodingLists();
    LngResult ExtractFromCode();
    LngResult InsertToCode();

    // The widgets, named as the form names them.
    QPushButton* BInsert = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr;   // source files
    QPushButton* Button1 = nullptr;   // "Add..."
    QPushButton* Button2 = nullptr;   // "Delete"
    QGroupBox* GroupBox2 = nullptr;   // "Translation"
    QLineEdit* ETranslateFile = nullptr;
    QPushButton* Button3 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* ECodingFile = nullptr;
    QPushButton* Button4 = nullptr;
    QComboBox* CodingList = nullptr;
    QComboBox* ChangeList = nullptr;
    QPushButton* BExtract = nullptr;
    QPushButton* BitBtn1 = nullptr;   // Cancel
    QLabel* LProgress = nullptr;

protected:
    void done(int result) override;

private:
    void FormCreate();
    void FormClose();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void BInsertClick();
    void BExtractClick();
    CtrSourceJob Job();

    ParlexDialogs& dialogs_;
    CodingLists coding_;
};

} // namespace vz
