#pragma once
// Spoken announcements: the voice settings form and its phrase table.
//
// Every text the journal speaks passes through the phrase table: each
// phrase (a line of the text) is looked up; the operator can silence it,
// replace its wording, or attach a help file read aloud on request. New
// phrases are added as they come. The texts go to the speech engine through
// a queue with priorities; when the engine fails, synthesised speech turns
// itself off and recorded voice messages on.
#include "platform/grid/grid_model.h"
#include "platform/speech/speech.h"
#include "vizirad/main/journal.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTableView;

namespace vz {

// Columns of the phrase table; row 1 holds the settings, rows 2.. phrases.
enum : int {
    kSpeakColOn = 1,      // 0 silent, 1 spoken, 2 new (spoken)
    kSpeakColPhrase = 2,  // the phrase as produced
    kSpeakColWording = 3, // wording spoken instead; row 1: the voice's name
    kSpeakColHelp = 4,    // path of a help text file
    kSpeakFirstPhraseRow = 2,
};

// Voice used when the table cannot be loaded.
inline constexpr const char* kDefaultVoiceName = "RHVoice Elena (Russian)";

// The phrase table without a window: lookups, additions, the stored voice.
class PhraseTable {
public:
    PhraseTable();
    GridModel& Grid() { return grid_; }
    const GridModel& Grid() const { return grid_; }

    // The text split at CR into phrases, each looked up: silenced gives an
    // empty result; a wording replaces its phrase; an unknown phrase is
    // added as new. Numbers pass as they are and are never added. The
    // phrases are joined with single blanks.
    QString PreparePhrase(const QString& text);
    // First phrase row whose wording is `wording`; 0 when none.
    int FindWording(const QString& wording) const;
    // Voice named in row 1.
    QString VoiceName() const;
    void SetVoiceName(const QString& name);

    // Edits and automatic additions since the last load or save.
    bool Changed = false;

    // Loads the table; on failure keeps an empty table with the default
    // voice and answers false. A file that is there but cannot be read is
    // set aside (".bad") with a red journal line, so that saving the
    // defaults does not overwrite it.
    bool Load(const QString& path);
    bool Save(const QString& path, QString* error = nullptr);

private:
    void Reset();
    GridModel grid_;
};

class TFVoice : public QWidget, public JournalVoice {
    Q_OBJECT
public:
    // The engine stays the caller's; nullptr makes the form use Qt's.
    explicit TFVoice(SpeechEngine* engine = nullptr, QWidget* parent = nullptr);
    ~TFVoice() override;

    // The table file in the program folder.
    static QString TableFile();

    PhraseTable Phrases;

    // ---- Components ----
    QCheckBox* OnSAPIVoice = nullptr;
    QCheckBox* OnAVIVoice = nullptr;
    QComboBox* VoicesCB = nullptr;
    QSlider* VolumeTB = nullptr;
    QSlider* RateTB = nullptr;
    QPushButton* TestV = nullptr;
    QLineEdit* TextEdit = nullptr;
    QTableView* SpeakGrid = nullptr;
    QMenu* PopupMenu = nullptr;

    // ---- JournalVoice ----
    QString PreparePhrase(const QString& text) override { return Phrases.PreparePhrase(text); }
    void Speak(const QString& text, int priority) override;
    void SpeakHelp(const QString& text) override;
    bool RecordedMessagesOn() const override;

    // Priority of the last text handed to the engine.
    int LastPriority() const;
    // True when speech is ready; loads the table and the voices the first time.
    bool InitVoice();
    bool SpeechReady() const { return ready_; }
    // Column 4 of the row reads its help file aloud; otherwise the wording,
    // else the phrase. Like the test text, it waits its turn behind what
    // is being said.
    void SpeakRow(int col, int row);
    // Saves the table when it changed (also when the form loses focus).
    void SaveIfChanged();

    // ---- Handlers ----
    void VoicesCBChange();
    void OnSAPIVoiceClick();
    void TestVClick();
    void N1Click(); // "Проговорить"
    void N2Click(); // "Файл справки"
    void N3Click(); // "Править справку"

protected:
    void changeEvent(QEvent* event) override;

private:
    void Fail();
    int CurrentRow() const;
    std::unique_ptr<SpeechEngine> ownEngine_;
    SpeechEngine* engine_;
    std::unique_ptr<Speaker> speaker_;
    bool ready_ = false;
    bool tableLoaded_ = false;
};

} // namespace vz
