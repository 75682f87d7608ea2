/*
 * Turns journal texts into speech by way of an editable phrase table, and gives the operator a
 * form for voice, volume, rate and that table. PreparePhrase maps a text to its spoken wording and
 * adds unknown phrases as it goes; Speak takes a text and a priority and passes them to the
 * Speaker, which drives the engine. The engine is started on first need by InitVoice, and `ready_`
 * guards the calls that need it running. Fail clears that flag and switches the check boxes over
 * to recorded messages. Table edits collect in `Changed` and reach the file through SaveIfChanged.
 */
#include "vizirad/main/speech.h"

#include "platform/grid/grid_file.h"
#include "platform/grid/grid_view.h"
#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "platform/text/format.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/message_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>

namespace vz {

namespace {

constexpr int kMsgOriginal = 507;  // "Исходная фраза"
constexpr int kMsgNewWording = 508; // "Новая фраза"
constexpr int kMsgHelp = 18;       // "Справка"
constexpr int kMsgVoice = 509;     // "Голос"
constexpr int kMsgHelpFiles = 322; // "Файлы техописаний"
constexpr int kMsgAllFiles = 323;  // "Все файлы"
constexpr int kMsgNamesFolder = 5; // "Имена"
constexpr int kSpeakCols = 4;

// Accepts the phrase if either attempt parses it: the first with the call's default format, the
// second with a plain FormatSettings{}. Blanks around the number are ignored.
bool IsNumber(const QString& phrase)
{
    return TryStrToFloat(phrase.trimmed()).has_value()
           || TryStrToFloat(phrase.trimmed(), FormatSettings{}).has_value();
}

} // namespace

// ---- Phrase table ----

PhraseTable::PhraseTable() { Reset(); }

// Leaves only row 1, the settings row, so the first unknown phrase lands in row 2, which is
// kSpeakFirstPhraseRow.
void PhraseTable::Reset()
{
    grid_.SetSize(kSpeakCols, 1);
    grid_.Clear();
    grid_.SetFixedRows(0);
    grid_.SetFixedCols(0);
    grid_.SetColControl(kSpeakColOn, GridControl::Check);
    grid_.SetColReadOnly(kSpeakColPhrase, true);
    grid_.SetText(kSpeakColPhrase, 1, Msg(kMsgVoice));
    grid_.SetText(kSpeakColWording, 1, QString::fromLatin1(kDefaultVoiceName));
    // Room for the headings and the phrases beneath them.
    grid_.SetColWidth(kSpeakColOn, 24);
    grid_.SetColWidth(kSpeakColPhrase, 220);
    grid_.SetColWidth(kSpeakColWording, 220);
    grid_.SetColWidth(kSpeakColHelp, 180);
}

// Example: with "A" reworded to "B" and "C" unknown, "A\r12\rC\r" gives "B 12 C" and adds a row
// for "C".
QString PhraseTable::PreparePhrase(const QString& text)
{
    QStringList phrases = text.split(QLatin1Char('\r'));
    if (text.endsWith(QLatin1Char('\r')))
        phrases.removeLast();
    QStringList spoken;
    for (const QString& phrase : phrases) {
        if (phrase.isEmpty())
            continue;
        // Tested before the lookup, so that changing readings do not fill the table with a row
        // each.
        if (IsNumber(phrase)) {
            spoken << phrase;
            continue;
        }
        int found = 0;
        for (int row = kSpeakFirstPhraseRow; row <= grid_.RowCount(); ++row)
            if (grid_.Text(kSpeakColPhrase, row) == phrase) {
                found = row;
                break;
            }
        if (found == 0) {
            const int row = grid_.RowCount() + 1;
            grid_.SetRowCount(row);
            // "2" marks the phrase as new. Only "0" silences, so it is spoken now and on later
            // lookups, until the operator unticks it.
            grid_.SetText(kSpeakColOn, row, QStringLiteral("2"));
            grid_.SetText(kSpeakColPhrase, row, phrase);
            Changed = true;
            spoken << phrase;
            continue;
        }
        // One silenced phrase drops the whole text, including the phrases already collected. Rows
        // added for earlier unknown phrases stay, and the phrases after this one are not looked
        // up.
        if (grid_.Text(kSpeakColOn, found) == QLatin1String("0"))
            return {};
        const QString wording = grid_.Text(kSpeakColWording, found);
        spoken << (wording.isEmpty() ? phrase : wording);
    }
    return spoken.join(QLatin1Char(' '));
}

// The search starts below row 1, so the voice name kept in the same column is not taken for a
// wording. Row numbers start at 1, which lets callers test the result 0 as false.
int PhraseTable::FindWording(const QString& wording) const
{
    for (int row = kSpeakFirstPhraseRow; row <= grid_.RowCount(); ++row)
        if (grid_.Text(kSpeakColWording, row) == wording)
            return row;
    return 0;
}

QString PhraseTable::VoiceName() const { return grid_.Text(kSpeakColWording, 1); }

void PhraseTable::SetVoiceName(const QString& name)
{
    grid_.SetText(kSpeakColWording, 1, name);
    // Set here as well as by the form's grid listener, because a table used without the form has
    // no such listener.
    Changed = true;
}

bool PhraseTable::Load(const QString& path)
{
    // Read into a separate model, so a file that fails halfway leaves nothing of itself in the
    // live grid.
    GridModel loaded;
    // Noted before anything moves the file: a missing file just gives the defaults, while one that
    // exists but fails is set aside and journalled.
    const bool exists = QFileInfo::exists(path);
    GridFileError e = LoadGridFile(loaded, path);
    // A file that reads well but is too small counts as damaged too, since the code relies on row
    // 1 and on column 4.
    if (e.ok() && (loaded.ColCount() < kSpeakCols || loaded.RowCount() < 1))
        e.message = QStringLiteral("таблица меньше %1 колонок и 1 строки").arg(kSpeakCols);
    if (!e.ok()) {
        Reset();
        // Cleared after Reset, whose cell changes can set it through the form's listener. The
        // defaults are therefore not written until something is really edited.
        Changed = false;
        // The operator's table is set aside before the defaults can be
        // saved over it, and the journal says where it went.
        if (exists) {
            const QString aside = SetArchiveAside(path);
            Services().AddEvent(Ctx().ViziradName,
                                QStringLiteral("Файл фраз поврежден: %1 (%2)%3")
                                    .arg(path, e.message,
                                         aside.isEmpty() ? QString()
                                                         : QStringLiteral("; сохранен как ") + aside),
                                kKeepColor, 255, kKeepColor);
        }
        return false;
    }
    CopyGridContent(loaded, grid_);
    // Set again after the copy, so that the check boxes and the read-only phrase column do not
    // depend on what the file held.
    grid_.SetColControl(kSpeakColOn, GridControl::Check);
    grid_.SetColReadOnly(kSpeakColPhrase, true);
    Changed = false;
    return true;
}

// `Changed` is cleared only on success, so after a failed write the next SaveIfChanged tries
// again.
bool PhraseTable::Save(const QString& path, QString* error)
{
    const GridFileError e = SaveGridFile(grid_, path);
    if (!e.ok()) {
        if (error)
            *error = e.message;
        return false;
    }
    Changed = false;
    return true;
}

// ---- The form ----

TFVoice::TFVoice(SpeechEngine* engine, QWidget* parent) : QWidget(parent, Qt::Window)
{
    // A form given no engine owns one; from here on both cases use `engine_` alike.
    if (!engine) {
        ownEngine_ = std::make_unique<QtSpeechEngine>();
        engine = ownEngine_.get();
    }
    engine_ = engine;
    speaker_ = std::make_unique<Speaker>(*engine_);
    speaker_->onFailure = [this](const QString&) { Fail(); };

    setObjectName(QStringLiteral("FVoice"));
    setWindowTitle(QStringLiteral("Параметры голоса"));
    OnSAPIVoice = new QCheckBox(QStringLiteral("Синтезированный голос"), this);
    OnSAPIVoice->setObjectName(QStringLiteral("OnSAPIVoice"));
    OnSAPIVoice->setChecked(true);
    OnAVIVoice = new QCheckBox(QStringLiteral("Голос из AVI файлов"), this);
    OnAVIVoice->setObjectName(QStringLiteral("OnAVIVoice"));
    OnAVIVoice->setChecked(true);
    VoicesCB = new QComboBox(this);
    VoicesCB->setObjectName(QStringLiteral("VoicesCB"));
    VolumeTB = new QSlider(Qt::Horizontal, this);
    VolumeTB->setObjectName(QStringLiteral("VolumeTB"));
    VolumeTB->setRange(0, 100);
    RateTB = new QSlider(Qt::Horizontal, this);
    RateTB->setObjectName(QStringLiteral("RateTB"));
    // Positions 0..10 stand for engine rates -5..5, so the middle position 5 is rate 0.
    RateTB->setRange(0, 10);
    RateTB->setValue(10);
    TestV = new QPushButton(QStringLiteral("Проба голоса"), this);
    TestV->setObjectName(QStringLiteral("TestV"));
    TestV->setEnabled(false);
    TextEdit = new QLineEdit(QStringLiteral("Голосовое сопровождение  (programm)"), this);
    TextEdit->setObjectName(QStringLiteral("TextEdit"));
    auto* grid = new GridView(Phrases.Grid(), this);
    grid->setObjectName(QStringLiteral("SpeakGrid"));
    SpeakGrid = grid;

    PopupMenu = new QMenu(this);
    QAction* n1 = PopupMenu->addAction(QStringLiteral("Проговорить"), this, &TFVoice::N1Click);
    n1->setObjectName(QStringLiteral("N1"));
    QAction* n2 = PopupMenu->addAction(QStringLiteral("Файл справки"), this, &TFVoice::N2Click);
    n2->setObjectName(QStringLiteral("N2"));
    QAction* n3 = PopupMenu->addAction(QStringLiteral("Править справку"), this, &TFVoice::N3Click);
    n3->setObjectName(QStringLiteral("N3"));
    SpeakGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, so the viewport and not the
    // table maps it to the screen.
    connect(SpeakGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(SpeakGrid->viewport()->mapToGlobal(at)); });

