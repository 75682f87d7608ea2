/*
 * Keeps the event journal as pairs of rows, shows them through a listener, speaks them on request
 * and appends them to one log file per day. AddEvent is the way in: it words the text, makes room
 * when the grid is full, appends the pair, speaks it and last reports a log failure. flushedRows_
 * counts the leading rows already dealt with by FlushRows, and only those may be dropped.
 * Ctx().SpeakPriority is shared with the callers: they set it before AddEvent, which clears it.
 */
#include "vizirad/main/journal.h"

#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "vizirad/core/message_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vz {

// ---- Silent defaults ----

void JournalVoice::Speak(const QString&, int) {}
void JournalVoice::SpeakHelp(const QString&) {}
void WavPlayer::Play(const QString&) {}

namespace {

// The constructor and the setters fall back to these statics, so voice_ and player_ are called
// without a null test.
JournalVoice& SilentVoice()
{
    static JournalVoice voice;
    return voice;
}

WavPlayer& SilentPlayer()
{
    static WavPlayer player;
    return player;
}

// Suspends the grid's painting for a scope.
class UpdateGuard {
public:
    // Painting resumes however the scope is left. A copy would end the update twice, so copying is
    // off.
    explicit UpdateGuard(JournalRows& rows) : rows_(rows) { rows_.beginUpdate(); }
    ~UpdateGuard() { rows_.endUpdate(); }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;

private:
    JournalRows& rows_;
};

} // namespace

// ---- Journal ----

Journal::Journal(JournalVoice* voice, WavPlayer* player)
    : voice_(voice ? voice : &SilentVoice()), player_(player ? player : &SilentPlayer())
{
}

Journal::~Journal() = default;

void Journal::SetVoice(JournalVoice* voice) { voice_ = voice ? voice : &SilentVoice(); }

void Journal::SetPlayer(WavPlayer* player) { player_ = player ? player : &SilentPlayer(); }

void Journal::AddEvent(const QString& ctrName, const QString& text, int32_t color,
                       int32_t textColor, int32_t bgColor)
{
    if (text.isEmpty())
        return;
    ViziradContext& c = Ctx();

    // A caller that asked for speech gets its text through the phrase table.
    // A silenced phrase keeps the event's own text in the grid and the log,
    // and only stays unspoken.
    QString shown = text;
    bool silenced = false;
    if (c.SpeakPriority > 0) {
        const QString prepared = voice_->PreparePhrase(text);
        if (prepared.isEmpty())
            silenced = true;
        else
            shown = prepared;
    }

    // Flushing comes first because DropWrittenRows removes only rows that a flush has passed.
    if (rowCount() > kJournalMaxRows) {
        FlushRows();
        DropWrittenRows();
    }

    AppendEvent(ctrName, shown, color, textColor, bgColor);

    // Tested anew because AppendEvent raises the priority to 2 for rule and alarm colours. An
    // event that arrived with priority 0 is then spoken in its own words, as the phrase table was
    // skipped above.
    if (c.SpeakPriority > 0) {
        if (!silenced) {
            // The controller's name is spoken only when it changes: two events of A and one of B
            // give "A text", "text", "B text".
            if (ctrName != lastSpoken_) {
                const QString name = voice_->PreparePhrase(ctrName);
                voice_->Speak(name.isEmpty() ? shown : name + QLatin1Char(' ') + shown,
                              c.SpeakPriority);
                lastSpoken_ = ctrName;
            } else {
                voice_->Speak(shown, c.SpeakPriority);
            }
        }
        c.SpeakPriority = 0;
    }

    ReportLogFailure();
}

