#pragma once
// The lettuce controller view TFSalat (type characters I..O): the
// controller picture with its live values, tank level marks and the list
// of active outputs and alarms, the state label, and the controller clock
// check of the newer firmware. The identity picks one of three block
// generations.
#include "vizirad/core/view_base.h"
#include "vizirad/views/plant/salat_blocks.h"

#include <QString>

#include <functional>
#include <vector>

class QFrame;
class QLabel;

namespace vz {

class TFPanel;

// Makers of the fogging program block (newer generations) and the chamber
// program block, which another family provides. Left empty, the view puts
// blocks of the same size and names in their place, without rows.
struct SalatSharedBlocks {
    std::function<TBlock&(TFController&)> fogPrograms;
    std::function<TBlock&(TFController&)> chamberPrograms;
};
void SetSalatSharedBlocks(SalatSharedBlocks makers);

// Block generations of the lettuce controller.
enum class SalatGeneration { Oldest, G619, G625 };
SalatGeneration SalatGenerationOf(const TControllerId& id);

class TFSalat : public TFPicCtr, public salat::SalatFields {
    Q_OBJECT
public:
    explicit TFSalat(QWidget* parent = nullptr);
    ~TFSalat() override;

    void Setup(const TControllerId& id) override;
    void RefreshView() override;
    // A row came or went: its caption follows it.
    void BoundControlsShownChanged() override { LayOutValues(); }
    // Captioned rows of the value labels (captions from the state block).
    void LayOutValues();

    // The lines of LMes: state rows 32..50 above 0, name, blank and value.
    QString MessageLines();
    // Whether the clock check sets the clock at this PC minute of the day
    // and controller minute: more than 15 minutes apart, away from midnight.
    static bool ClockDue(int pcMinute, int controllerMinute);

    // Published by the form; no component uses it.
    void SBECaClick() {}

    QLabel* Image32 = nullptr;
    QLabel* LMes = nullptr;
    QFrame* BotLev = nullptr;
    QFrame* WorkLev = nullptr;
    QFrame* TopLev = nullptr;
    QLabel* LCtr = nullptr;
    TFPanel* PaPro = nullptr;
    QLabel* Label9 = nullptr;
    // The state block's value labels on the picture.
    std::vector<QLabel*> ValueLabels;
    // The captions the form lays itself: a heading over the water's values,
    // and those of the sun and of the day's light, each value beside it.
    static constexpr int kSunParam = 7;
    static constexpr int kLightParam = 31;
    QLabel* WaterCaption = nullptr;
    QLabel* SunCaption = nullptr;
    QLabel* LightCaption = nullptr;
    QLabel* A = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* C = nullptr;
};

// Registers TFSalat with the controller factory.
void RegisterSalatViews();

} // namespace vz