    auto* form = new QFormLayout;
    form->addRow(OnSAPIVoice, OnAVIVoice);
    form->addRow(new QLabel(Msg(kMsgVoice), this), VoicesCB);
    form->addRow(new QLabel(QStringLiteral("Громкость"), this), VolumeTB);
    form->addRow(new QLabel(QStringLiteral("Скорость"), this), RateTB);
    form->addRow(new QLabel(QStringLiteral("Фраза"), this), TextEdit);
    form->addRow(TestV);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    // The table's own headings over columns 2 to 4; the check boxes have none.
    grid->ShowHeadings({QString(), Msg(kMsgOriginal), Msg(kMsgNewWording), Msg(kMsgHelp)});
    layout->addWidget(SpeakGrid, 1);

    // `activated` comes only from the operator's choice, not from setCurrentIndex. InitVoice can
    // therefore select an entry without storing it as a new choice.
    connect(VoicesCB, &QComboBox::activated, this, &TFVoice::VoicesCBChange);
    // `valueChanged` also fires when InitVoice moves the slider. `ready_` is still false at that
    // point, so the engine's own volume is not sent back to it.
    connect(VolumeTB, &QSlider::valueChanged, this, [this](int v) {
        if (ready_)
            engine_->SetVolume(v);
    });
    connect(RateTB, &QSlider::valueChanged, this, [this](int v) {
        if (ready_)
            engine_->SetRate(v - 5);
    });
    // `clicked` is not emitted by setChecked, so Fail can untick the box without starting the
    // engine again.
    connect(OnSAPIVoice, &QCheckBox::clicked, this, &TFVoice::OnSAPIVoiceClick);
    connect(TestV, &QPushButton::clicked, this, &TFVoice::TestVClick);
    connect(&Phrases.Grid(), &GridModel::changed, this, [this](int what, QRect) {
        if (what & kGridCellsChanged)
            Phrases.Changed = true;
    });
    // The table is read at once, so that the first journal line already
    // meets its silenced phrases.
    tableLoaded_ = true;
    // Runs after the listener is connected, but Load ends by clearing `Changed`, so filling the
    // grid does not count as an edit.
    Phrases.Load(TableFile());
}

