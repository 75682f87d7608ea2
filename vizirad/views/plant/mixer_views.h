#pragma once
// The irrigation mixer views: TFMixer714 (type codes 20..24) and TFMixer852
// (25..29). Both show the mixer picture with live state values, the
// forecast and current irrigation tables, and own the thirteen blocks of
// their controller.
#include "vizirad/core/view_base.h"
#include "vizirad/views/plant/mixer_blocks.h"

#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QToolButton;
class QFrame;

namespace vz {

class PortLink;
class TFBox;
class GridModel;
class GridView;

class TFMixerBase : public TFPicCtr {
    Q_OBJECT
public:
    explicit TFMixerBase(bool is852, QWidget* parent = nullptr);
    ~TFMixerBase() override;

    bool Is852() const { return is852_; }
    // The Type of a mixer with drain valves: 23, or 26 for the 852 mixer.
    uint8_t DrainType() const { return is852_ ? 26 : 23; }
    bool HasDrainValves() const { return Id.Type == DrainType(); }
    bool Live() const { return DataDir.isEmpty(); }
    // A 16-bit value of an image in the controller's byte order.
    uint16_t Word(std::span<const uint8_t> image, int pos) const;

    // The text of a proportions cell cut to the dosing channels there are:
    // a value three characters a missing channel, a caption (column 0) two,
    // from the channel letters it ends in only. Whole while the count of
    // taps is 0 and the configuration block has not been read.
    void TruncateProportions(int32_t col, QString& text) const;
    // The alarm text of a code.
    QString MixerAlarmText(int code) const;

    // The crop names file of the view.
    QString CropFileName() const;
    bool SaveCrops();
    void LoadCrops();

    int32_t AlarmCode(QString& text) override;
    void RefreshView() override;
    // A row came or went: its caption and unit follow it.
    void BoundControlsShownChanged() override { LayOut(); }
    // Rebuilds the PC archive and the forecast archive.
    void SBRefreClick();
    // Kept for the form's published handlers; no component uses it.
    void SBECaClick() {}

    // ---- Fields ----
    TBlock* ControlBlock = nullptr;
    mixer::TTimer* TimerBlock = nullptr;
    mixer::TPlan* PlanBlock = nullptr;
    mixer::TArxiv* ArchiveBlock = nullptr;
    mixer::TIrrTotal* ForecastBlock = nullptr;
    mixer::TBlockHotArchive* HotArchiveBlock = nullptr;
    mixer::TZoneIrrig* ZoneIrrigBlock = nullptr;
    uint8_t MaxSimultaneousValves = 2;
    uint8_t MicrodosePumpFlow = 0;
    CropRecords Crops{};

    // ---- Components ----
    QLabel* ImageIrrig = nullptr;
    QLabel* LMes = nullptr;
    QFrame* BotLev = nullptr;
    QFrame* TopLev = nullptr;
    QFrame* WorkLev = nullptr;
    QToolButton* SBRefre = nullptr;
    QLabel* lForecast = nullptr;
    GridModel* TotalModel = nullptr;
    GridView* TotalGrid = nullptr;
    QLabel* lHotArchive = nullptr;
    GridModel* HotArchiveModel = nullptr;
    GridView* HotArchiveGrid = nullptr;
    QLabel* lTest = nullptr;
    QLabel* lUnit = nullptr;
    // The value labels, the fixed captions and the mechanism controls, in
    // the order they are laid out.
    std::vector<QLabel*> ValueLabels;
    std::vector<QLabel*> FixedCaptions;
    std::vector<QWidget*> Mechanism;
    // The flow strips, laid on the picture's pipes.
    std::vector<TFBox*> Flows;

protected:
    void SetupMixer(const TControllerId& id);
    void resizeEvent(QResizeEvent* event) override;
    // The values with their captions and units, the mechanism, the tables
    // and the picture, in the view's content.
    void LayOut();
    // Lays the controls over the picture.
    void CreateMixerComponents();
    void ShowHotArchive();
    // Hides the zone columns (2..20) of a zone table whose data are empty
    // (no cell of a shown row with a value): a zone no valve of the plan
    // feeds now still shows what it was given today.
    void HideEmptyZones(GridModel& grid);
    // The captions of the proportions rows as the state block gives them:
    // their channel letters cut to the dosing channels there are.
    void CaptionProportions();

private:
    // What the forecast of a day that did not run was worked out from (the
    // date, the task and plan images): the same inputs give the same
    // failure, so a refresh does not simulate the day again.
    std::vector<uint8_t> ForecastInputs(TDateTime now) const;
    std::vector<uint8_t> failedForecast_;
    bool is852_;
};

class TFMixer714 : public TFMixerBase {
    Q_OBJECT
public:
    explicit TFMixer714(QWidget* parent = nullptr);
    void Setup(const TControllerId& id) override;
};

class TFMixer852 : public TFMixerBase {
    Q_OBJECT
public:
    explicit TFMixer852(QWidget* parent = nullptr);
    void Setup(const TControllerId& id) override;
};

// The mixer host of the program: raw reads go through the controller link,
// at the front of its request ring; the weather table is kept in memory.
class LinkMixerHost : public MemoryMixerHost {
public:
    explicit LinkMixerHost(PortLink& link) : link_(link) {}
    bool RawRead(TFController& view, uint8_t blockIndex, int32_t offset,
                 std::shared_ptr<std::vector<uint8_t>> buffer, int32_t length,
                 std::function<void(bool ok)> done) override;
    // The program's one weather table, which the climate views fill.
    std::optional<SharedWeather> Weather(int record) override;
    void PublishWeather(int record, double value, TDateTime time, const QString& source) override;
    // The program's top message window: the first text is its message,
    // later ones its progress line.
    void ShowProgress(const QString& text) override;
    void HideProgress() override;
    bool Cancelled() override;

private:
    PortLink& link_;
};

// Creates the view's rule block as the view's next block, when a caller
// wants another than the main window's rule block (TAudit, the default).
using RuleBlockMaker = std::function<TBlock*(TFController& view)>;
void SetMixerRuleBlockMaker(RuleBlockMaker maker);

// Registers TFMixer714 and TFMixer852 with the controller factory.
void RegisterMixerViews();

} // namespace vz
