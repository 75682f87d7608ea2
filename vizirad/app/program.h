#pragma once
// The Vizirad program as one object: every view family registered, every
// window made in its order and wired to the others, the services installed.
// main() and the whole-program tests both go through it, so a test reaches a
// feature exactly as an operator of the running program does.
#include "vizirad/main/app_services.h"
#include "vizirad/main/startup.h"
#include "vizirad/main/wav_player.h"

#include <QStringList>

#include <csignal>
#include <memory>

class QObject;
class QSocketNotifier;

namespace vz {

class LinkMixerHost;
class SetGridPrompts;
class SpeechEngine;
class TFGridGraf;
class TFMain;
class TFPort;
class TFReport;
class TFSetGrid;
class TFSetInternet;
class TFVoice;
class TFWindSonic;
class ViziradApplication;

// Every view family hands its classes to the controller factory (the
// program does it first; so does anything else that makes views).
void RegisterViewFamilies();

// SIGTERM, SIGINT and SIGHUP from here on end the start-up and close the
// program once it runs, instead of killing it: main() calls it first of
// all; the program calls it when not called before.
void CatchCloseSignals();

class ViziradProgram {
public:
    // Steps 2 to 8 of the start: families, language, the windows and their
    // wiring, translation. `app` is null under a plain QApplication (tests).
    // `speech` is the voice's engine (not owned); null gives Qt's.
    explicit ViziradProgram(ViziradApplication* app = nullptr, SpeechEngine* speech = nullptr);
    ~ViziradProgram();
    ViziradProgram(const ViziradProgram&) = delete;
    ViziradProgram& operator=(const ViziradProgram&) = delete;

    // Step 9: the main window's start-up (settings, controllers, link).
    void Start(int viewerCopy, const QStringList& arguments);
    // What follows the message loop: the voice settings, the archive charts'
    // profile, the forms of the climate views; the link thread ends before
    // the views and the windows go. Called by the destructor when not before.
    void Finish();

    TFMain& Main() { return *main_; }
    TFPort& Port() { return *port_; }
    TFSetGrid& Editor() { return *setGrid_; }
    TFVoice& Voice() { return *voice_; }
    TFSetInternet& Internet() { return *internet_; }
    TFWindSonic& Wind() { return *wind_; }
    TFReport& Report() { return *report_; }
    TFGridGraf* ArchiveCharts() { return archiveCharts_.get(); }
    // The main window's close went through: the program ends.
    bool Closed() const { return closed_; }

private:
    void Wire();
    void CloseOnSystemSignals();
    void RestoreSystemSignals();

    PicCtrSlots views_;
    std::unique_ptr<TFPort> port_;
    std::unique_ptr<LinkMixerHost> mixerHost_;
    std::unique_ptr<TFSetGrid> setGrid_;
    std::unique_ptr<SetGridPrompts> editorPrompts_;
    MediaWavPlayer wavPlayer_;
    std::unique_ptr<TFMain> main_;
    std::unique_ptr<TFVoice> voice_;
    std::unique_ptr<TFSetInternet> internet_;
    std::unique_ptr<TFWindSonic> wind_;
    std::unique_ptr<TFReport> report_;
    std::unique_ptr<TFGridGraf> archiveCharts_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<ScopedServices> servicesInstalled_;
    std::unique_ptr<MainViewHost> viewHost_;
    std::unique_ptr<ScopedViewHost> hostInstalled_;
    CompanionStarter companions_;
    std::unique_ptr<QObject> hintFilter_;
    bool finished_ = false;
    bool closed_ = false;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
};

} // namespace vz