TFVoice::~TFVoice()
{
    // The speaker goes first, while the engine it refers to and the widgets its failure callback
    // touches still exist.
    speaker_.reset();
}

QString TFVoice::TableFile() { return ExeDir() + QStringLiteral("Speak.grd"); }

bool TFVoice::RecordedMessagesOn() const { return OnAVIVoice->isChecked(); }

int TFVoice::LastPriority() const { return speaker_->LastPriority(); }

// Unticking the synthesised voice makes later Speak calls return at once instead of retrying a
// broken engine for each journal line. The operator ticks the box to try again.
void TFVoice::Fail()
{
    ready_ = false;
    OnSAPIVoice->setChecked(false);
    OnAVIVoice->setChecked(true);
    TestV->setEnabled(false);
}

bool TFVoice::InitVoice()
{
    if (!tableLoaded_) {
        tableLoaded_ = true;
        Phrases.Load(TableFile());
    }
    VoicesCB->clear();
    if (!engine_->Start()) {
        Fail();
        return false;
    }
    VolumeTB->setValue(engine_->Volume());
    // Inverse of the slider's handler: engine rate -2 shows as position 3.
    RateTB->setValue(engine_->Rate() + 5);
    const QStringList voices = engine_->Voices();
    VoicesCB->addItems(voices);
    int stored = -1;
    int uss = -1;
    for (int i = 0; i < voices.size(); ++i) {
        if (voices[i] == Phrases.VoiceName())
            stored = i;
        // Matches names such as the default voice's "(Russian)"; with several matches the last one
        // wins.
        if (voices[i].contains(QLatin1String("uss")))
            uss = i;
    }
    // Must precede the voice selection, because VoicesCBChange does nothing while the flag is
    // false.
    ready_ = true;
    TestV->setEnabled(true);
    if (stored >= 0) {
        VoicesCB->setCurrentIndex(stored);
        // The engine is set directly, without VoicesCBChange, so finding the stored voice again
        // does not mark the table as changed.
        if (!engine_->SetVoice(stored)) {
            Fail();
            return false;
        }
    } else if (!voices.isEmpty()) {
        // The stored voice is not installed: take a "uss" voice, else the first. VoicesCBChange
        // then writes that name into the table in place of the stored one.
        VoicesCB->setCurrentIndex(uss >= 0 ? uss : 0);
        VoicesCBChange();
    }
    // VoicesCBChange returns nothing; a failure inside it shows only as Fail having cleared the
    // flag.
    if (!ready_)
        return false;
    return true;
}

