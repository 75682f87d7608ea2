#pragma once
// What the controller core asks of the rest of the program: the event
// journal, recorded voice messages, the controller link, the main window's
// message boxes, and the engines that blocks hand their archive, XML and
// network-file work to. The program installs its implementation at
// start-up; without one the core runs against the silent defaults of the
// base class, and tests install the recording fake below.
#include "platform/text/datetime.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vz {

class TBlock;
class TFController;

// Called in the main thread when a request of a block is finished, or
// directly when no request was needed.
using TBlockCallback = std::function<void()>;

// Link commands.
inline constexpr uint8_t kCmdRead = 0x50;
inline constexpr uint8_t kCmdWrite = 0xA0;

// Modes of LoadArchived: which record of the file to show.
enum : int {
    kArchiveFirst = 0,
    kArchivePrevious = 1,
    kArchiveNext = 2,
    kArchiveLast = 3,
    kArchiveSeek = 4, // record ArchiveSeek
};

class CoreServices {
public:
    virtual ~CoreServices() = default;

    // ---- Event journal ----
    // Appends an event (controller name, text, colour, reserved, background;
    // 0x1FFFFFFF = no colour).
    virtual void AddEvent(const QString& ctrName, const QString& text, int32_t color,
                          int32_t reserved, int32_t bgColor);
    // Plays the recorded voice message of that name.
    virtual void PlayVoice(const QString& name);

    // ---- Controller link ----
    // Queues a read (kCmdRead) or write (kCmdWrite) of the block. False when
    // it is not queued (PortLink::Request says when): an operator's write
    // that is not has not reached the controller, and its sender keeps what
    // the operator put.
    virtual bool Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback callback);

    // ---- Message boxes of the main window ----
    // A warning with an OK button.
    virtual void Warning(const QString& text);
    // The same about a controller or one of its blocks: its title names
    // `about` as the questions' do. The default gives Warning.
    virtual void WarningAbout(const QString& text, const TFController& about);
    // The same about the controller being added, which is not made yet: its
    // title names no controller. The default gives Warning.
    virtual void WarningAboutNewController(const QString& text);
    // A warning with the buttons No and OK; true when the operator chose OK.
    // `about` is the controller the question concerns, which its title
    // names (none: the main window's title).
    virtual bool ConfirmOk(const QString& text, const TFController* about = nullptr);
    // The same question without waiting for the answer (also Cancel with
    // `withCancel`): `answered` runs when the operator answers, with true
    // for OK. `key` names the question for CloseQuestion. The default asks
    // ConfirmOk and answers at once.
    virtual void AskLater(const void* key, const QString& text, bool withCancel,
                          std::function<void(bool yes)> answered, const TFController* about = nullptr);
    // The same with the buttons Yes and No, for questions the operator
    // answers with yes or no; `answered` gets true for Yes. `about` is the
    // controller the question concerns, which its title names (none: the
    // main window's title). The default asks AskLater without Cancel.
    virtual void AskYesNoLater(const void* key, const QString& text,
                               std::function<void(bool yes)> answered, const TFController* about = nullptr);
    // Takes the question of `key` off the screen; it is never answered.
    virtual void CloseQuestion(const void* key);

    // ---- Block engines ----
    // Appends the block's image to its archive.
    virtual void SaveToArchive(TBlock& block);
    // Loads one record of the block's archive of that date into the block;
    // true when a record was read.
    virtual bool LoadArchived(TBlock& block, int mode, TDateTime date);
    // Puts the block's image into the network-management drop folder.
    virtual void WriteNetFile(TBlock& block);
    // Loads the chart positions of the block's analyzer items.
    virtual void LoadAnalyzer(TBlock& block);
    // Replaces the block's definition from the view's XML description.
    virtual void LoadXmlDefinition(TBlock& block);

    // ---- Time ----
    // The current time: vz::Clock::Now() (platform/text/datetime.h), which
    // tests replace with a FixedClock. New code asks the clock directly.
    virtual TDateTime Now();
};

// The services the core uses now: the installed ones, or the silent
// defaults when none are installed.
CoreServices& Services();

// Installs services (nullptr brings the defaults back). The caller keeps
// them alive while installed.
void SetServices(CoreServices* services);

// Installs services for the lifetime of the guard and puts the previous
// ones back after.
class ScopedServices {
public:
    explicit ScopedServices(CoreServices& services);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    CoreServices* previous_;
};

// A fake that records every call and answers with settable values, so
// that blocks and views are tested without windows, link or files.
class RecordingServices : public CoreServices {
public:
    struct Event {
        QString ctrName;
        QString text;
        int32_t color;
        int32_t reserved;
        int32_t bgColor;
    };
    struct LinkRequest {
        TBlock* block;
        uint8_t cmd;
        int32_t offset;
        TBlockCallback callback;
        std::vector<uint8_t> image; // the block's image as the request found it
    };
    struct ArchiveLoad {
        TBlock* block;
        int mode;
        TDateTime date;
    };

    // Answers.
    bool requestResult = true;
    bool confirmAnswer = false;
    bool loadResult = false;
    std::optional<TDateTime> now; // when set, Now() answers it instead of the clock

    // What was asked, in order of kind.
    std::vector<Event> events;
    QStringList voices;
    std::vector<LinkRequest> requests;
    QStringList warnings;
    QStringList confirms;
    std::vector<TBlock*> archiveSaves;
    std::vector<ArchiveLoad> archiveLoads;
    std::vector<TBlock*> netFiles;
    std::vector<TBlock*> analyzerLoads;
    std::vector<TBlock*> xmlLoads;
    // Every call by name, in the order made ("AddEvent", "Request", ...).
    QStringList calls;

    void AddEvent(const QString& ctrName, const QString& text, int32_t color, int32_t reserved,
                  int32_t bgColor) override;
    void PlayVoice(const QString& name) override;
    bool Request(TBlock& block, uint8_t cmd, int32_t offset, TBlockCallback callback) override;
    void Warning(const QString& text) override;
    bool ConfirmOk(const QString& text, const TFController* about = nullptr) override;
    void SaveToArchive(TBlock& block) override;
    bool LoadArchived(TBlock& block, int mode, TDateTime date) override;
    void WriteNetFile(TBlock& block) override;
    void LoadAnalyzer(TBlock& block) override;
    void LoadXmlDefinition(TBlock& block) override;
    TDateTime Now() override;

    // Forgets everything recorded (the answers stay).
    void Clear();
};

} // namespace vz
