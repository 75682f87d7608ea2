#pragma once
// What ties the main window to the rest of the program: the views of the
// view base made by the controller factory (PicCtrSlots), what the views
// ask of the main window (MainViewHost), and the core services that blocks
// use (AppServices): the event journal, voice messages, the controller link,
// message boxes and the block files.
#include "vizirad/core/side_files.h"
#include "vizirad/core/view_base.h"
#include "vizirad/main/main_window.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vz {

class PortLink;
class TFPort;

// Views of the view base, created by the controller factory.
class PicCtrSlots : public ViewSlots {
public:
    // The link the new-controller dialog reads identities through (may be
    // null: the dialog then neither reads nor scans).
    PortLink* link = nullptr;
    // Opens a controller file, or runs the new-controller dialog for an
    // empty name. By default a TFNewCtr on `link`; tests put their own here.
    std::function<std::unique_ptr<TFPicCtr>(const QString& file, const QString& folder,
                                            QWidget* parent)>
        openController;

    TFController* Create(const QString& file, const QString& folder, QWidget* parent) override;
    void Destroy(TFController* view) override;
    void ReadIni(TFController& view, IniFile& ini) override;
    void WriteIni(TFController& view, IniFile& ini) override;
    QString SaveSettings(TFController& view) override;
    QString TabText(TFController& view) override;
    int32_t StateColor(TFController& view) override;
    void PollNow(TFController& view) override;
    void StartTimers(TFController& view) override;
    void PopupAt(TFController& view, const QPoint& screen) override;
    void RestorePosition(TFController& view) override;
    QWidget* Widget(TFController& view) override;
};

// What the views ask of the main window.
class MainViewHost : public ViewHost {
public:
    MainViewHost(TFMain& main, TFPort* port) : main_(main), port_(port) {}
    int LinkResult() override;
    void QueueWebEvent(TFPicCtr& view, const QString& event, TDateTime time) override;
    void RefreshCharts(TFPicCtr& view) override;
    void CheckRules(TFPicCtr& view) override;
    void ShowHistory(TFPicCtr& view, TBlock& block, int32_t col, int32_t param,
                     TDateTime date) override;
    void HideHistory() override;
    void HoverCell(TFPicCtr& view, TBlock* block, int32_t col, int32_t param, TDateTime date) override;
    void ShowMainWindow(TFPicCtr& view) override;
    void ShowBlock(TFPicCtr& view, TBlock& block) override;
    void ComputeSunRiseSet() override;
    QString HotArchiveCaption() override;

private:
    TFMain& main_;
    TFPort* port_;
};

// The program's core services.
class AppServices : public BlockFileServices {
public:
    AppServices(TFMain& main, TFPort* port) : main_(main), port_(port) {}
    void AddEvent(const QString& ctrName, const QString& text, int32_t color, int32_t reserved,
                  int32_t bgColor) override;
    void PlayVoice(const QString& name) override;
    bool Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback callback) override;
    void Warning(const QString& text) override;
    void WarningAbout(const QString& text, const TFController& about) override;
    void WarningAboutNewController(const QString& text) override;
    bool ConfirmOk(const QString& text, const TFController* about = nullptr) override;
    // A warning box that blocks nothing: the program polls on meanwhile.
    void AskLater(const void* key, const QString& text, bool withCancel, std::function<void(bool yes)> answered,
                  const TFController* about = nullptr) override;
    void AskYesNoLater(const void* key, const QString& text,
                       std::function<void(bool yes)> answered, const TFController* about = nullptr) override;
    void CloseQuestion(const void* key) override;

private:
    void Ask(const void* key, const QString& text, QMessageBox::StandardButtons buttons,
             std::function<void(bool yes)> answered, const TFController* about);

    TFMain& main_;
    TFPort* port_;
    std::map<const void*, QPointer<QMessageBox>> questions_;
};

} // namespace vz
