#pragma once
// The question whether to set a controller's clock, asked without waiting.
//
// A read that finds a controller's clock off asks the operator; the read's
// post-read goes on at once and the view shows its values. One question per
// view is on screen: a later read of the same view keeps it (its answer then
// sends the latest correction), a read that finds the clock right again or
// the view closing takes it away unanswered. An OK sends the correction
// with the next read that still finds the clock off (the block's image is
// the read's then, not one a queued read may overwrite), with the time of
// that read; an answer that comes within the call sends at once.
#include <QString>

#include <functional>

namespace vz {

class TFController;

struct ClockCorrection {
    QString question;
    bool withCancel = false;        // Yes, No and Cancel
    std::function<bool()> stillDue; // the last read still finds the clock off
    std::function<void()> send;     // writes the correction, with the time of the call
};

// Sends the correction at once without a question when `ask` is false;
// otherwise asks (or keeps the question already up for the view). True when
// the correction was sent within the call.
bool CorrectClock(TFController& view, bool ask, ClockCorrection correction);

// The last read found the clock right: the view's question goes.
void DropClockQuestion(TFController& view);

// Whether the view's question is on screen.
bool ClockQuestionOpen(const TFController& view);

} // namespace vz
