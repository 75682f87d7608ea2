/*
 * Provides the windows that edit a data file, edit a journal and set the login. The two editors
 * share the grid setup, menu and error logging and work alike: Load opens the document and fills
 * the grid, edits stay in the grid, and GridToRows copies them back before a new record or a save.
 * A click on a cell is passed to the date and time picker, which writes into the same grid. The
 * login form copies the settings into its fields, and back when accepted.
 */
#include "cloudviewer/ui/nimbra_editors.h"

#include "cloudviewer/core/cloud_log.h"
#include "cloudviewer/core/ftp_transfer.h"
#include "cloudviewer/ui/nimbra_dialogs.h"
#include "platform/grid/grid_view.h"
#include "platform/paths/paths.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vz::nimbra {

namespace {

void SetupGrid(GridModel& g, const std::vector<std::pair<const char*, int>>& cols)
{
    // Starts with the heading row alone, held as a fixed row. Columns and rows of the grid count
    // from 1 and the list from 0, hence c - 1; data begins in row 2.
    g.SetSize(int(cols.size()), 1);
    g.SetFixedRows(1);
    for (int c = 1; c <= int(cols.size()); ++c) {
        g.SetText(c, 1, QString::fromLatin1(cols[size_t(c - 1)].first));
        g.SetColWidth(c, cols[size_t(c - 1)].second);
    }
}

void LogSaveError(const CloudSinks& sinks, const QString& error)
{
    if (sinks.log)
        sinks.log->AddLog(QStringLiteral("ApplEvents"), error);
}

QMenuBar* EditorMenu(QDialog* dlg, TmFAbout* about, const std::function<void()>& newRecord,
                     const std::function<void()>& save)
{
    // The bar belongs to dlg, and dlg is also the context of the connections, so they end with it.
    // about is kept as a plain pointer: null makes the entry do nothing, otherwise it must outlive
    // the menu.
    auto* bar = new QMenuBar(dlg);
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    QObject::connect(file->addAction(QStringLiteral("NewRecord")), &QAction::triggered, dlg, newRecord);
    QObject::connect(file->addAction(QStringLiteral("Save")), &QAction::triggered, dlg, save);
    QAction* aboutAction = bar->addAction(QStringLiteral("About"));
    QObject::connect(aboutAction, &QAction::triggered, dlg, [about] {
        if (about)
            about->exec();
    });
    return bar;
}

} // namespace

// ---- Data editor ----

TFData::TFData(CloudSinks sinks, TFmDateTime* picker, TmFAbout* about, QWidget* parent)
    : QDialog(parent), sinks_(sinks), picker_(picker)
{
    setObjectName(QStringLiteral("FData"));
    setWindowTitle(QStringLiteral("Nimbra data edit"));
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(EditorMenu(this, about, [this] { NewRecord1Click(); }, [this] { Save1Click(); }));
    auto* tools = new QHBoxLayout;
    pCloud = new QLabel;
    pCloud->setObjectName(QStringLiteral("pCloud"));
    auto* plus = new QPushButton(QStringLiteral("  +  "));
    auto* save = new QPushButton(QStringLiteral("Save"));
    connect(plus, &QPushButton::clicked, this, [this] { NewRecord1Click(); });
    connect(save, &QPushButton::clicked, this, [this] { Save1Click(); });
    tools->addWidget(pCloud, 1);
    tools->addWidget(plus);
    tools->addWidget(save);
    layout->addLayout(tools);
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* form = new QFormLayout;
    edDate = new QLineEdit;
    edDate->setObjectName(QStringLiteral("edDate"));
    edUnit = new QLineEdit;
    edUnit->setObjectName(QStringLiteral("edUnit"));
    form->addRow(QStringLiteral("Base date (only for day) "), edDate);
    form->addRow(QStringLiteral("Unit"), edUnit);
    left->addLayout(form);
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    left->addWidget(Memo1, 1);
    body->addLayout(left);
    SetupGrid(grid_, {{"Date", 74}, {"Time", 55}, {"Value", 62}});
    grid_.OnClick = [this](GridModel&, int col, int row) { DataGridClickCell(col, row); };
    DataGrid = new GridView(grid_);
    DataGrid->setObjectName(QStringLiteral("DataGrid"));
    body->addWidget(DataGrid, 1);
    layout->addLayout(body, 1);
    resize(520, 420);
}

