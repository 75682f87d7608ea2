#pragma once
// The event journal: the running list of what happened, two grid rows per
// event, with the overflow written to one plain-text log file per day and
// alarm lines spoken. This is the model; journal_view.h shows it in a grid.
//
// Every part of the program writes to it through AddEvent, in the main
// thread. Rows are numbered from 1, as the grid shows them.
#include "platform/text/datetime.h"
#include "vizirad/core/context.h"
#include "vizirad/core/helpers.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace vz {

// Colours the journal gives a meaning to (Windows BGR values).
inline constexpr int32_t kJournalOwnColor = 0xFF6060;  // Vizirad's own events: always logged
inline constexpr int32_t kJournalAlarmColor = 255;     // alarms: always logged, spoken
inline constexpr int32_t kJournalRuleColor = 0xA0A0FF; // rule hits: spoken
inline constexpr int32_t kJournalOwnBackground = 0xF0E0FF; // background of own events

// Grid rows above which AddEvent writes the log and drops the oldest rows.
inline constexpr int kJournalMaxRows = 200;
// Rows dropped at a time (25 events).
inline constexpr int kJournalDropRows = 50;
// Longest controller name the filter keeps.
inline constexpr int kJournalFilterNameMax = 80;

// Row marks.
enum : int {
    kJournalTextRow = -1,  // second row of an event: its text in column 2
    kJournalEventRow = 0,  // first row: time and controller
    kJournalLoggedRow = 1, // first row of an event that always goes to the log
};

// One grid row.
struct JournalRow {
    QString time;            // column 1: event rows only, the long time format
    QString text;            // column 2: controller (event row) or event text
    int mark = kJournalEventRow;
    int32_t fontColor = kKeepColor; // column 2's own font colour
    int32_t background = kKeepColor;
    bool visible = true;
    TDateTime when = 0;      // when the event was added (both rows)
};

// The speech the journal uses: the phrase table and the engine.
class JournalVoice {
public:
    virtual ~JournalVoice() = default;
    // The text through the phrase table: replaced wordings, or "" when a
    // phrase of it is silenced.
    virtual QString PreparePhrase(const QString& text) { return text; }
    // Speaks the text (asynchronously) with that priority.
    virtual void Speak(const QString& text, int priority);
    // Speaks the help attached to the phrase worded as text.
    virtual void SpeakHelp(const QString& text);
    // The "recorded voice messages" switch of the voice settings.
    virtual bool RecordedMessagesOn() const { return true; }
};

// Plays recorded voice messages (WAV files).
class WavPlayer {
public:
    virtual ~WavPlayer() = default;
    virtual bool IsPlaying() const { return false; }
    // Starts playing the file; failures are the player's own to ignore.
    virtual void Play(const QString& fileName);
};

// What the grid on top of the journal is told, so that it follows the rows.
class JournalListener {
public:
    virtual ~JournalListener() = default;
    // Painting is suspended between these two.
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
    // Rows first..first+count-1 are about to appear, and have appeared.
    virtual void beginInsertRows(int first, int count) = 0;
    virtual void endInsertRows() = 0;
    // Rows first..first+count-1 are about to go, and have gone.
    virtual void beginRemoveRows(int first, int count) = 0;
    virtual void endRemoveRows() = 0;
    virtual void rowVisibilityChanged(int row, bool visible) = 0;
    virtual void showLastRow() {}
};

class Journal : public JournalRows {
public:
    // The voice and the player stay the caller's; nullptr uses silent ones.
    explicit Journal(JournalVoice* voice = nullptr, WavPlayer* player = nullptr);
    ~Journal() override;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    void SetVoice(JournalVoice* voice);
    void SetPlayer(WavPlayer* player);
    // The grid that shows the rows (nullptr: none).
    void SetListener(JournalListener* listener) { listener_ = listener; }

    // ---- Writing ----
    // Appends an event: controller name, text, colour, the colour of the
    // text (0 or kKeepColor = none; the alarm colour marks an error, which
    // always goes to the log), background (kKeepColor = none). Speaks it
    // when the caller set SpeakPriority (context) or the colour is an alarm
    // or rule colour.
    void AddEvent(const QString& ctrName, const QString& text, int32_t color, int32_t textColor,
                  int32_t bgColor);
    // Plays "VoiceMessages/<name>.wav" of the program folder when recorded
    // messages are on and nothing plays yet.
    void PlayVoice(const QString& name);
    // Writes the rows not yet written, each event to the log file of its own
    // day. False when a file could not be written: the rows from there on
    // stay unwritten and the next flush tries them again. The first failure
    // after a success is journalled once.
    bool FlushJournal();

    // ---- Switches of the main window ----
    // "Вести журналы": events without a log colour are written too.
    bool keepJournal = false;
    // "Автосдвиг": scroll to each new event.
    bool autoScroll = true;
    bool AllVisible() const { return allVisible_; }

    // ---- Filter ----
    // The mouse was released on cell (row, column) of the grid.
    void CellReleased(int row, int column);
    // "Все контроллеры" was set to `checked` (by the operator or by
    // CellReleased); selectedRow is the grid's selected row, 0 when none.
    void SetAllVisible(bool checked, int selectedRow);
    QString JournalFilterName() const { return filterName_; }

    // ---- State ----
    const std::vector<JournalRow>& Rows() const { return rows_; }
    const JournalRow& Row(int row) const { return rows_.at(size_t(row - 1)); }
    int JournalFlushedRows() const { return flushedRows_; }
    bool HasUnwrittenRows() const { return rowCount() > flushedRows_; }
    QString LastSpokenController() const { return lastSpoken_; }
    // The help spoken on a double click on a cell of that text.
    void CellDoubleClicked(int row, int column);

    // JournalRows (the filter's view of the grid)
    int rowCount() const override { return int(rows_.size()); }
    QString controllerText(int row) const override;
    int rowMark(int row) const override;
    void setRowVisible(int row, bool visible) override;
    void beginUpdate() override;
    void endUpdate() override;
    void showLastRow() override;

private:
    void AppendEvent(const QString& ctrName, const QString& text, int32_t color, int32_t textColor,
                     int32_t bgColor);
    bool FlushRows();
    void DropWrittenRows();
    void ReportLogFailure();
    bool WriteLines(const QDate& day, const QByteArray& lines);

    JournalVoice* voice_;
    WavPlayer* player_;
    JournalListener* listener_ = nullptr;
    std::vector<JournalRow> rows_;
    int flushedRows_ = 0;
    QString filterName_;
    QString lastSpoken_;
    bool allVisible_ = true;
    // A write failed and was reported; cleared by the next good write.
    bool logFailing_ = false;
    bool failureToReport_ = false;
    QString failureText_;
    bool reporting_ = false; // the failure line is being added
};

// ---- Recording fakes for tests ----

class RecordingVoice : public JournalVoice {
public:
    struct Spoken {
        QString text;
        int priority;
    };
    // Phrases (whole texts) that the phrase table silences or rewords.
    QStringList silenced;
    QList<QPair<QString, QString>> rewordings;
    bool recordedOn = true;

    std::vector<Spoken> spoken;
    QStringList prepared;
    QStringList helps;

    QString PreparePhrase(const QString& text) override;
    void Speak(const QString& text, int priority) override;
    void SpeakHelp(const QString& text) override;
    bool RecordedMessagesOn() const override { return recordedOn; }
};

class RecordingWavPlayer : public WavPlayer {
public:
    bool playing = false;
    QStringList played;
    bool IsPlaying() const override { return playing; }
    void Play(const QString& fileName) override { played << fileName; }
};

} // namespace vz
