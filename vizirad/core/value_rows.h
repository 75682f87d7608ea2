#pragma once
// Value labels of a view laid out as readable rows: "caption  value  unit",
// the caption and the unit taken from the state block's definition table
// (translated like every table), row after row inside an area, a new
// column when the area's height is used up.
//
//   LayoutValueRows(view, {lParam2, lParam3}, QRect(10, 40, 600, 300));
#include <QRect>
#include <QStringView>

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
    // Words the captions leave out where a heading names them
    // ("Контур подлотковый - " under that heading).
    QStringView dropPrefix;
};

// Places every label of `values` (bound to the view's state block by its
// tag) in a row with a caption label before it and a unit label after it,
// made once as children of the label's parent and named "cap" and "unit"
// followed by the label's object name. The captions widen to the longest
// where the area has room for it beside the columns the rows fill (a unit
// column no row has a unit for gives them its room); each row shares its
// room between caption and value (FitValueToCaption). A caption that still
// does not fit takes two lines, the value beside both, where the area's
// height leaves a line for each; else it ends in "…". Labels whose row the
// table lacks keep an empty caption; the caption and unit of a row beyond
// `area` stay hidden. Gives the height the rows take.
int LayoutValueRows(TFPicCtr& view, const std::vector<QLabel*>& values, QRect area,
                    const ValueRowLook& look = {});

// Whether the caption of `value` needs two lines beside the value's text
// in a row `width` wide: the widest text the label has shown (kept by
// FitValueToCaption), so that a row keeps its lines while its value
// shrinks back.
bool CaptionNeedsTwoLines(TFPicCtr& view, const QLabel& value, int width, const ValueRowLook& look = {});

// Shares a row between a value and the caption beside it (named "cap"
// and the value's object name, its tip the row's name) as the value's text
// needs it now: the value whole ("225 ° Юго-Восточный" beside "Направление
// ветра"; a right-aligned value cut on its left lost its number), the
// caption whole where the rest of the row holds it, else ending in "…".
// The view calls it whenever a value's text changes; the label keeps the
// widest text it has shown. A caption on two lines keeps the row as laid
// out. True where a caption on one line had to be cut because the value's
// text grew wider than ever before: the view lays its rows out again (once
// for all its labels), where the caption may take two lines.
bool FitValueToCaption(QLabel& value);

// Names a bar (a gauge or a flow strip bound by its tag to a row of the
// state block) with a caption label in `place`: the row's name, ended in
// "…" where it is longer than the place, whole in its tip. The label is
// made once beside the bar, named "cap" followed by the bar's object name,
// and shows while the bar does.
QLabel* LayoutBarCaption(TFPicCtr& view, QWidget& bar, QRect place);

} // namespace vz
