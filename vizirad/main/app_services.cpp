/*
 * Joins the main window to its controller views and to the blocks behind them. Calls on a view
 * arrive with the abstract TFController, pass through Pic, which casts it to TFPicCtr, and are
 * forwarded to the view. Calls from views and blocks go the other way, into the main window, its
 * event journal or the port, and a null port is tolerated. Questions that do not block are held in
 * a map by key: Ask enters a box there, and its answer or CloseQuestion takes it out again.
 */
#include "vizirad/main/app_services.h"
#include "vizirad/main/rule_block.h"

#include "vizirad/core/climate_math.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/link.h"
#include "vizirad/core/port_window.h"
#include "vizirad/core/window_stack.h"
#include "vizirad/main/new_controller.h"

#include "platform/paths/paths.h"

#include <QAction>
#include <QMessageBox>
#include <QTimer>

namespace vz {

namespace {

// The cast is to a reference, so a view that is not a TFPicCtr throws std::bad_cast here instead
// of giving a null pointer.
TFPicCtr& Pic(TFController& view) { return dynamic_cast<TFPicCtr&>(view); }

} // namespace

// ---- Views ----

TFController* PicCtrSlots::Create(const QString& file, const QString& folder, QWidget* parent)
{
    std::unique_ptr<TFPicCtr> view;
    // The hook goes first, for an empty file name as well as for a named file.
    if (openController) {
        view = openController(file, folder, parent);
    } else if (!file.isEmpty()) {
        // A named file opens without the new-controller dialog.
        view = OpenControllerFile(file, folder);
    } else {
        TFNewCtr dialog(link, parent);
        view = dialog.OpenControllerFile(file, folder);
    }
    if (!view)
        return nullptr;
    // Views are windows of their own that the main window pops up.
    view->setParent(parent, Qt::Window);
    // Ownership passes to the caller as a plain pointer, to be given back through Destroy. A
    // parent set above would also delete the view if it were still a child when the parent goes.
    return view.release();
}

// The view must not be null. Its destructor takes it off the parent's child list, so the parent
// does not delete it again.
void PicCtrSlots::Destroy(TFController* view) { delete &Pic(*view); }

// The views keep their own keys in the settings file the main window has
// open; it saves the file after the last view.
void PicCtrSlots::ReadIni(TFController& view, IniFile& ini) { Pic(view).ReadIni(ini); }

void PicCtrSlots::WriteIni(TFController& view, IniFile& ini) { Pic(view).WriteIni(ini); }

QString PicCtrSlots::SaveSettings(TFController& view)
{
    QString fileName;
    Pic(view).SaveSettings(fileName);
    return fileName;
}

QString PicCtrSlots::TabText(TFController& view)
{
    QString text;
    Pic(view).TabText(text);
    return text;
}

int32_t PicCtrSlots::StateColor(TFController& view) { return Pic(view).StateColor(); }

void PicCtrSlots::PollNow(TFController& view) { Pic(view).ValueTimerTimer(); }

void PicCtrSlots::StartTimers(TFController& view)
{
    TFPicCtr& pic = Pic(view);
    // Either timer may be missing; the other is started all the same.
    if (pic.ValueTimer)
        pic.ValueTimer->start();
    if (pic.PicTimer)
        pic.PicTimer->start();
}

void PicCtrSlots::PopupAt(TFController& view, const QPoint& screen)
{
    Pic(view).PopupAt(screen.x(), screen.y());
}

void PicCtrSlots::RestorePosition(TFController& view) { Pic(view).RestorePosition(); }

QWidget* PicCtrSlots::Widget(TFController& view) { return &Pic(view); }

// ---- View host ----

int MainViewHost::LinkResult() { return port_ ? port_->Link().LinkResult() : 0; }

void MainViewHost::QueueWebEvent(TFPicCtr& view, const QString& event, TDateTime time)
{
    // The prefix is needed: the plain name would find this member first, and with the same three
    // arguments it would call itself without end.
    vz::QueueWebEvent(view, event, time);
}

void MainViewHost::RefreshCharts(TFPicCtr& view) { main_.UpdateView(view); }

void MainViewHost::CheckRules(TFPicCtr& view) { vz::CheckRules(view); }

void MainViewHost::HideHistory() { main_.HideHistory(); }

void MainViewHost::ShowHistory(TFPicCtr&, TBlock& block, int32_t col, int32_t param, TDateTime date)
{
    main_.ShowHistory(block, col, param, date);
}

void MainViewHost::HoverCell(TFPicCtr& view, TBlock* block, int32_t col, int32_t param, TDateTime date)
{
    // Passes the top-level widget the view sits in, which is the view itself when it is a window
    // of its own.
    main_.HoverViewCell(view.window(), block, col, param, date);
}

void MainViewHost::ShowMainWindow(TFPicCtr& view) { main_.ShowController(&view); }

void MainViewHost::ShowBlock(TFPicCtr&, TBlock& block) { main_.ShowBlockEditor(&block); }

void MainViewHost::ComputeSunRiseSet() { vz::ComputeSunRiseSet(); }

QString MainViewHost::HotArchiveCaption()
{
    return main_.mnHotArchive ? main_.mnHotArchive->text() : ViewHost::HotArchiveCaption();
}

// ---- Core services ----

void AppServices::AddEvent(const QString& ctrName, const QString& text, int32_t color,
                           int32_t reserved, int32_t bgColor)
{
    main_.EventJournal().AddEvent(ctrName, text, color, reserved, bgColor);
}

void AppServices::PlayVoice(const QString& name) { main_.EventJournal().PlayVoice(name); }

bool AppServices::Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback callback)
{
    // Without a port the answer is false and the callback is dropped uncalled.
    return port_ && port_->Request(block, cmd, offset, std::move(callback));
}

