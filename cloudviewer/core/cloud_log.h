#pragma once
// The log pane of Nimbra as a model: every part of the viewer reports its
// failures and transfers here as one line "hh:mm-:tag:text". The pane keeps
// the most recent lines only. Main thread only; the FTP thread reaches it
// through its invoker.
#include <QString>
#include <QStringList>

#include <functional>

namespace vz::nimbra {

class CloudLog {
public:
    // Lines above this count push the oldest line out before a new one is
    // appended, so the pane holds at most kMaxLines + 1 lines.
    static constexpr int kMaxLines = 50;

    // Appends "<hh:mm>-:<tag>:<text>" with the time of Clock::Now(). An
    // empty tag leaves two colons side by side. Line breaks in the text
    // become blanks, so one call is always one line.
    void AddLog(const QString& tag, const QString& text);

    const QStringList& Lines() const { return lines_; }
    void Clear() { lines_.clear(); }

    // Called after every change (a pane redraws from Lines()).
    void SetOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

private:
    QStringList lines_;
    std::function<void()> onChanged_;
};

} // namespace vz::nimbra
