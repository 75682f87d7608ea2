#include "vizirad/core/clock_question.h"

#include "vizirad/core/controller.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/view_guard.h"

#include <map>
#include <memory>

namespace vz {

namespace {

struct Pending {
    ViewRef view;
    ClockCorrection correction;
    bool approved = false; // OK came while no read was being handled
};

std::map<const TFController*, Pending>& Questions()
{
    static std::map<const TFController*, Pending> questions;
    return questions;
}

// The view whose question is being asked within CorrectClock.
const TFController*& AskingNow()
{
    static const TFController* asking = nullptr;
    return asking;
}

// A view that closes takes its question along.
void WatchClosingViews()
{
    static const bool connected = [] {
        QObject::connect(&ViewNotices(), &ViewEvents::Closing, &ViewNotices(),
                         [](TFController* view) {
                             if (view)
                                 DropClockQuestion(*view);
                         });
        return true;
    }();
    (void)connected;
}

// True when the correction went out.
bool Answered(const TFController* key, bool yes)
{
    auto& questions = Questions();
    const auto found = questions.find(key);
    if (found == questions.end())
        return false;
    if (!yes || !found->second.view.get()) {
        questions.erase(found);
        return false;
    }
    if (AskingNow() != key) {
        // The block's image may be overwritten by a read queued meanwhile:
        // the correction goes out after the next read that still finds the
        // clock off, as an answer within the read would.
        found->second.approved = true;
        return false;
    }
    Pending pending = std::move(found->second);
    questions.erase(found);
    if (pending.correction.stillDue && !pending.correction.stillDue())
        return false;
    if (!pending.correction.send)
        return false;
    pending.correction.send();
    return true;
}

} // namespace

bool CorrectClock(TFController& view, bool ask, ClockCorrection correction)
{
    if (!ask) {
        if (correction.send)
            correction.send();
        return true;
    }
    WatchClosingViews();
    auto& questions = Questions();
    if (const auto found = questions.find(&view); found != questions.end()) {
        if (found->second.view.get()) {
            if (found->second.approved) {
                questions.erase(found);
                if (correction.send)
                    correction.send();
                return true;
            }
            // Not stacked: the question on screen sends the latest correction.
            found->second.correction = std::move(correction);
            return false;
        }
        questions.erase(found);
    }
    const QString text = correction.question;
    const bool withCancel = correction.withCancel;
    questions[&view] = Pending{ViewRef(&view), std::move(correction), false};
    // Services that answer at once (tests, no window) send within the call.
    auto sent = std::make_shared<bool>(false);
    const TFController* key = &view;
    const TFController* outer = AskingNow();
    AskingNow() = key;
    Services().AskLater(key, text, withCancel, [key, sent](bool yes) { *sent = Answered(key, yes); }, &view);
    AskingNow() = outer;
    return *sent;
}

void DropClockQuestion(TFController& view)
{
    auto& questions = Questions();
    const auto found = questions.find(&view);
    if (found == questions.end())
        return;
    questions.erase(found);
    Services().CloseQuestion(&view);
}

bool ClockQuestionOpen(const TFController& view)
{
    const auto found = Questions().find(&view);
    return found != Questions().end() && found->second.view.get() && !found->second.approved;
}

} // namespace vz
