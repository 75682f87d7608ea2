#pragma once
// The editor windows of Nimbra over the documents of the core: the data
// editor "Nimbra data edit", the journal editor "Nimbra Journal", and the
// FTP login dialog.
#include "cloudviewer/core/cloud_files.h"
#include "cloudviewer/core/cloud_settings.h"
#include "platform/grid/grid_model.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vz {
class GridView;
}

namespace vz::nimbra {

class FtpTransfer;
class TFmDateTime;
class TmFAbout;

class TFData : public QDialog {
    Q_OBJECT
public:
    TFData(CloudSinks sinks, TFmDateTime* picker, TmFAbout* about, QWidget* parent = nullptr);

    // Opens the file into the editor and shows it modally.
    void EditData(const QString& cloudDir, const QString& relPath);
    // The opening without the modal run.
    void Load(const QString& cloudDir, const QString& relPath);
    void NewRecord1Click();
    // Saves; a failure is logged under "ApplEvents". The editor stays open.
    bool Save1Click();
    void DataGridClickCell(int col, int row);

    const DataDocument& Document() const { return doc_; }
    GridModel& Grid() { return grid_; }

    QLabel* pCloud = nullptr;
    QLineEdit* edDate = nullptr;
    QLineEdit* edUnit = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    GridView* DataGrid = nullptr;

private:
    void RowsToGrid();
    void GridToRows();
    CloudSinks sinks_;
    TFmDateTime* picker_;
    DataDocument doc_;
    GridModel grid_;
};

class TFJurnal : public QDialog {
    Q_OBJECT
public:
    // `author` gives the FTP login name written as the journal's author.
    TFJurnal(CloudSinks sinks, std::function<QString()> author, TFmDateTime* picker,
             TmFAbout* about, QWidget* parent = nullptr);

    // Nothing happens unless relPath ends in exactly ".jur".
    void EditJournal(const QString& cloudDir, const QString& relPath);
    bool Load(const QString& cloudDir, const QString& relPath);
    void NewRecord1Click();
    bool Save1Click();
    void JGridClickCell(int col, int row);

    const JournalDocument& Document() const { return doc_; }
    GridModel& Grid() { return grid_; }

    QLineEdit* edName = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    GridView* JGrid = nullptr;

private:
    void RowsToGrid();
    void GridToRows();
    CloudSinks sinks_;
    std::function<QString()> author_;
    TFmDateTime* picker_;
    JournalDocument doc_;
    GridModel grid_;
};

// The login dialog "Nimbra" of the menu item "Set login".
class TFTPForm : public QDialog {
    Q_OBJECT
public:
    TFTPForm(CloudSettings& settings, FtpTransfer* transfer, QWidget* parent = nullptr);

    // Shows the stored login; OK stores it (cut to 60 characters each) and
    // connects with it.
    void SetLogin();
    // The steps of SetLogin.
    void Prepare();
    void Accept();

    QLineEdit* edLogin = nullptr;
    QLineEdit* edPass = nullptr;
    QLineEdit* edHost = nullptr;

private:
    CloudSettings& settings_;
    FtpTransfer* transfer_;
};

} // namespace vz::nimbra
