#pragma once
// The history of a document's text: every change, whichever view of the
// text or command made it, is an edit of the text's own characters, and the
// edits are grouped into the steps Undo takes back and Redo makes again, as
// the editing control groups typing.
#include <QString>

#include <cstdint>
#include <vector>

namespace vz::qxed {

// One change of a text: at an offset (UTF-16 units), what it took out there
// and what it put in its place.
struct TextEdit {
    qsizetype at = 0;
    QString removed;
    QString inserted;
    bool operator==(const TextEdit&) const = default;
};

// What an edit was typed as. The control joins a character typed right
// after the one before it, and a character deleted by Backspace or Delete
// (one or two bytes of UTF-8) next to the one deleted before, to that
// step; anything else starts a step of its own.
enum class Typing : uint8_t { None, Insert, Remove };

class EditHistory {
public:
    using Step = std::vector<TextEdit>;

    // Records an edit made to the text: part of the newest step when join
    // (the same command made it), the newest step's typing continued when
    // typing allows, else a step of its own. Steps that could have been done
    // again are gone; a saved state among them is no longer reachable.
    void Record(TextEdit edit, bool join, Typing typing = Typing::None);
    // The next edit starts a step of its own.
    void Seal();

    bool CanUndo() const { return mAt > 0; }
    bool CanRedo() const { return mAt < mSteps.size(); }
    // The step taken back or made again: its edits in the order they were
    // made (nullptr when there is none). Taken back, the text is changed
    // back from the last edit to the first.
    const Step* Undo();
    const Step* Redo();
    // Where the control leaves the caret, nothing selected, after a step
    // taken back (after the text it put back) or made again (after the
    // text it put in), the span the step changed taken as one.
    static qsizetype CaretAfterUndo(const Step& step);
    static qsizetype CaretAfterRedo(const Step& step);
    // An edit made on text, or taken back.
    static void Apply(QString& text, const TextEdit& edit, bool undo);

    // The text as it stands is the one loaded or saved; or none is.
    void SetSavePoint() { mSaved = qsizetype(mAt); }
    void ForgetSavePoint() { mSaved = -1; }
    bool AtSavePoint() const { return mSaved == qsizetype(mAt); }
    // No step to take back or make again; the text stays saved when it is.
    void Clear();
    // The step Undo (undo) or Redo just gave could not be applied and the
    // text is as it was before: that step and every one beyond it that way
    // are gone, those the other way kept (and a saved state among them).
    void DropFailed(bool undo);

private:
    struct Entry {
        Step edits;
        // Typing may go on in this step.
        bool open = false;
    };
    std::vector<Entry> mSteps;
    std::size_t mAt = 0;      // steps done
    qsizetype mSaved = 0;     // steps done in the saved state; -1: none
};

} // namespace vz::qxed
