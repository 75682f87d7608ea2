/*
 * Builds the small windows in code and connects their controls to the viewer, its chart and the
 * grids. The export window collects the named slots in Prepare and hands them to CsvExport in
 * DoExport. The series window writes changes straight to the viewer, for the slot in
 * selectedSlot_. The picker remembers a grid row in ShowDateTimePicker and writes later choices
 * into its cells. Where a control also signals changes made by code, a flag (filling_, loading_)
 * keeps loading from being taken for an edit.
 */
#include "cloudviewer/ui/nimbra_dialogs.h"

#include "cloudviewer/ui/csv_export.h"
#include "platform/chart/chart_view.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace vz::nimbra {

std::optional<int32_t> AskColor(QWidget* parent, int32_t current)
{
    const QColor c = QColorDialog::getColor(ChartColor(current), parent);
    // A cancelled dialog returns an invalid colour, which becomes nullopt, so the caller can leave
    // the old colour alone.
    if (!c.isValid())
        return std::nullopt;
    return ChartBgr(c);
}

// ---- Export ----

TFExport::TFExport(CloudLog& log, QWidget* parent) : QDialog(parent), log_(log)
{
    setObjectName(QStringLiteral("FExport"));
    setWindowTitle(QStringLiteral("Nimbra Export"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("export to csv following signals")));
    sigList = new QListWidget;
    sigList->setObjectName(QStringLiteral("sigList"));
    layout->addWidget(sigList);
    auto* form = new QFormLayout;
    auto* inter = new QHBoxLayout;
    seInter = new QSpinBox;
    seInter->setObjectName(QStringLiteral("seInter"));
    // The lower bound keeps the interval above zero, as CsvExport makes no data lines otherwise;
    // the upper one is a full day, 24 * 60 minutes.
    seInter->setRange(1, 1440);
    seInter->setValue(5);
    inter->addWidget(seInter);
    inter->addWidget(new QLabel(QStringLiteral("minute")));
    form->addRow(QStringLiteral("Interval"), inter);
    edDelimiter = new QLineEdit(QStringLiteral(";"));
    edDelimiter->setObjectName(QStringLiteral("edDelimiter"));
    form->addRow(QStringLiteral("Delimiters"), edDelimiter);
    edFileName = new QLineEdit;
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->installEventFilter(this);
    connect(edFileName, &QLineEdit::textChanged, this, [this] { UpdateExportEnabled(); });
    form->addRow(QStringLiteral("File Name"), edFileName);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox;
    bExport = buttons->addButton(QStringLiteral("Export"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The window closes after a finished export and also after a failure that was just logged.
        // It stays open when DoExport left a span message among its children, so that the user can
        // pick a longer interval and try again.
        if (DoExport() || !findChild<QMessageBox*>(QStringLiteral("ExportSpanMessage")))
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    chooseFile = [this](const QString& current) {
        return QFileDialog::getSaveFileName(this, QString(), current,
                                            QStringLiteral("csv file (*.csv);;All file (*.*)"));
    };
}

bool TFExport::eventFilter(QObject* watched, QEvent* event)
{
    // The press is swallowed even when the save dialog is cancelled, so the field does not handle
    // the click itself. Without a chooseFile it behaves as a plain line edit.
    if (watched == edFileName && event->type() == QEvent::MouseButtonPress && chooseFile) {
        const QString chosen = chooseFile(saveDialogName_);
        if (!chosen.isEmpty())
            SetFileName(chosen);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFExport::SetFileName(const QString& name)
{
    QString file = name;
    // A name without an extension gets .csv: "trend" becomes "trend.csv", while "trend.txt" stays.
    // An empty name is left empty, since adding the extension would enable the Export button.
    if (!file.isEmpty() && ExtractFileExt(file).isEmpty())
        file += QStringLiteral(".csv");
    saveDialogName_ = file;
    edFileName->setText(file);
}

void TFExport::UpdateExportEnabled()
{
    bExport->setEnabled(!edFileName->text().isEmpty());
}

void TFExport::Prepare(CloudViewer& viewer, const QString& programDir)
{
    // Just the address is kept, and DoExport reads the chart through it later, so the viewer must
    // outlive the use of this window.
    viewer_ = &viewer;
    saveDialogName_ = IncludeTrailingPathDelimiter(programDir) + QStringLiteral("CsvTest.csv");
    edFileName->setText(QStringLiteral("CsvTest.csv"));
    // Called directly because textChanged is not sent when the field already held the same text.
    UpdateExportEnabled();
    sigList->clear();
    slots_.clear();
    // slots_ runs parallel to the rows of sigList. With names in slots 1 and 3 alone, the list has
    // rows 0 and 1 and slots_ holds 1 and 3, which is how DoExport gets from a row back to its
    // slot.
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const QString name = viewer.Cell(kColName, slot);
        if (name.isEmpty())
            continue;
        sigList->addItem(name);
        slots_.push_back(slot);
    }
}

void TFExport::Execute(CloudViewer& viewer, const QString& programDir)
{
    Prepare(viewer, programDir);
    exec();
}

bool TFExport::DoExport()
{
    if (!viewer_)
        return false;
    std::vector<CsvExport::Signal> list;
    for (size_t i = 0; i < slots_.size(); ++i)
        list.push_back({slots_[i], sigList->item(int(i))->text()});
    CsvExport e(viewer_->Chart(), list);
    // Removes the box of an earlier try at once. The handler of the Export button looks for a
    // child of this name to decide whether to stay open, so a leftover box would keep the window
    // open after a different failure.
    delete findChild<QMessageBox*>(QStringLiteral("ExportSpanMessage"));
    // WriteCsv makes the same check but returns just a text. Asking first tells a span that is too
    // long, which gets a message box, from a file failure, which is only logged.
    const QString span = e.SpanError(seInter->value());
    if (!span.isEmpty()) {
        log_.AddLog(QStringLiteral("ApplEvents"), span);
        // Not a blocking box: the import and the transfers go on meanwhile.
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), span, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("ExportSpanMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    QString error;
    if (!e.WriteCsv(edFileName->text(), seInter->value(), edDelimiter->text(), &error)) {
        log_.AddLog(QStringLiteral("ApplEvents"), error);
        return false;
    }
    return true;
}

// ---- Series dialog ----

TmFSelectSer::TmFSelectSer(CloudViewer& viewer, QWidget* parent) : QDialog(parent), viewer_(viewer)
{
    setObjectName(QStringLiteral("mFSelectSer"));
    setWindowTitle(QStringLiteral("Set Chart"));
    auto* grid = new QGridLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Series name")));
    ListBox1 = new QListWidget;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    left->addWidget(ListBox1);
    grid->addLayout(left, 0, 0);
    auto* right = new QFormLayout;
    mWidth = new QSpinBox;
    mWidth->setObjectName(QStringLiteral("mWidth"));
    // QSpinBox allows 0 to 99 by default and would clamp a width outside that when ShowSlot loads
    // it.
    mWidth->setRange(-1000000, 1000000);
    right->addRow(QStringLiteral("Width"), mWidth);
    mColor = new QPushButton;
    mColor->setObjectName(QStringLiteral("mColor"));
    mColor->setFlat(true);
    mColor->setAutoFillBackground(true);
    right->addRow(QStringLiteral("Color"), mColor);
    mStairs = new QCheckBox(QStringLiteral("Stairs"));
    mStairs->setObjectName(QStringLiteral("mStairs"));
    right->addRow(mStairs);
    mMarksVisible = new QCheckBox(QStringLiteral("Show value"));
    mMarksVisible->setObjectName(QStringLiteral("mMarksVisible"));
    right->addRow(mMarksVisible);
    grid->addLayout(right, 0, 1);
    auto* bottom = new QHBoxLayout;
    auto* exitButton = new QPushButton(QStringLiteral("Exit"));
    auto* bClear = new QPushButton(QStringLiteral("Clear"));
    bClear->setObjectName(QStringLiteral("bClear"));
    bottom->addWidget(exitButton);
    bottom->addWidget(bClear);
    grid->addLayout(bottom, 1, 0, 1, 2);

    chooseColor = [this](int32_t current) { return AskColor(this, current); };
    // Clearing and refilling the list moves the current row as well, with -1 for no row; neither
    // may count as a choice by the user.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && row >= 0)
            ListBox1Click(row);
    });
    // valueChanged is sent by setValue too, so without the flag showing a slot would write its
    // width back to the table.
    connect(mWidth, &QSpinBox::valueChanged, this, [this](int w) {
        if (!filling_)
            mWidthChange(w);
    });
    connect(mColor, &QPushButton::clicked, this, [this] { mColorMouseDown(); });
    // clicked comes from the user and not from setChecked, so the check boxes need no flag.
    connect(mStairs, &QCheckBox::clicked, this, [this](bool on) { mStairsClick(on); });
    connect(mMarksVisible, &QCheckBox::clicked, this, [this](bool on) { mMarksVisibleClick(on); });
    connect(exitButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(bClear, &QPushButton::clicked, this, [this] { bClearClick(); });
}

void TmFSelectSer::PaintColor(int32_t color)
{
    mColor->setStyleSheet(QStringLiteral("background-color: %1").arg(ChartColor(color).name()));
    // Keeps the integer colour beside the style sheet, for mColorMouseDown to read back as the
    // current one.
    mColor->setProperty("bgr", color);
}

void TmFSelectSer::FillList()
{
    filling_ = true;
    ListBox1->clear();
    for (int slot = 1; slot <= kSlotCount; ++slot)
        ListBox1->addItem(viewer_.Cell(kColAct, slot) == QLatin1String("1")
                              ? viewer_.Cell(kColName, slot)
                              : QStringLiteral("Free"));
    // List rows count from 0 and slots from 1, so slot 3 is row 2. The flag holds back
    // ListBox1Click here, which is why ShowSlot is called directly at the end.
    ListBox1->setCurrentRow(selectedSlot_ - 1);
    filling_ = false;
    ShowSlot(selectedSlot_);
}

void TmFSelectSer::ShowSlot(int slot)
{
    const ChartSeries& s = viewer_.Series(slot);
    filling_ = true;
    PaintColor(s.Color());
    mWidth->setValue(s.PenWidth());
    mStairs->setChecked(s.Stairs());
    filling_ = false;
}

void TmFSelectSer::ListBox1Click(int entry)
{
    // Hides the value marks of the slot being left, so this must come before selectedSlot_
    // changes. setChecked does not send clicked, hence the direct call to the handler.
    mMarksVisible->setChecked(false);
    mMarksVisibleClick(false);
    selectedSlot_ = entry + 1;
    ShowSlot(selectedSlot_);
}

void TmFSelectSer::mWidthChange(int width)
{
    // The table cell and the series hold the same setting and must be changed together, or the
    // table and the chart would disagree.
    viewer_.SetCell(kColWidth, selectedSlot_, QString::number(width));
    viewer_.Series(selectedSlot_).SetPenWidth(width);
}

void TmFSelectSer::mColorMouseDown()
{
    if (!chooseColor)
        return;
    const auto c = chooseColor(mColor->property("bgr").toInt());
    if (!c)
        return;
    PaintColor(*c);
    viewer_.SetSlotColor(selectedSlot_, *c);
    viewer_.Series(selectedSlot_).SetColor(*c);
}

void TmFSelectSer::mStairsClick(bool on)
{
    viewer_.Series(selectedSlot_).SetStairs(on);
    viewer_.SetCell(kColStairs, selectedSlot_, on ? QStringLiteral("L") : QStringLiteral("/"));
}

void TmFSelectSer::mMarksVisibleClick(bool on)
{
    viewer_.Series(selectedSlot_).EditLook([on](SeriesLook& l) {
        l.marksVisible = on;
        l.marksStyle = MarksStyle::Value;
        l.marksFrame = true;
        l.marksColor = 8421504;
    });
}

void TmFSelectSer::bClearClick()
{
    viewer_.ClearSlot(selectedSlot_);
    // Reads the list and the controls anew; the selection stays on the cleared slot.
    FillList();
}

// ---- Date and time picker ----

TFmDateTime::TFmDateTime(CloudLog& log, QWidget* parent) : QDialog(parent), log_(log)
{
    setObjectName(QStringLiteral("FmDateTime"));
    setWindowTitle(QStringLiteral("Nimbra DateTime"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    resize(200, 223);
    auto* layout = new QVBoxLayout(this);
    inDate = new QCalendarWidget;
    inDate->setObjectName(QStringLiteral("inDate"));
    inTime = new QTimeEdit;
    inTime->setObjectName(QStringLiteral("inTime"));
    inTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    layout->addWidget(inDate);
    layout->addWidget(inTime);
    // clicked is sent for a user's click and not by setSelectedDate, whereas timeChanged also
    // follows setTime and needs loading_.
    connect(inDate, &QCalendarWidget::clicked, this, [this](QDate d) { inDateClick(d); });
    connect(inTime, &QTimeEdit::timeChanged, this, [this](QTime t) {
        if (!loading_)
            inTimeChange(t);
    });
}

bool TFmDateTime::ShowDateTimePicker(GridModel* grid, int col, int row)
{
    // Grid rows count from 1 with the fixed rows first: with one fixed row, row 1 hides the picker
    // and row 2 is the first it edits. Hiding is a normal outcome and returns true.
    if (!grid || (col != 1 && col != 2) || row <= grid->FixedRows() || row > grid->RowCount()) {
        hide();
        return true;
    }
    if (grid->EffectiveReadOnly(col, row)) {
        hide();
        return true;
    }
    // Both cells must parse, whichever was clicked, since the window shows date and time together.
    const auto date = TryStrToDate(grid->Text(1, row));
    const auto time = TryStrToTime(grid->Text(2, row));
    if (!date || !time) {
        log_.AddLog(QStringLiteral("ApplEvents"),
                    QStringLiteral("'%1 %2' is not a valid date and time")
                        .arg(grid->Text(1, row), grid->Text(2, row)));
        return false;
    }
    pickerGrid_ = grid;
    pickerRow_ = row;
    // The target is already set, so without the flag setTime would write the loaded time straight
    // back into the cell.
    loading_ = true;
    inDate->setSelectedDate(ToQDate(*date));
    inTime->setTime(ToQDateTime(*time).time());
    loading_ = false;
    if (isHidden())
        show();
    return true;
}

void TFmDateTime::inDateClick(QDate date)
{
    // The picker can be opened from a Time cell while the Date column is read-only, as the data
    // editor makes it when there is a base date; a click in the calendar is then ignored.
    if (!pickerGrid_ || pickerGrid_->EffectiveReadOnly(1, pickerRow_))
        return;
    pickerGrid_->EditText(1, pickerRow_, DateToStr(FromQDate(date)));
}

void TFmDateTime::inTimeChange(QTime time)
{
    if (!pickerGrid_)
        return;
    pickerGrid_->EditText(2, pickerRow_,
                          TimeToStr(EncodeTime(time.hour(), time.minute(), time.second())));
}

// ---- About ----

TmFAbout::TmFAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("mFAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(211, 167);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Version 2.3")));
    layout->addWidget(new QLabel(QStringLiteral("Nimbra")));
    layout->addWidget(new QLabel(QStringLiteral("Cloud Viewer")));
    DatLab = new QLabel;
    DatLab->setObjectName(QStringLiteral("DatLab"));
    layout->addWidget(DatLab);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);
}

void TmFAbout::FormActivate()
{
    // The date shown is that of the program file on disk, so it changes when the file is replaced.
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    DatLab->setText(FormatDateTime(u"dddddd tt", FromQDateTime(exe.lastModified())));
}

void TmFAbout::showEvent(QShowEvent* event)
{
    FormActivate();
    QDialog::showEvent(event);
}

} // namespace vz::nimbra
