#pragma once
// The two forms the climate views share: the manual-control panel of all
// open climate zones (TFHandClim) and the strategy form of the 852U
// (TFStrategy852U). Each has one instance for the program, made on first
// use; the program destroys them before the application object goes.
#include "vizirad/views/climate/climate_shared.h"
#include "vizirad/views/climate/climview_logic.h"

#include <QWidget>

#include <array>
#include <map>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QComboBox;
class QLineEdit;
class QSlider;
class QSpinBox;
class QStatusBar;
class QTabBar;
class QTabWidget;
class QToolButton;

namespace vz {

class TImageList;

class GridModel;
class GridView;
class TBlock;
class TFController;
class TFPicLabel;

// Row of a panel control for the controller of a view (the tag rule of
// HandRowOfTag: the 863 line of views takes the first number).
int32_t HandRowForView(int32_t tag, const TFController* view);

// ---- Manual-control panel ----

class TFHandClim : public QWidget {
    Q_OBJECT
public:
    explicit TFHandClim(QWidget* parent = nullptr);
    ~TFHandClim() override;

    // Rebuilds the list of open climate zones from the views in tab order
    // and the tabs; the number of entries.
    int BuildHandClimList(std::span<TFController* const> viewsInTabOrder);
    // One tab per listed zone whose view has a manual-mode block.
    void FillTabs();
    // Selects the view's tab of its current zone and shows the panel.
    void ShowForController(TFController* view);
    // Shows the current entry's manual block in the grid and the controls.
    void Refresh();
    // Sets the controls from the manual block.
    void UpdateControls();
    // Switch labels and sliders.
    void FLAutoHandClick(TFPicLabel* label);
    void TBSetPozit1Change(QSlider* slider);
    // Parses `text` into cell (col, row) of the block as an unsent value of
    // the operator and marks it; the text as parsed.
    QString Move(TBlock& block, int col, int row, QString text);
    // A grid cell in the marking colour.
    void SetGridText(int col, int row, const QString& text);
    // True when the tab may change (unsent changes need a confirmation).
    bool ListClimCtrChanging();
    void ListClimCtrChange(int index);
    // Sends the manual block after a confirmation; true when the link took
    // the send, false (the panel still changed) otherwise.
    bool TBSendToCtrClick();
    void TBShowCtrClick();
    // A view goes: its entries leave the list and the tabs.
    void ViewClosed(TFController* view);

    // Entry of the selected tab; nullptr without tabs.
    const HandClimEntry* CurrentEntry() const;
    int TabCount() const;
    const HandClimEntry& TabEntry(int index) const { return tabs_[size_t(index)]; }

    // Confirmation dialogs; unset: the core's ConfirmOk.
    std::function<bool(const QString&)> AskYesNo;
    // Shows a controller view; unset: nothing.
    std::function<void(TFController*)> ShowView;

    bool Busy = false;
    bool Modified = false;

    QTabBar* ListClimCtr = nullptr;
    QTabWidget* PageControl1 = nullptr;
    // The switch pictures, off and on: image 0 is off, 1 on.
    TImageList* ImageTumbler = nullptr;
    GridModel* HandModel = nullptr;
    GridView* HandGrid = nullptr;
    QToolButton* TBSendToCtr = nullptr;
    QToolButton* TBShowCtr = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<HandClimEntry> tabs_;
    bool switching_ = false;
    int lastTab_ = -1;
    int watch_ = 0; // the redraw when the shown block's home changes elsewhere

    void CreatePages();
    bool Ask(const QString& text);
    TBlock* CurrentBlock() const;
};

// The program's panel, made on first use.
// The manual-control form's switch pictures: off then on, 32 x 16. Other
// forms with switches (the boiler room's boards) show the same pictures.
inline constexpr QSize kSwitchPictureSize{32, 16};
void AddSwitchPictures(TImageList& list);

TFHandClim& HandClimForm();
// Destroys the panel (program end, tests).
void DestroyHandClimForm();
// The panel when it exists (a view closing tells it).
TFHandClim* ExistingHandClimForm();

// ---- Strategy form ----

struct StrategyZoneEntry {
    TFController* View = nullptr;
    int32_t Zone = 0;
};

class TFStrategy852U : public QWidget {
    Q_OBJECT
public:
    explicit TFStrategy852U(QWidget* parent = nullptr);
    ~TFStrategy852U() override;

    void ShowForController(TFController* view);
    void FillZoneList();
    void LoadZone();
    // Sends after a confirmation; true when sent.
    bool TBSendToCtrClick();
    // After a confirmation, the form shows the defaults for the selected
    // zone: they are the form's until its send (nothing goes before), the
    // block and what other views show keep the controller's.
    bool BitBtn1Click();
    void TBShowCtrClick();
    void ViewClosed(TFController* view);

    // The selected zone record inside the view's strategy block (empty when
    // there is none or it lies outside the image).
    std::span<uint8_t> SelectedRecord() const;

    std::function<bool(const QString&)> AskYesNo;
    std::function<void(TFController*)> ShowView;

    std::vector<StrategyZoneEntry> StrategyZones;
    int StrategyZoneCount = 0;

    std::array<QLineEdit*, kStrategyPairs> Edit{};
    std::array<QSpinBox*, kStrategyPairs> UpDown{};
    std::array<QComboBox*, kStrategyPairs> ComboBox{};
    QComboBox* ComboBox291 = nullptr;
    QToolButton* TBSendToCtr = nullptr;
    QToolButton* TBShowCtr = nullptr;
    QToolButton* BitBtn1 = nullptr;
    // The fixed tabs "Тепл 1" and "Тепл 2" over a grid nothing fills; a tab
    // change reloads the zone.
    QTabBar* ListClimCtr = nullptr;
    GridView* StratGrid = nullptr;
    QStatusBar* StatusBar1 = nullptr;

private:
    bool Ask(const QString& text);
    std::unique_ptr<GridModel> stratGrid_;
    std::array<StrategyPair, kStrategyPairs> FromControls() const;
    // The selected zone's view and number; {nullptr, 0} without one.
    std::pair<const TFController*, int32_t> SelectedZone() const;
    // What the form showed of the selected zone (the image with the
    // operator's sends that wait laid over it), as its controls hold it:
    // a send takes only the pairs the operator changed from it.
    std::array<StrategyPair, kStrategyPairs> shown_{};
    // Defaults restored and not yet sent, the form's own, per zone.
    std::map<std::pair<const TFController*, int32_t>, std::array<StrategyPair, kStrategyPairs>> restored_;
};

TFStrategy852U& StrategyForm();
void DestroyStrategyForm();
TFStrategy852U* ExistingStrategyForm();

} // namespace vz
