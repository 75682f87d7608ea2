#pragma once
// Process-wide state of Vizirad: the monitor state, the operator's access
// level, the main window's menu switches that other parts read as options,
// and the facts about the last table cell handled.
// One object holds all of it; values that worker threads read are atomics.
#include <QString>

#include <atomic>
#include <cstdint>

namespace vz {

// Colour value meaning "keep the current colour".
inline constexpr int32_t kKeepColor = 0x1FFFFFFF;

// Monitor state (`ViziradState`).
enum : uint8_t {
    kStateStarting = 0,
    kStateRunning = 1,
    kStateClosing = 2, // closing, or a viewer copy: the link thread ends
};

// Facts about the last cell that TBlock::Value, TBlock::SelectCell,
// TBlock::ParamState or the codec handled. Callers read them right after the
// call, in the main thread.
struct CellFacts {
    uint8_t CellType = 0;       // value type, column override applied
    QString CellUnits;          // units, column override applied
    double CellMin = 0;         // limits, column overrides applied
    double CellMax = 0;
    int32_t CellReadLevel = -1; // AccR / AccW of the row; -1 without a full table
    int32_t CellWriteLevel = -1;
    uint8_t CellState = 0;      // result of ParamState: 0 normal, 1 present, 2 absent
    int32_t CellNoData = -1;    // -1 normal, 1 no valid data, 3 out of range, or a status index
    int32_t CellColor = kKeepColor;     // proposed background
    int32_t CellFontColor = kKeepColor; // proposed font colour
    uint8_t CellArtefact = 0;   // out of range (or the record is an artefact) and checking is on
    uint8_t CellImplausible = 0; // out of range and the row's Def is -1002
    uint8_t InCodec = 0;        // 1 while GetValue runs the codec
};

// The main window's menu switches that other parts read as global options.
// The main window writes them when the operator toggles an item; the link
// thread reads some of them, hence atomics.
struct MenuSwitches {
    std::atomic<bool> mnAutoSynxTime{false};
    std::atomic<bool> mnHotArchive{false};
    std::atomic<bool> mnTransferSun{false};
    std::atomic<bool> mnArchServerVZR{false};
    std::atomic<bool> mnAudServerVZR{false};
    std::atomic<bool> mnOnTestArtefact{false}; // "Удалять артефакты"
    std::atomic<bool> mnNetManagement{false};  // "Управлять по сети"
    std::atomic<bool> mnInternet{false};
    std::atomic<bool> mnSaveView{false};
    std::atomic<bool> mFastCOM{false};
    std::atomic<bool> mBreakCheckSum{false};
};

struct ViziradContext {
    // 0 starting, 1 running, 2 closing or viewer copy. Written by the main
    // thread, read by the link and wind sensor threads.
    std::atomic<uint8_t> ViziradState{kStateStarting};
    // Operator access level 0..30 (20 after start-up unless a stored level
    // replaces it).
    std::atomic<int> AccessLevel{20};
    // 0 in the main copy; n >= 1 in viewer copy n.
    std::atomic<int> ViewerCopy{0};
    // Non-zero while the web client runs; upload events are queued only then.
    std::atomic<intptr_t> UploaderHandle{0};
    // Code of the last link-state update any view made (11 receiving, 3 no
    // data, 1 demo, 28 file view).
    std::atomic<int32_t> LinkState{0};

    // Main thread only, set at start-up before any worker starts. The
    // program folder is not kept here: vz::ExeDir() (platform/paths) is its
    // one source.
    QString ViziradName; // name of this monitor
    // The application's title, set at start-up (see ApplicationTitle).
    QString Title;

    // Main thread only.
    QString LastMessage;         // last controller message ("<name> text")
    int32_t LastMessageColor = 0x8000;
    QString LastActiveName;      // controller of journal lines for unhandled errors
    int SpeakPriority = 0;       // priority of speaking the next journal event; 0 silent
    bool ControllerListChanged = false; // the set of open views changed
    bool MeteoViewOpen = false;  // the virtual weather station view was set up
    bool WeatherPublished = false; // a state block published shared weather values
    double SunRise = 0;          // today's sunrise and sunset (TDateTime)
    double SunSet = 0;

    MenuSwitches Switches;
    CellFacts Cell;
};

// The one context of the process.
ViziradContext& Ctx();

// The application's title: what start-up set, "Vizirad" before. Boxes
// with no caption of their own take it. It is not the toolkit's display
// name, which would end every window's caption on screen with it.
QString ApplicationTitle();

// Shorthand for the cell facts of the context.
inline CellFacts& Cells() { return Ctx().Cell; }

// Puts every value back to its start value (tests, and a fresh start).
void ResetContext();

} // namespace vz