void TFVoice::VoicesCBChange()
{
    if (!ready_ || VoicesCB->count() == 0 || VoicesCB->currentIndex() < 0)
        return;
    // The box was filled in the order of Voices(), so its index is the engine's voice index. The
    // box must not be sorted.
    if (!engine_->SetVoice(VoicesCB->currentIndex())) {
        Fail();
        return;
    }
    Phrases.SetVoiceName(VoicesCB->currentText());
}

void TFVoice::OnSAPIVoiceClick()
{
    if (OnSAPIVoice->isChecked() && !ready_)
        InitVoice();
}

// The first text spoken starts the engine. Once ready, unticking the box only mutes: the engine
// stays started and ticking again needs no new start.
void TFVoice::Speak(const QString& text, int priority)
{
    if (!OnSAPIVoice->isChecked())
        return;
    if (!ready_ && !InitVoice())
        return;
    speaker_->Speak(text, priority);
}

void TFVoice::SpeakHelp(const QString& text)
{
    if (!OnSAPIVoice->isChecked() || (!ready_ && !InitVoice()))
        return;
    // The text is matched against the wordings, not the original phrases. A row without a help
    // file has its wording read instead.
    if (const int row = Phrases.FindWording(text))
        SpeakRow(kSpeakColHelp, row);
}

