#include "xmleditor/core/edithistory.h"

#include <algorithm>

namespace vz::qxed {

namespace {

// The bytes a text takes in UTF-8 as the control holds it (a lone
// surrogate in three).
qsizetype Utf8Bytes(const QString& text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

// The edit continues the typing of prev: grown into it when true.
bool Continue(TextEdit& prev, const TextEdit& e, Typing typing)
{
    if (typing == Typing::Insert) {
        if (!prev.removed.isEmpty() || !e.removed.isEmpty() || e.at != prev.at + prev.inserted.size())
            return false;
        prev.inserted += e.inserted;
        return true;
    }
    if (!prev.inserted.isEmpty() || !e.inserted.isEmpty() || prev.removed.isEmpty())
        return false;
    const qsizetype bytes = Utf8Bytes(e.removed);
    if (bytes < 1 || bytes > 2)
        return false;
    if (e.at + e.removed.size() == prev.at) {   // Backspace
        prev.at = e.at;
        prev.removed.prepend(e.removed);
        return true;
    }
    if (e.at == prev.at) {   // Delete
        prev.removed += e.removed;
        return true;
    }
    return false;
}

} // namespace

void EditHistory::Record(TextEdit edit, bool join, Typing typing)
{
    if (mAt < mSteps.size()) {
        mSteps.erase(mSteps.begin() + qsizetype(mAt), mSteps.end());
        if (mSaved > qsizetype(mAt))
            mSaved = -1;
    }
    if (mAt > 0) {
        Entry& last = mSteps.back();
        if (join) {
            last.edits.push_back(std::move(edit));
            last.open = false;
            return;
        }
        // A step that leads to the saved state is not grown.
        if (typing != Typing::None && last.open && !AtSavePoint() && Continue(last.edits.back(), edit, typing))
            return;
    }
    mSteps.push_back({{std::move(edit)}, typing != Typing::None});
    ++mAt;
}

void EditHistory::Seal()
{
    if (mAt > 0)
        mSteps[mAt - 1].open = false;
}

const EditHistory::Step* EditHistory::Undo()
{
    if (mAt == 0)
        return nullptr;
    Entry& e = mSteps[--mAt];
    e.open = false;
    // Typing after it starts a step of its own.
    if (mAt > 0)
        mSteps[mAt - 1].open = false;
    return &e.edits;
}

const EditHistory::Step* EditHistory::Redo()
{
    if (mAt == mSteps.size())
        return nullptr;
    Entry& e = mSteps[mAt++];
    e.open = false;
    return &e.edits;
}

namespace {

// The span a step changed: from start, removed characters of the text
// before it, end in the text after it.
struct Span {
    qsizetype start = 0, removed = 0, end = 0;
};

Span SpanOf(const EditHistory::Step& step)
{
    Span s;
    bool first = true;
    for (const TextEdit& e : step) {
        if (first) {
            s = {e.at, e.removed.size(), e.at + e.inserted.size()};
            first = false;
            continue;
        }
        // The span in the text before this edit grows to take it in; what
        // it grows by stood in the text before the step too.
        const qsizetype from = std::min(s.start, e.at);
        const qsizetype to = std::max(s.end, e.at + e.removed.size());
        s.removed += (to - from) - (s.end - s.start);
        s.start = from;
        s.end = to + e.inserted.size() - e.removed.size();
    }
    return s;
}

} // namespace

qsizetype EditHistory::CaretAfterUndo(const Step& step)
{
    const Span s = SpanOf(step);
    return s.start + s.removed;
}

qsizetype EditHistory::CaretAfterRedo(const Step& step) { return SpanOf(step).end; }

void EditHistory::Apply(QString& text, const TextEdit& edit, bool undo)
{
    const QString& out = undo ? edit.inserted : edit.removed;
    text.replace(edit.at, out.size(), undo ? edit.removed : edit.inserted);
}

void EditHistory::Clear()
{
    const bool saved = AtSavePoint();
    mSteps.clear();
    mAt = 0;
    mSaved = saved ? 0 : -1;
}

void EditHistory::DropFailed(bool undo)
{
    if (undo) {
        // Step mAt stays done; it and those before it are gone.
        const std::size_t gone = mAt + 1;
        if (gone > mSteps.size())
            return;
        mSteps.erase(mSteps.begin(), mSteps.begin() + qsizetype(gone));
        mSaved = mSaved >= qsizetype(gone) ? mSaved - qsizetype(gone) : -1;
        mAt = 0;
    } else {
        // Step mAt - 1 stays undone; it and those after it are gone.
        if (mAt == 0)
            return;
        --mAt;
        mSteps.erase(mSteps.begin() + qsizetype(mAt), mSteps.end());
        if (mSaved > qsizetype(mAt))
            mSaved = -1;
    }
}

} // namespace vz::qxed