void Journal::AppendEvent(const QString& ctrName, const QString& text, int32_t color,
                          int32_t textColor, int32_t bgColor)
{
    const TDateTime now = Clock::Now();

    // One event takes two rows: the controller's name with time and mark, then the message.
    JournalRow event;
    event.time = TimeToStr(now);
    event.text = ctrName;
    event.fontColor = color;
    event.when = now;
    if (color == kJournalRuleColor || color == kJournalAlarmColor)
        Ctx().SpeakPriority = 2;
    // Own events, alarms and errors (a text in the alarm colour) always go
    // to the day's log.
    event.mark = color == kJournalOwnColor || color == kJournalAlarmColor
                         || textColor == kJournalAlarmColor
                     ? kJournalLoggedRow
                     : kJournalEventRow;
    if (bgColor != kKeepColor)
        event.background = bgColor;
    else if (color == kJournalOwnColor)
        event.background = kJournalOwnBackground;

    JournalRow textRow;
    textRow.mark = kJournalTextRow;
    textRow.text = text;
    textRow.when = now;
    if (textColor != 0 && textColor != kKeepColor)
        textRow.fontColor = textColor;

    // A new event of another controller stays hidden while the filter is on.
    const bool hidden = !allVisible_ && ctrName != filterName_;
    event.visible = textRow.visible = !hidden;

    UpdateGuard guard(*this);
    // Rows count from 1: with 10 rows present the new pair is 11 and 12. The listener hears of the
    // hiding only after the insertion, when the rows exist.
    const int first = rowCount() + 1;
    if (listener_)
        listener_->beginInsertRows(first, 2);
    rows_.push_back(std::move(event));
    rows_.push_back(std::move(textRow));
    if (listener_) {
        listener_->endInsertRows();
        if (hidden) {
            listener_->rowVisibilityChanged(first, false);
            listener_->rowVisibilityChanged(first + 1, false);
        }
    }
    if (!hidden && autoScroll)
        showLastRow();
}

void Journal::DropWrittenRows()
{
    // Only rows already written may go, so a log file that cannot be written
    // loses nothing: the grid then keeps growing until it can.
    const int count = std::min(kJournalDropRows, flushedRows_);
    if (count <= 0)
        return;
    if (listener_)
        listener_->beginRemoveRows(1, count);
    rows_.erase(rows_.begin(), rows_.begin() + count);
    // The count shifts with the rows: with 350 rows written, dropping 100 leaves the first 250 as
    // written.
    flushedRows_ -= count;
    if (listener_)
        listener_->endRemoveRows();
}

bool Journal::FlushJournal()
{
    const bool ok = FlushRows();
    // The report adds an event, so it waits until the flush has finished with the rows. Its own
    // rows go out with a later flush.
    ReportLogFailure();
    return ok;
}

bool Journal::FlushRows()
{
    // Lines of one day in a row go to that day's file in one write.
    struct Batch {
        QDate day;
        QByteArray lines;
        int firstRow; // the first row the batch covers
    };
    std::vector<Batch> batches;
    const int last = rowCount();
    for (int r = flushedRows_ + 1; r <= last; ++r) {
        const JournalRow& row = Row(r);
        // A message row begins no line of its own; its text is joined to the event row before it.
        if (row.mark < 0)
            continue;
        // A skipped row still counts as dealt with once the flush succeeds, so turning keepJournal
        // on later does not write it.
        if (row.mark == kJournalEventRow && !keepJournal)
            continue;
        const QDate day = ToQDate(row.when);
        // Events at 23:59 and 00:01 start two batches, one for each day's file.
        if (batches.empty() || batches.back().day != day)
            batches.push_back({day, {}, r});
        const QString text = r < last ? Row(r + 1).text : QString();
        batches.back().lines += ToCp1251(row.time + QStringLiteral(" | ") + row.text
                                         + QStringLiteral(" | ") + text);
        batches.back().lines += "\r\n";
    }
    // Nothing to write still makes today's file, which the journal viewer
    // opens next.
    if (batches.empty())
        batches.push_back({ToQDate(Clock::Now()), {}, last + 1});

    for (const Batch& batch : batches) {
        if (!WriteLines(batch.day, batch.lines)) {
            // The batches before this one are on disk, so the retry begins here: if this one
            // starts at row 11, flushedRows_ becomes 10.
            flushedRows_ = batch.firstRow - 1;
            return false;
        }
    }
    flushedRows_ = last;
    logFailing_ = false;
    return true;
}

