#pragma once
// TFPicCtr: the window every controller view derives from. A view is a
// background with controls laid over it; a control that shows a live value
// names its cell of the state block in its tag (the dynamic property
// "tag"): column x 100000 + kind x 1000 + parameter.
//
// The base polls the state block (first after 5 s, then every PollPeriod
// seconds), turns each poll into a caption, a state text, journal lines and
// refreshed controls, binds controls to hints, the pop-up menu and drag
// handlers, runs the flow strips, and browses the archive from its bar.
//
// What a view needs of the main window (charts, rules, the link's last
// result, the web queue, the block editor) goes through ViewHost, so the
// base runs and is tested without the main window.
#include "platform/text/datetime.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/view_settings.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QAction;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QSpinBox;
class QTimer;
class QScrollArea;
class QToolBar;
class QToolButton;

namespace vz {

class IniFile;

class TFPanel;
class TImageList;
class TFPicCtr;

// ---- Tag code ----

// A tag of this or more marks a component for translation, not a cell.
inline constexpr int32_t kBoundTagLimit = 1000000;

// Kinds of bound controls.
inline constexpr int kValueKindMax = 9;  // 0..9: value displays
inline constexpr int kFlowKindFirst = 10; // 10..13: flow strips
inline constexpr int kFlowKindLast = 13;

// The tag of a component: its dynamic property "tag" (0 when none).
int32_t TagOf(const QObject* object);
void SetTag(QObject* object, int32_t tag);

// (tag div 100000) mod 10, 0 becoming 1: the base TagColumn, for the rule
// language's VAL(n).
int32_t DecodeTagColumn(int32_t tag);
// (column mod 10) x 100000.
int32_t EncodeTagColumn(int32_t column);

// ---- Colours ----

inline constexpr int kColorTableSize = 8;
extern const int32_t kColorTable[kColorTableSize];

// Entry index mod 8 of the colour table, for index 0 or more.
int32_t IndexColor(int index);
// Entry index mod 8 lightened by w / 255, where w rises from 120 to 220 and
// falls back over 50 positions; kKeepColor for index below 1.
int32_t RampColor(int index, int position);
// Red for 2..6, green for 9, blue otherwise.
int32_t StateCodeColor(uint8_t code);

// Colours of the view's state.
inline constexpr int32_t kStateRed = 0x0000FF;
inline constexpr int32_t kStateGreen = 0x008000;
inline constexpr int32_t kStateDemo = 0x008080;
inline constexpr int32_t kStateHighlight = 0xFF6060; // first new state text since a refresh
inline constexpr int32_t kMoneyGreen = 0xC0DCC0;

// Link state codes (context LinkState).
enum : int32_t {
    kLinkStateDemo = 1,
    kLinkStateNoData = 3,
    kLinkStateReceiving = 11,
    kLinkStateFileView = 28,
};

// Link failures counted before "Нет связи" is sent.
inline constexpr int kLinkLostAfter = 5;

// ---- What the view asks of the main window ----

class ViewHost {
public:
    virtual ~ViewHost() = default;
    // Result of the link's last exchange: 0 failure, above 0 success.
    virtual int LinkResult() { return 0; }
    // Appends an event to the view's web upload queue.
    virtual void QueueWebEvent(TFPicCtr& view, const QString& event, TDateTime time);
    // Evaluates the view's alarm rules (its AuditBlock).
    virtual void CheckRules(TFPicCtr& view);
    // Updates the main window's charts for the view after a poll.
    virtual void RefreshCharts(TFPicCtr& view);
    // Opens the floating history chart of cell (col, param) of the block.
    virtual void ShowHistory(TFPicCtr& view, TBlock& block, int32_t col, int32_t param,
                             TDateTime date);
    // Hides the floating history chart (a drag over a view).
    virtual void HideHistory();
    // The mouse rests on a value of the view (block null: it left it); the
    // main window's hover chart shows the cell's history after its wait.
    virtual void HoverCell(TFPicCtr& view, TBlock* block, int32_t col, int32_t param, TDateTime date);
    // Brings the main window forward with this view.
    virtual void ShowMainWindow(TFPicCtr& view);
    // Opens the block in the block table editor.
    virtual void ShowBlock(TFPicCtr& view, TBlock& block);
    // Recomputes today's sunrise and sunset.
    virtual void ComputeSunRiseSet();
    // The caption of the main window's "current irrigation archive" menu
    // item, translated as the menu is.
    virtual QString HotArchiveCaption();
};

// The installed host, or silent defaults.
ViewHost& Host();
void SetViewHost(ViewHost* host);

class ScopedViewHost {
public:
    explicit ScopedViewHost(ViewHost& host);
    ~ScopedViewHost();
    ScopedViewHost(const ScopedViewHost&) = delete;
    ScopedViewHost& operator=(const ScopedViewHost&) = delete;

private:
    ViewHost* previous_;
};

// Records every call, with a settable link result.
class RecordingViewHost : public ViewHost {
public:
    struct WebEvent {
        TFPicCtr* view;
        QString event;
        TDateTime time;
    };
    struct History {
        TBlock* block;
        int32_t col;
        int32_t param;
        TDateTime date;
    };
    int linkResult = 1;
    std::vector<WebEvent> webEvents;
    std::vector<History> histories;
    std::vector<History> hovers; // block null: the mouse left the value
    std::vector<TBlock*> shownBlocks;
    int ruleChecks = 0;
    int chartRefreshes = 0;
    int mainWindowShows = 0;
    int sunComputations = 0;
    int historyHides = 0;

