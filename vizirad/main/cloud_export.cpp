/*
 * Sends chosen cells of a block to a file that a separate viewer program picks up, and offers the
 * form where the operator chooses them. The form writes one alias file per block; ExportCloudData
 * reads it back, turns the aliases into five lines each from the block's current values and
 * appends them to the hand-over file. Both files are runs of five-line records without separators,
 * so only the line count tells where a record starts. Whether the viewer runs is looked up once
 * and remembered in gNimbraState, which the export and the form share.
 */
#include "vizirad/main/cloud_export.h"

#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"
#include "platform/paths/file_replace.h"
#include "platform/paths/paths.h"
#include "platform/presence/presence.h"
#include "platform/text/cp1251.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/controller.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vz {

namespace {

// Holds 0, 1 (neither found nor started) or 33 (runs). Once set, the answer stands until
// ResetNimbraState, without another look at the viewer.
int gNimbraState = 0;

NimbraLauncher& Launcher()
{
    static NimbraLauncher launcher;
    return launcher;
}

QStringList ReadLines(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // "a\r\nb\r\n" splits into "a\r", "b\r" and "", and ends up as a and b. Blank lines elsewhere
    // must stay, since an empty unit still fills its place in a record.
    QStringList lines = FromCp1251(f.readAll()).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    // The final line end leaves one empty piece.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

bool WriteLines(const QString& fileName, const QStringList& lines)
{
    ForceDirectories(ExtractFilePath(fileName));
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += ToCp1251(l) + "\r\n";
    QString why;
    return ReplaceFile(fileName, bytes, false, &why);
}

// Text of one cell, empty when the block throws, so that a record can still be made for a cell
// that cannot be read.
QString CellText(TBlock& block, int col, int param)
{
    QString text;
    try {
        block.Value(kModeFormat, col, param, text);
    } catch (const std::exception&) {
        text.clear();
    }
    return text;
}

} // namespace

QString CloudAliasFileName(const TBlock& block)
{
    const QString name = block.Owner->DisplayName() + QLatin1Char('_') + block.ShortName;
    if (!IsSafeNamePart(name))
        return {};
    return JoinPath(ExeDir(), QStringLiteral("web/") + name + QStringLiteral(".cld"));
}

QString CloudDataFileName() { return JoinPath(ExeDir(), QStringLiteral("web/Cloud.dat")); }

std::vector<CloudAlias> LoadCloudAliases(const QString& fileName)
{
    const QStringList lines = ReadLines(fileName);
    std::vector<CloudAlias> out;
    for (qsizetype i = 0; i + 5 <= lines.size(); i += 5)
        out.push_back({lines[i], lines[i + 1], lines[i + 2], lines[i + 3], lines[i + 4]});
    return out;
}

bool SaveCloudAliases(const QString& fileName, const std::vector<CloudAlias>& records)
{
    if (records.empty() || fileName.isEmpty())
        return false;
    QStringList lines;
    for (const CloudAlias& r : records)
        lines << r.Name << r.Alias << r.Unit << r.Code << r.Mode;
    return WriteLines(fileName, lines);
}

CloudAlias NewCloudAlias(TBlock& block, int col, int param)
{
    CloudAlias a;
    a.Name = CellText(block, 0, param);
    if (block.ColCount > 1)
        a.Name += QLatin1Char('_') + CellText(block, col, 0);
    if (const TParamDef* def = block.ParamDef(param))
        a.Unit = def->Unit;
    // Parameter 7 in column 2 becomes 2007, which CloudRecordLines splits again into 2007 / 1000 =
    // 2 and 2007 % 1000 = 7. The split gives back the same cell only for parameters below 1000.
    a.Code = QString::number(param + col * 1000);
    a.Mode = block.Index == 0 ? QStringLiteral("day") : QStringLiteral("mon");
    return a;
}

// Gives five lines or none, never part of a record, because ExportCloudData joins the results
// without marks between them. A code that is negative or not a number, or a cell that throws,
// drops just this alias; the others still go out.
QStringList CloudRecordLines(TBlock& block, const CloudAlias& alias)
{
    bool ok = false;
    const int code = alias.Code.trimmed().toInt(&ok);
    if (!ok || code < 0)
        return {};
    QString text;
    double value = 0;
    try {
        value = block.Value(kModeFormat, code / 1000, code % 1000, text);
    } catch (const std::exception&) {
        return {};
    }
    return {DateTimeToStr(block.DataTime), alias.Alias, FormatFloat(u"0.##", value), alias.Unit,
            alias.Mode};
}

void ExportCloudData(TBlock& block)
{
    const QString aliasFile = CloudAliasFileName(block);
    if (aliasFile.isEmpty() || !FileExists(aliasFile))
        return;
    const std::vector<CloudAlias> aliases = LoadCloudAliases(aliasFile);
    // The viewer is started only once there is an alias to export. Without it nothing is written,
    // so the hand-over file does not grow while nobody reads and deletes it.
    if (aliases.empty() || !StartNimbra())
        return;
    QStringList added;
    for (const CloudAlias& a : aliases)
        added += CloudRecordLines(block, a);
    if (added.isEmpty())
        return;
    const QString dataFile = CloudDataFileName();
    // A missing file reads as no lines, so the export begins a new one. Of 13 lines found, 10 are
    // kept.
    QStringList lines = ReadLines(dataFile);
    // Only whole records stay: a torn tail would shift every record after it.
    lines = lines.mid(0, lines.size() - lines.size() % 5);
    WriteLines(dataFile, lines + added);
}

// ---- The cloud viewer ----

int NimbraState() { return gNimbraState; }
void ResetNimbraState() { gNimbraState = 0; }
void SetNimbraLauncher(NimbraLauncher launcher) { Launcher() = std::move(launcher); }

namespace {

// Starts the viewer unless it runs; `started` says whether this call
// started it.
bool FindOrStartNimbra(bool& started)
{
    started = false;
    if (gNimbraState > 32)
        return true;
    if (gNimbraState != 0)
        return false;
    const NimbraLauncher& l = Launcher();
    // A hook left empty in the launcher falls back to the real window search or program start.
    // When the window was found, started stays false, which is how ShowNimbra tells a viewer that
    // ran already from a new one.
    const bool found = l.find ? l.find() : WindowExists(QStringLiteral("TmFNimbra"));
    bool runs = found;
    if (!found)
        runs = started = l.start ? l.start()
                                 : bool(StartProgram(QStringLiteral("Nimbra"), {QStringLiteral("s")}));
    gNimbraState = runs ? 33 : 1;
    return runs;
}

} // namespace

bool StartNimbra()
{
    bool started = false;
    return FindOrStartNimbra(started);
}

bool ShowNimbra()
{
    bool started = false;
    if (!FindOrStartNimbra(started))
        return false;
    // One just started shows itself where it has nowhere else to live;
    // one that ran already is asked to come forward.
    if (started)
        return true;
    const NimbraLauncher& l = Launcher();
    return l.bringForward ? l.bringForward()
                          : PostWindowMessage(QStringLiteral("TmFNimbra"), QString(), WindowMessage::BringToFront);
}

// ---- The alias form ----

TFSetCloud::TFSetCloud(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FSetCloud"));
    setWindowTitle(QStringLiteral("Nimbra Cloud Data"));
    grid_ = new GridModel(this);
    grid_->SetSize(5, 1);
    grid_->SetFixedRows(1);
    const char* heads[] = {"Name", "Alias", "Unit", "xy", "Mode"};
    for (int c = 1; c <= 5; ++c)
        grid_->SetText(c, 1, QLatin1String(heads[c - 1]));
    // Name and code are derived from the chosen cell; an edited code would point the alias at
    // another cell.
    grid_->SetColReadOnly(1, true);
    grid_->SetColReadOnly(4, true);
    grid_->SetColWidth(1, 200);
    grid_->SetColWidth(2, 200);
    // Test exports through the alias file on disk, not through the grid, so after an edit it would
    // still send the old aliases. It stays off until Prepare fills the form again.
    grid_->OnEdited = [this](GridModel&, int, int) { bTest->setEnabled(false); };
    view_ = new GridView(*grid_, this);
    view_->setObjectName(QStringLiteral("AliasGrid"));
    PBlock = new QLabel(this);
    PBlock->setObjectName(QStringLiteral("PBlock"));
    bTest = new QPushButton(QStringLiteral("Test"), this);
    bTest->setObjectName(QStringLiteral("bTest"));
    bOk = new QPushButton(QStringLiteral("OK"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(PBlock);
    l->addWidget(view_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bTest);
    buttons->addStretch();
    buttons->addWidget(bOk);
    buttons->addWidget(BitBtn2);
    l->addLayout(buttons);
    connect(bTest, &QPushButton::clicked, this, &TFSetCloud::TestClick);
    connect(bOk, &QPushButton::clicked, this, [this] {
        // The form goes first: the program gives the keyboard back to the
        // window the operator was in once it has gone (the window stack
        // settles on its hide, queued before this), and the viewer OK
        // brings forward must come after that, over that window.
        accept();
        QTimer::singleShot(0, this, [this] { OkClick(); });
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TFSetCloud::~TFSetCloud() = default;

bool TFSetCloud::Prepare(TBlock& block, int col, int param)
{
    if (col <= 0 || param <= 0)
        return false;
    block_ = &block;
    std::vector<CloudAlias> records = LoadCloudAliases(CloudAliasFileName(block));
    // The new record goes in last, even when the cell already has one. Its alias is empty, so
    // OkClick drops it unless the operator fills it in.
    records.push_back(NewCloudAlias(block, col, param));
    GridUpdate batch(*grid_);
    grid_->SetRowCount(int(records.size()) + 1);
    for (size_t i = 0; i < records.size(); ++i) {
        const int r = int(i) + 2;
        const CloudAlias& a = records[i];
        grid_->SetText(1, r, a.Name);
        grid_->SetText(2, r, a.Alias);
        grid_->SetText(3, r, a.Unit);
        grid_->SetText(4, r, a.Code);
        grid_->SetText(5, r, a.Mode);
    }
    PBlock->setText(block.Owner->DisplayName() + QStringLiteral("  ") + block.ShortName);
    bTest->setEnabled(true);
    return true;
}

std::vector<CloudAlias> TFSetCloud::Rows() const
{
    std::vector<CloudAlias> out;
    for (int r = 2; r <= grid_->RowCount(); ++r)
        out.push_back({grid_->Text(1, r), grid_->Text(2, r), grid_->Text(3, r), grid_->Text(4, r),
                       grid_->Text(5, r)});
    return out;
}

void TFSetCloud::OkClick()
{
    // Null once the block's view has closed, which can happen between filling the form and this
    // call.
    TBlock* block = block_.get();
    if (!block)
        return;
    std::vector<CloudAlias> keep;
    // Clearing an alias deletes its record: with three filled rows and one of them cleared, two
    // are saved.
    for (const CloudAlias& a : Rows())
        if (!a.Alias.isEmpty())
            keep.push_back(a);
    if (!keep.empty())
        SaveCloudAliases(CloudAliasFileName(*block), keep);
    // The operator asked for the cloud: the viewer comes into sight.
    ShowNimbra();
}

void TFSetCloud::TestClick()
{
    TBlock* block = block_.get();
    if (!block)
        return;
    // The file is read from its start, into a working copy of the block;
    // the records before the one shown are passed over.
    TDateTime shown = block->DataTime;
    // The record the editor shows beside the image, when it shows one.
    if (BlockWorkingCopy* record = ShownRecordOf(*block)) {
        // While the span lives the block stands for the record on show, so DataTime is that
        // record's. The time is copied out because the reads below change it.
        const BlockWorkingCopy::Span in(*record);
        shown = block->DataTime;
    }
    {
        const BlockReadScope working(*block);
        // Each read puts the next record into the block. An equal time counts, so the record on
        // show is exported too.
        while (ReadNextArchived(*block, shown))
            if (block->DataTime >= shown)
                ExportCloudData(*block);
    }
    // Off until the next Prepare, since a second press would append the same records again.
    bTest->setEnabled(false);
}

void EditCloudAliases(TBlock& block, int col, int param)
{
    static TFSetCloud* form = nullptr; // made on first use, kept for the run
    // Tested here as well as in Prepare, so that a call for a caption cell does not even create
    // the form.
    if (col <= 0 || param <= 0)
        return;
    if (!form)
        form = new TFSetCloud;
    if (form->Prepare(block, col, param))
        form->exec();
}

} // namespace vz