bool Journal::WriteLines(const QDate& day, const QByteArray& lines)
{
    const QString name = JournalFileName(day);
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile file(name);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (ok) {
        const qint64 size = file.size();
        // QFile buffers its writes, so flush belongs to the test: a full disk may show only there.
        ok = file.write(lines) == lines.size() && file.flush();
        // A half-written batch is taken back, so the retry does not write
        // its first lines twice.
        if (!ok)
            file.resize(size);
    }
    if (ok) {
        file.close();
        ok = file.error() == QFileDevice::NoError;
    }
    // One report covers a run of failures, until a successful FlushRows clears logFailing_. It is
    // only noted here, because adding an event now would change the rows in the middle of a flush.
    if (!ok && !logFailing_) {
        logFailing_ = true;
        failureText_ = Msg(56) + QLatin1Char(' ') + QDir::toNativeSeparators(name)
                       + QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
        failureToReport_ = true;
    }
    return ok;
}

void Journal::ReportLogFailure()
{
    // AddEvent ends by calling this method again; reporting_ stops that recursion.
    if (!failureToReport_ || reporting_)
        return;
    failureToReport_ = false;
    reporting_ = true;
    // A waiting speech request is put aside, so that AddEvent does not spend it on the report.
    const int priority = Ctx().SpeakPriority;
    Ctx().SpeakPriority = 0;
    AddEvent(Ctx().ViziradName, failureText_, kJournalOwnColor, kKeepColor, kKeepColor);
    Ctx().SpeakPriority = priority;
    reporting_ = false;
}

void Journal::PlayVoice(const QString& name)
{
    // A message that comes while another is playing is dropped, not queued.
    if (!voice_->RecordedMessagesOn() || player_->IsPlaying())
        return;
    // Voice names come from definition tables and rules: one plain file
    // name part only.
    if (!IsSafeNamePart(name))
        return;
    const QString file = ExeDir() + QStringLiteral("VoiceMessages/") + name + QStringLiteral(".wav");
    if (FileExists(file))
        player_->Play(file);
}

// ---- Filter ----

void Journal::CellReleased(int row, int column)
{
    if (column != 2 || row < 1 || row > rowCount())
        return;
    if (allVisible_)
        SetAllVisible(false, row);
    if (rowMark(row) >= 0 && Row(row).text != filterName_) {
        filterName_ = Row(row).text.left(kJournalFilterNameMax);
        FilterJournal(filterName_, *this, allVisible_);
    }
}

void Journal::SetAllVisible(bool checked, int selectedRow)
{
    // AppendEvent obeys the flag for new events even when no valid row is given; the rows already
    // there then keep their visibility.
    allVisible_ = checked;
    if (selectedRow >= 1 && selectedRow <= rowCount() && rowMark(selectedRow) >= 0)
        FilterJournal(Row(selectedRow).text, *this, allVisible_);
}

void Journal::CellDoubleClicked(int row, int column)
{
    if (row < 1 || row > rowCount() || column < 1 || column > 2)
        return;
    const JournalRow& r = Row(row);
    voice_->SpeakHelp(column == 1 ? r.time : r.text);
}

// ---- JournalRows ----

QString Journal::controllerText(int row) const
{
    return row >= 1 && row <= rowCount() ? Row(row).text : QString();
}

int Journal::rowMark(int row) const
{
    return row >= 1 && row <= rowCount() ? Row(row).mark : kJournalTextRow;
}

void Journal::setRowVisible(int row, bool visible)
{
    if (row < 1 || row > rowCount())
        return;
    JournalRow& r = rows_[size_t(row - 1)];
    // An unchanged row ends here, so a filter pass over the whole grid notifies the listener only
    // of real changes.
    if (r.visible == visible)
        return;
    r.visible = visible;
    if (listener_)
        listener_->rowVisibilityChanged(row, visible);
}

void Journal::beginUpdate()
{
    if (listener_)
        listener_->beginUpdate();
}

void Journal::endUpdate()
{
    if (listener_)
        listener_->endUpdate();
}

void Journal::showLastRow()
{
    if (listener_)
        listener_->showLastRow();
}

// ---- Recording fakes ----

QString RecordingVoice::PreparePhrase(const QString& text)
{
    // Each request is recorded, silenced ones too. Silencing wins over rewording, and of several
    // rewordings of one text the first applies.
    prepared << text;
    if (silenced.contains(text))
        return {};
    for (const auto& [from, to] : rewordings)
        if (from == text)
            return to;
    return text;
}

void RecordingVoice::Speak(const QString& text, int priority) { spoken.push_back({text, priority}); }

void RecordingVoice::SpeakHelp(const QString& text) { helps << text; }

} // namespace vz