void TFData::RowsToGrid()
{
    GridUpdate batch(grid_);
    grid_.SetRowCount(int(doc_.rows.size()) + 1);
    for (size_t i = 0; i < doc_.rows.size(); ++i) {
        // Record 0 goes to row 2, below the heading; 3 records therefore need 4 rows, which is the
        // + 1 above.
        const int row = int(i) + 2;
        grid_.SetText(1, row, doc_.rows[i].date);
        grid_.SetText(2, row, doc_.rows[i].time);
        grid_.SetText(3, row, doc_.rows[i].value);
    }
    // With a base date the Date column is closed to editing; the picker asks for this too and then
    // ignores clicks in its calendar.
    grid_.SetColReadOnly(1, doc_.HasBaseDate());
}

void TFData::GridToRows()
{
    // The rows are rebuilt from the grid, which holds the edits of the user and of the picker.
    // Base date and unit come from their fields, so Load must have filled these first, or empty
    // texts would replace the document's.
    doc_.rows.clear();
    for (int row = 2; row <= grid_.RowCount(); ++row)
        doc_.rows.push_back({grid_.Text(1, row), grid_.Text(2, row), grid_.Text(3, row)});
    doc_.baseDateText = edDate->text();
    doc_.unitText = edUnit->text();
}

void TFData::Load(const QString& cloudDir, const QString& relPath)
{
    // Open comes first, as the fields, the memo and the grid are filled from doc_.
    doc_.Open(cloudDir, relPath, sinks_);
    edDate->setText(doc_.baseDateText);
    edUnit->setText(doc_.unitText);
    Memo1->setPlainText(doc_.Memo().join(u'\n'));
    pCloud->setText(cloudDir + QStringLiteral("\\") + relPath);
    RowsToGrid();
}

void TFData::EditData(const QString& cloudDir, const QString& relPath)
{
    Load(cloudDir, relPath);
    exec();
}

void TFData::NewRecord1Click()
{
    // Without this first step RowsToGrid would overwrite the edits made in the grid with the
    // document's older rows.
    GridToRows();
    doc_.NewRecord();
    RowsToGrid();
}

bool TFData::Save1Click()
{
    GridToRows();
    QString error;
    // A failure is logged and returned; the window stays open with the edits still in the grid, so
    // the save can be tried again.
    if (!doc_.Save(&error)) {
        LogSaveError(sinks_, error);
        return false;
    }
    return true;
}

void TFData::DataGridClickCell(int col, int row)
{
    // Passed on for any cell: the picker itself hides for the Value column and the heading.
    if (picker_)
        picker_->ShowDateTimePicker(&grid_, col, row);
}

// ---- Journal editor ----

TFJurnal::TFJurnal(CloudSinks sinks, std::function<QString()> author, TFmDateTime* picker,
                   TmFAbout* about, QWidget* parent)
    : QDialog(parent), sinks_(sinks), author_(std::move(author)), picker_(picker)
{
    setObjectName(QStringLiteral("FJurnal"));
    setWindowTitle(QStringLiteral("Nimbra Journal"));
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(EditorMenu(this, about, [this] { NewRecord1Click(); }, [this] { Save1Click(); }));
    auto* tools = new QHBoxLayout;
    auto* plus = new QPushButton(QStringLiteral("  +  "));
    auto* save = new QPushButton(QStringLiteral("Save"));
    connect(plus, &QPushButton::clicked, this, [this] { NewRecord1Click(); });
    connect(save, &QPushButton::clicked, this, [this] { Save1Click(); });
    edName = new QLineEdit;
    edName->setObjectName(QStringLiteral("edName"));
    edName->setReadOnly(true);
    tools->addWidget(plus);
    tools->addWidget(save);
    tools->addWidget(edName, 1);
    layout->addLayout(tools);
    SetupGrid(grid_, {{"Date", 74}, {"Time", 55}, {"Long", 37}, {"Pos", 28}, {"Text", 320}});
    grid_.OnClick = [this](GridModel&, int col, int row) { JGridClickCell(col, row); };
    JGrid = new GridView(grid_);
    JGrid->setObjectName(QStringLiteral("JGrid"));
    layout->addWidget(JGrid, 1);
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setMaximumHeight(80);
    layout->addWidget(Memo1);
    resize(640, 420);
}