    int LinkResult() override { return linkResult; }
    void QueueWebEvent(TFPicCtr& view, const QString& event, TDateTime time) override;
    void CheckRules(TFPicCtr& view) override;
    void RefreshCharts(TFPicCtr& view) override;
    void ShowHistory(TFPicCtr& view, TBlock& block, int32_t col, int32_t param,
                     TDateTime date) override;
    void HideHistory() override { ++historyHides; }
    void HoverCell(TFPicCtr& view, TBlock* block, int32_t col, int32_t param, TDateTime date) override;
    void ShowMainWindow(TFPicCtr& view) override;
    void ShowBlock(TFPicCtr& view, TBlock& block) override;
    void ComputeSunRiseSet() override;
    QStringList WebEventTexts() const;
};

// ---- Link-failure counting ----

// What one link-state update decided, without the view.
struct LinkStep {
    bool ok;                    // the last exchange succeeded
    std::vector<QString> events; // upload events to queue, in order
};

// The link-failure counter and the web events it raises: success after
// five or more failures sends "На связи", the fifth failure in a row sends
// "Нет связи" (live views only), and past 300 the count goes back to 61.
// `failures` is the view's counter; `live` means the view has no data folder.
LinkStep StepLinkFailures(uint16_t& failures, bool linkOk, bool live);

// ---- The view ----

class TFPicCtr : public QWidget, public TFController {
    Q_OBJECT
public:
    explicit TFPicCtr(QWidget* parent = nullptr);
    ~TFPicCtr() override;

    // ---- Fields ----
    TBlock* AuditBlock = nullptr;     // the view's rule block
    TBlock* PCArchiveBlock = nullptr; // PC-side archive block
    QString LastStateText;            // last state text logged
    bool StateLogged = false;         // a state line was written since the last refresh
    int PopupLeft = 0;
    int PopupTop = 0;
    int32_t ViewInt1 = 0;             // two integers of the views, cleared at creation
    int32_t ViewInt2 = 0;

    // ---- Components, by their names ----
    QToolBar* TBPoliv = nullptr;
    TFPanel* PSostP = nullptr;
    QLabel* PSost = nullptr;
    QToolButton* TBHoum = nullptr;
    QToolButton* TBSetGrid = nullptr;
    QToolButton* TBSetTime = nullptr;
    QToolButton* btArViewer = nullptr;
    QToolBar* SeekTB = nullptr;
    QDateEdit* ArViewDatePicker = nullptr;
    QLineEdit* ArViewTime = nullptr;
    QSpinBox* UpDown1 = nullptr;
    QSlider* ArViewPosTrack = nullptr;
    QTimer* ValueTimer = nullptr;
    QTimer* PicTimer = nullptr;
    QMenu* PMSetLabels = nullptr;
    QAction* pmChart = nullptr;
    TImageList* IL1 = nullptr;

    // ---- Virtual operations, in slot order after TFController's ----
    // View settings (the settings file of the view); base: writes and reads
    // the ".ctr" file. SaveSettings stops the timers.
    virtual void SaveSettings(QString& fileName);
    virtual bool LoadSettings(const QString& fileName);
    // Fills the view's own grids and state text after a poll; base: nothing.
    virtual void RefreshView();
    // RefreshControls showed or hid a bound control (its row came or went),
    // or a value's text grew past the room its caption left it (the caption
    // had to be cut): a view that lays out captions beside its values lays
    // them out again. Called once per refresh. Base: nothing.
    virtual void BoundControlsShownChanged();
    virtual int32_t TagColumn(int32_t tag);
    // What the block table editor's editor of cell (col, param) of the
    // block should be; base: PlanCellEditor with the view's rule block.
    virtual CellEditorPlan EditGridCell(TBlock& block, int32_t col, int32_t param);
    virtual int32_t TagParam(int32_t tag);
    virtual int32_t TagKind(int32_t tag);
    // The view's own keys in the program's settings file the main window
    // reads at start and writes at close ("Vizirad.ini", or a viewer copy's
    // own); the view only sets and reads keys, the main window saves the
    // file. Base: nothing, true.
    virtual bool WriteIni(IniFile& ini);
    virtual bool ReadIni(const IniFile& ini);

