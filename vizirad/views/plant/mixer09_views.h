#pragma once
// The older irrigation mixer view TFMixer09 (type codes 40..59): the mixer
// picture with its state values, level marks and message label, the state
// label from the irrigation state, and the controller clock check of the
// 618 generation. The Model byte picks the block classes.
#include "vizirad/core/view_base.h"
#include "vizirad/views/plant/mixer09_blocks.h"

#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QFrame;

namespace vz {

// Maker of the fogging program block (the 67 model's form when true); an
// empty maker gives TTimerSiod or TTimerSiod67 of this view.
struct Mixer09SharedBlocks {
    std::function<TBlock&(TFController&, bool model67)> fogPrograms;
};
void SetMixer09SharedBlocks(Mixer09SharedBlocks makers);

class TFMixer09 : public TFPicCtr, public mixer09::Mixer09Fields {
    Q_OBJECT
public:
    explicit TFMixer09(QWidget* parent = nullptr);
    ~TFMixer09() override;

    void Setup(const TControllerId& id) override;
    bool LoadSettings(const QString& fileName) override;
    void RefreshView() override;
    // A row came or went: its caption follows it.
    void BoundControlsShownChanged() override { LayOutValues(); }

    // The lines of LMes: rows 38..58 above 0, caption, blank and value.
    QString MessageLines();
    // Whether the clock check writes at this PC minute and controller minute.
    static bool ClockDue(int pcMinute, int controllerMinute);

    QLabel* ImagePoliv = nullptr;
    QFrame* BotLev = nullptr;
    QFrame* WorkLev = nullptr;
    QFrame* TopLev = nullptr;
    QLabel* LMes = nullptr;
    QLabel* LCtr = nullptr;
    QWidget* PaPro = nullptr;
    QWidget* FPanel1 = nullptr;
    // Value labels on the picture, in `PaPro` and in `FPanel1`.
    std::vector<QLabel*> ValueLabels;
    std::vector<QLabel*> ProLabels;
    std::vector<QLabel*> FlowLabels;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Captioned rows of the value labels (captions from the state block).
    void LayOutValues();
};

} // namespace vz