void TFJurnal::RowsToGrid()
{
    GridUpdate batch(grid_);
    grid_.SetRowCount(int(doc_.rows.size()) + 1);
    for (size_t i = 0; i < doc_.rows.size(); ++i) {
        const auto& r = doc_.rows[i];
        const int row = int(i) + 2;
        grid_.SetText(1, row, r.date);
        grid_.SetText(2, row, r.time);
        grid_.SetText(3, row, r.duration);
        grid_.SetText(4, row, r.pos);
        grid_.SetText(5, row, r.text);
    }
}

void TFJurnal::GridToRows()
{
    doc_.rows.clear();
    // The braces fill a record by position, so the columns must keep the order date, time,
    // duration, pos, text, the same in which RowsToGrid writes them.
    for (int row = 2; row <= grid_.RowCount(); ++row)
        doc_.rows.push_back({grid_.Text(1, row), grid_.Text(2, row), grid_.Text(3, row),
                             grid_.Text(4, row), grid_.Text(5, row)});
}

bool TFJurnal::Load(const QString& cloudDir, const QString& relPath)
{
    // A refused path leaves the document and the controls as they were, and EditJournal then does
    // not open the window.
    if (relPath.isEmpty() || ExtractFileExt(relPath) != QLatin1String(".jur"))
        return false;
    doc_.Open(cloudDir, relPath, sinks_);
    edName->setText(relPath);
    Memo1->setPlainText(doc_.Memo().join(u'\n'));
    RowsToGrid();
    return true;
}

void TFJurnal::EditJournal(const QString& cloudDir, const QString& relPath)
{
    if (Load(cloudDir, relPath))
        exec();
}

void TFJurnal::NewRecord1Click()
{
    GridToRows();
    doc_.NewRecord();
    RowsToGrid();
}

bool TFJurnal::Save1Click()
{
    GridToRows();
    QString error;
    // The author is asked for at the time of saving, not when the window is made, so a name
    // changed in between is picked up; without a callback it is empty.
    if (!doc_.Save(author_ ? author_() : QString(), &error)) {
        LogSaveError(sinks_, error);
        return false;
    }
    return true;
}

void TFJurnal::JGridClickCell(int col, int row)
{
    if (picker_)
        picker_->ShowDateTimePicker(&grid_, col, row);
}

// ---- Login ----

TFTPForm::TFTPForm(CloudSettings& settings, FtpTransfer* transfer, QWidget* parent)
    : QDialog(parent), settings_(settings), transfer_(transfer)
{
    setObjectName(QStringLiteral("FTPForm"));
    setWindowTitle(QStringLiteral("Nimbra"));
    resize(242, 212);
    auto* form = new QFormLayout(this);
    edLogin = new QLineEdit;
    edLogin->setObjectName(QStringLiteral("edLogin"));
    edPass = new QLineEdit;
    edPass->setObjectName(QStringLiteral("edPass"));
    edPass->setEchoMode(QLineEdit::Password);
    edHost = new QLineEdit;
    edHost->setObjectName(QStringLiteral("edHost"));
    form->addRow(QStringLiteral("Login"), edLogin);
    form->addRow(QStringLiteral("Password"), edPass);
    form->addRow(QStringLiteral("Host"), edHost);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Accept stores the fields; accept, from QDialog, closes the window. Cancel skips the first,
    // so the settings stay unchanged.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Accept();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void TFTPForm::Prepare()
{
    // SetLogin reloads the fields before it opens the window, so text left from a cancelled run
    // does not reappear.
    edLogin->setText(settings_.ftpUser);
    edPass->setText(settings_.ftpPassword);
    edHost->setText(settings_.ftpHost);
}

void TFTPForm::Accept()
{
    // Settings come first, because the transfer is then given the stored values; its ApplyLogin
    // follows SetLogin so that the new login is in place. Without a transfer the login is just
    // stored.
    settings_.SetLogin(edLogin->text(), edPass->text(), edHost->text());
    if (transfer_) {
        transfer_->SetLogin(settings_.ftpUser, settings_.ftpPassword, settings_.ftpHost);
        transfer_->ApplyLogin();
    }
}

void TFTPForm::SetLogin()
{
    Prepare();
    exec();
}

} // namespace vz::nimbra
