#pragma once
// Value labels of a view laid out as readable rows: "caption  value  unit",
// the caption and the unit taken from the state block's definition table
// (translated like every table), row after row inside an area, a new
// column when the area's height is used up.
//
//   LayoutValueRows(view, {lParam2, lParam3}, QRect(10, 40, 600, 300));
#include <QRect>

#include <vector>

class QLabel;
class QWidget;

namespace vz {

class TFPicCtr;

struct ValueRowLook {
    int rowHeight = 18;
    int captionWidth = 190;
    int valueWidth = 70;
    int unitWidth = 50;
    int columnGap = 12;
    // False where the value's text carries its unit already.
    bool unitLabels = true;
};

// Places every label of `values` (bound to the view's state block by its
// tag) in a row with a caption label before it and a unit label after it,
// made once as children of the label's parent and named "cap" and "unit"
// followed by the label's object name. Labels whose row the table lacks
// keep an empty caption; the caption and unit of a row beyond `area`
// stay hidden.
void LayoutValueRows(TFPicCtr& view, const std::vector<QLabel*>& values, QRect area,
                     const ValueRowLook& look = {});

// Names a bar (a gauge or a flow strip bound by its tag to a row of the
// state block) with a caption label in `place`: the row's name, ended in
// "…" where it is longer than the place, whole in its tip. The label is
// made once beside the bar, named "cap" followed by the bar's object name,
// and shows while the bar does.
QLabel* LayoutBarCaption(TFPicCtr& view, QWidget& bar, QRect place);

} // namespace vz