void AppServices::Warning(const QString& text) { main_.warning(text); }

void AppServices::WarningAbout(const QString& text, const TFController& about) { main_.WarnAbout(text, about); }

void AppServices::WarningAboutNewController(const QString& text) { main_.WarnAboutNewController(text); }

bool AppServices::ConfirmOk(const QString& text, const TFController* about)
{
    // The operator's commands ask (a write, a form's send).
    return main_.AskModal(text, QMessageBox::Warning, QMessageBox::No | QMessageBox::Ok, QMessageBox::Ok, about);
}

void AppServices::AskLater(const void* key, const QString& text, bool withCancel,
                           std::function<void(bool yes)> answered, const TFController* about)
{
    // Ask turns Ok and Yes into true and any other button into false, so No and Cancel look the
    // same to the callback.
    Ask(key, text,
        withCancel ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                   : QMessageBox::No | QMessageBox::Ok,
        std::move(answered), about);
}

void AppServices::AskYesNoLater(const void* key, const QString& text,
                                std::function<void(bool yes)> answered, const TFController* about)
{
    Ask(key, text, QMessageBox::Yes | QMessageBox::No, std::move(answered), about);
}

void AppServices::Ask(const void* key, const QString& text, QMessageBox::StandardButtons buttons,
                      std::function<void(bool yes)> answered, const TFController* about)
{
    // One question per key: an earlier box with this key goes away first and its callback is not
    // called.
    CloseQuestion(key);
    // Titled as the main window is while it shows the controller asked
    // about, whichever it shows now.
    const QString title = about ? ControllerCaption(*about) : main_.windowTitle();
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, buttons, &main_);
    box->setWindowModality(Qt::NonModal);
    // The box deletes itself after closing. The map therefore holds a QPointer, which becomes null
    // then and does not dangle.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box,
                     [this, key, box, answered = std::move(answered)](int button) {
                         // Answered once: a box answered already, or put
                         // aside for a newer question, answers nothing.
                         const auto found = questions_.find(key);
                         if (found == questions_.end() || found->second != box)
                             return;
                         // Erased before the callback runs, so an answer that asks again under the
                         // same key finds the place free and its new box stays recorded.
                         questions_.erase(found);
                         if (answered)
                             answered(button == QMessageBox::Ok || button == QMessageBox::Yes);
                     });
    questions_[key] = box;
    StayAbove(*box);
    box->show();
}

void AppServices::CloseQuestion(const void* key)
{
    const auto found = questions_.find(key);
    if (found == questions_.end())
        return;
    // Copied out first, because erasing the entry destroys the pointer stored in it.
    QPointer<QMessageBox> box = found->second;
    questions_.erase(found);
    if (box) {
        // Taken away unanswered.
        QObject::disconnect(box, &QMessageBox::finished, nullptr, nullptr);
        // Closing a dialog emits finished, which is why the signal is cut before this call.
        box->close();
    }
}

} // namespace vz