void TFVoice::SpeakRow(int col, int row)
{
    if (!ready_ || row < kSpeakFirstPhraseRow || row > Phrases.Grid().RowCount())
        return;
    const GridModel& g = Phrases.Grid();
    const QString help = g.Text(kSpeakColHelp, row);
    if (col == kSpeakColHelp && !help.isEmpty()) {
        QFile f(NativePath(help));
        if (f.open(QIODevice::ReadOnly))
            speaker_->SpeakInTurn(FromCp1251(f.readAll()));
        // A help file that is named but cannot be opened gives silence, not the wording.
        return;
    }
    const QString wording = g.Text(kSpeakColWording, row);
    speaker_->SpeakInTurn(wording.isEmpty() ? g.Text(kSpeakColPhrase, row) : wording);
}

void TFVoice::TestVClick()
{
    if (ready_)
        speaker_->SpeakInTurn(TextEdit->text());
}

// Grid rows count from 1 and view rows from 0, so 0 here means no selection; callers reject it
// together with the settings row.
int TFVoice::CurrentRow() const
{
    const QModelIndex i = SpeakGrid->currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void TFVoice::N1Click()
{
    const QModelIndex i = SpeakGrid->currentIndex();
    // The column under the cursor decides: the help column reads the file aloud, the others speak
    // the phrase.
    if (i.isValid())
        SpeakRow(i.column() + 1, i.row() + 1);
}

void TFVoice::N2Click()
{
    const int row = CurrentRow();
    if (row < kSpeakFirstPhraseRow)
        return;
    const QString filter = Msg(kMsgHelpFiles) + QStringLiteral("(*.txt);;") + Msg(kMsgAllFiles)
                           + QStringLiteral("(*)");
    const QString file = QFileDialog::getOpenFileName(this, windowTitle(), ExeDir(), filter);
    if (!file.isEmpty())
        Phrases.Grid().SetText(kSpeakColHelp, row, file);
}

void TFVoice::N3Click()
{
    const int row = CurrentRow();
    if (row < kSpeakFirstPhraseRow)
        return;
    GridModel& g = Phrases.Grid();
    // A row without a help file gets a path built from its number, so row 7 gets "Help7.txt". An
    // existing path is kept.
    if (g.Text(kSpeakColHelp, row).isEmpty())
        g.SetText(kSpeakColHelp, row,
                  ExeDir() + MessageFolderName(kMsgNamesFolder) + QStringLiteral("/Help")
                      + QString::number(row) + QStringLiteral(".txt"));
    const QString file = NativePath(g.Text(kSpeakColHelp, row));
    if (!FileExists(file)) {
        QFile f(file);
        f.open(QIODevice::WriteOnly); // an empty help text to edit
    }
    OpenDocument(file);
}

void TFVoice::SaveIfChanged()
{
    if (Phrases.Changed)
        Phrases.Save(TableFile());
}

void TFVoice::changeEvent(QEvent* event)
{
    // The event comes on gaining and on losing activation; only the loss saves.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        SaveIfChanged();
    QWidget::changeEvent(event);
}

} // namespace vz