    // ---- Operations ----
    // The poll (ValueTimer's tick).
    void ValueTimerTimer();
    // ValueTimer's interval := PollPeriod seconds.
    void ApplyPollPeriod();
    // Callback of the state-block poll, after success or failure.
    void Refresh();
    // Link state text and colour; true when the link delivers.
    bool UpdateLinkState(QString& text, int32_t& color);
    // Journal line for the view's state.
    void LogState(const QString& text, int32_t color);
    // The state text of a view whose poll waits for the line.
    void ShowWaiting(const QString& text) { SetStateText(text, kStateRed); }
    // Updates every bound control.
    void RefreshControls();
    // Hints, pop-up menu and mouse handlers of the bound controls.
    void BindControls();
    // PicTimer: one step of every visible flow strip.
    void RepaintFlowBoxes();
    // The colour of the state text (BGR).
    int32_t StateColor() const;
    // The state text: during a refresh the one it has put so far, which the
    // label takes once at the refresh's end.
    QString StateText() const;
    // Text of the view's tab in the main window.
    void TabText(QString& text) const;
    // Pops the view up at (x, y), fading in; RestorePosition moves it back.
    void PopupAt(int x, int y);
    void RestorePosition();
    // The control the pop-up menu was opened on.
    QWidget* PopupComponent() const { return popupComponent_; }

    // Double click on a bound control, and the menu item "Построить график".
    void FormDblClick(QWidget* control);
    void ChartFromMenu();
    // A press on a bound control; dragging starts once the mouse moved by
    // the drag threshold.
    void FormMouseDown(QWidget* control, QMouseEvent* event);

    // ---- Archive bar ----
    // Where a view's own controls start: below the tool bar and, while it
    // shows, the archive bar.
    int ContentTop() const;
    // Where a view laid out by hand places its own controls: the content of
    // its scroll area (see ScrollOwnControls), or the view itself.
    QWidget* Content();
    // The rectangle of Content() the view's controls are laid out in: below
    // the bars, and never smaller than the size the view was laid out for.
    QRect ContentRect() const;
    // Where Content()'s origin lies in the view's own coordinates, scrolling
    // aside: the form coordinates of a control of the content are its
    // position plus this. Saved views keep form coordinates, so that a view
    // whose controls moved into a scroll area reads the files it wrote
    // before, and writes files a view without one reads.
    QPoint ContentOrigin() const { return contentOrigin_; }
    void ArViewerClick(bool down);
    void ArViewDateChange();
    void ArViewTrackChange();
    void UpDownClick(bool up);

protected:
    // Starts dragging the control; the drop side is the view editing of the
    // settings. Base: a drag carrying the control's name.
    virtual void BeginControlDrag(QWidget* control);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Lays the tool bar and the archive bar along the top, and a layout of
    // the view's own below them.
    void PlaceBars();
    // Moves the view's own controls (all but the bars) into a scroll area
    // below the bars, laid out for a window of at least `laidOutFor`: a
    // smaller window scrolls them rather than cutting values off. Controls
    // keep their place on the screen; those created later belong in
    // Content().
    void ScrollOwnControls(QSize laidOutFor);
    // The size the view's own controls are laid out for (ScrollOwnControls).
    QSize LaidOutFor() const { return laidOutFor_; }
    // Controls that need more room than the view was laid out for: the
    // content keeps at least `laidOutFor` from now on, the window scrolls to
    // what lies beyond its edge.
    void GrowContent(QSize laidOutFor);
    // The state text on its colour (the label covers its panel).
    void SetStateText(const QString& text, int32_t color);

private:
    void CreateComponents();
    void BindPopup(QWidget* control);
    void QueueEvents(const std::vector<QString>& events);
    bool IsBindable(int32_t tag);

    // Puts the state text and its colour on the label, touching it only
    // where they changed.
    void ShowStateText();

    int32_t stateColor_ = kStateGreen;
    // What SetStateText put: shown at once, or at the end of the refresh
    // that is under way (refreshing_), which clears and puts it several
    // times.
    QString stateText_;
    QColor stateBackground_;
    QColor shownBackground_;
    int refreshing_ = 0;

    QPointer<QWidget> popupComponent_;
    QPointer<QWidget> dragControl_;
    QPoint dragStart_;
    int upDownLast_ = 0;
    QScrollArea* contentArea_ = nullptr; // SBContent
    QWidget* content_ = nullptr;         // FPContent
    QSize laidOutFor_;
    QPoint contentOrigin_;
};

// The view's state line, for the link (TFPort::SetLogState): LogState of a
// TFPicCtr, else a plain journal line.
void LogViewState(TFController& view, const QString& text, int32_t color);
// The state text of a TFPicCtr whose poll waits for the line
// (TFPort::SetShowWaiting); its next refresh puts its own back.
void ShowViewWaiting(TFController& view, const QString& text);

} // namespace vz
