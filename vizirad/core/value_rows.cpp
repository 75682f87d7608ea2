#include "vizirad/core/value_rows.h"

#include "vizirad/core/block.h"
#include "vizirad/core/view_base.h"

#include <QLabel>

#include <algorithm>

namespace vz {

namespace {

QLabel* Companion(QWidget& value, const QString& prefix)
{
    QWidget* parent = value.parentWidget();
    const QString name = prefix + value.objectName();
    auto* label = parent->findChild<QLabel*>(name, Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new QLabel(parent);
        label->setObjectName(name);
    }
    return label;
}

// The name of the state block's row `p`: its definition's, or its caption
// cell's where the table has no definitions.
QString RowName(TFPicCtr& view, int32_t p)
{
    TBlock* state = view.BlockCount > 0 ? view.Blocks[0] : nullptr;
    if (!state || p <= 0)
        return QString();
    QString name;
    if (const TParamDef* def = state->ParamDef(p))
        name = def->Name;
    // A row the block names itself (its table leaves the name empty).
    if (name.trimmed().isEmpty())
        state->Value(kModeFormat, 0, p, name);
    return name.trimmed();
}

// The caption a row shows: its name without the words a heading names.
QString CaptionText(TFPicCtr& view, int32_t p, const ValueRowLook& look)
{
    const QString name = RowName(view, p);
    if (!look.dropPrefix.isEmpty() && name.startsWith(look.dropPrefix) && name.size() > look.dropPrefix.size())
        return name.mid(look.dropPrefix.size()).trimmed();
    return name;
}

// The widest text a value label has shown, kept on the label: its row is
// laid out for it, so that a value that grew and shrank back leaves its
// caption where it is.
constexpr char kWidestText[] = "vzWidestText";

// Room the value's text takes now.
int TextNeeds(const QLabel& value)
{
    return value.text().isEmpty() ? 0 : value.fontMetrics().horizontalAdvance(value.text()) + 4;
}

// Room a value's row keeps for its text: the widest it has shown.
int ValueNeeds(const QLabel& value)
{
    return std::max(TextNeeds(value), value.property(kWidestText).toInt());
}

// Keeps the value's text width where it is the widest yet; true then.
bool RememberWidth(QLabel& value)
{
    const int needs = TextNeeds(value);
    if (needs <= value.property(kWidestText).toInt())
        return false;
    value.setProperty(kWidestText, needs);
    return true;
}

} // namespace

bool CaptionNeedsTwoLines(TFPicCtr& view, const QLabel& value, int width, const ValueRowLook& look)
{
    const QString name = CaptionText(view, view.TagParam(TagOf(&value)), look);
    // The gap between caption and value, and the caption's margin.
    return value.fontMetrics().horizontalAdvance(name) + 8 + std::max(ValueNeeds(value), 40) > width;
}

int LayoutValueRows(TFPicCtr& view, const std::vector<QLabel*>& values, QRect area,
                    const ValueRowLook& look)
{
    TBlock* state = view.BlockCount > 0 ? view.Blocks[0] : nullptr;
    // The captions take the room the longest needs where the area has it
    // beside the columns the rows fill.
    // A unit column no row has a unit for gives its room to the captions.
    int widest = 0;
    int rows = 0;
    bool units = false;
    for (QLabel* value : values) {
        if (!value)
            continue;
        const int32_t p = view.TagParam(TagOf(value));
        widest = std::max(widest, value->fontMetrics().horizontalAdvance(CaptionText(view, p, look)));
        const TParamDef* def = state && p > 0 ? state->ParamDef(p) : nullptr;
        units = units || (look.unitLabels && def && def->Format != 21 && !def->Unit.trimmed().isEmpty());
        ++rows;
    }
    const int unitWidth = units ? look.unitWidth : 0;
    const int perColumn = std::max(1, (area.height() + 1) / std::max(1, look.rowHeight));
    const int columns = std::max(1, (rows + perColumn - 1) / perColumn);
    const int room = (area.width() - (columns - 1) * look.columnGap) / columns - look.valueWidth - unitWidth;
    const int captionWidth =
        std::max(look.captionWidth + look.unitWidth - unitWidth, std::min(widest + 8, room));
    const int columnWidth = captionWidth + look.valueWidth + unitWidth;
    // Captions that do not fit beside their values take two lines where
    // the area (one column) has a line for each.
    int wraps = 0;
    for (QLabel* value : values)
        wraps += value && CaptionNeedsTwoLines(view, *value, columnWidth - unitWidth, look) ? 1 : 0;
    const bool wrap = columns == 1 && (rows + wraps) * look.rowHeight <= area.height();
    int x = area.left();
    int y = area.top();
    int bottom = y;
    for (QLabel* value : values) {
        if (!value)
            continue;
        QLabel* caption = Companion(*value, QStringLiteral("cap"));
        QLabel* unit = Companion(*value, QStringLiteral("unit"));
        const int32_t p = view.TagParam(TagOf(value));
        const TParamDef* def = state && p > 0 ? state->ParamDef(p) : nullptr;
        const bool twoLines = wrap && CaptionNeedsTwoLines(view, *value, columnWidth - unitWidth, look);
        const int height = twoLines ? 2 * look.rowHeight : look.rowHeight;
        // A caption longer than its place ends in "…"; its tip keeps it whole.
        caption->setToolTip(CaptionText(view, p, look));
        caption->setWordWrap(twoLines);
        caption->setText(twoLines ? caption->toolTip()
                                  : caption->fontMetrics().elidedText(caption->toolTip(), Qt::ElideRight,
                                                                      captionWidth - 4));
        unit->setText(look.unitLabels && def && def->Format != 21 ? def->Unit.trimmed() : QString());
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

        if (y + height > area.bottom() + 1) {
            y = area.top();
            x += columnWidth + look.columnGap;
        }
        const bool fits = x + columnWidth <= area.right() + 1;
        // Two lines take the row but the room the value's text needs.
        const int valueWidth = twoLines ? std::min(look.valueWidth + captionWidth - 60, std::max(ValueNeeds(*value), 40))
                                        : look.valueWidth;
        const int valueLeft = x + captionWidth + look.valueWidth - valueWidth;
        caption->setGeometry(x, y, valueLeft - 4 - x, height);
        value->setGeometry(valueLeft, y, valueWidth, height);
        unit->setGeometry(x + captionWidth + look.valueWidth + 4, y, std::max(0, unitWidth - 4), height);
        // The value's own visibility (its row may not exist) rules the row.
        const bool shown = fits && !value->isHidden();
        caption->setVisible(shown);
        unit->setVisible(shown && look.unitLabels);
        FitValueToCaption(*value);
        y += height;
        bottom = std::max(bottom, y);
    }
    return bottom - area.top();
}

bool FitValueToCaption(QLabel& value)
{
    const bool grew = RememberWidth(value);
    QWidget* parent = value.parentWidget();
    auto* caption = parent ? parent->findChild<QLabel*>(QStringLiteral("cap") + value.objectName(),
                                                        Qt::FindDirectChildrenOnly)
                           : nullptr;
    if (!caption || caption->isHidden() || caption->y() != value.y() || caption->geometry().right() >= value.x())
        return false;
    if (caption->wordWrap()) {
        // A caption on two lines keeps them; the value takes the room its
        // text needs from it.
        const int needs = ValueNeeds(value);
        const int right = value.geometry().right();
        const int left = std::max(caption->x() + 60, right + 1 - needs);
        if (left < value.x()) {
            caption->resize(left - 4 - caption->x(), caption->height());
            value.setGeometry(left, value.y(), right + 1 - left, value.height());
        }
        return false;
    }
    // Only a caption that shows its row's name, whole or cut.
    const QString name = caption->toolTip();
    if (name.isEmpty() || (caption->text() != name && !caption->text().endsWith(QChar(0x2026))))
        return false;
    const int left = caption->x();
    const int right = value.geometry().right();
    const int gap = value.x() - caption->geometry().right() - 1;
    const int captionNeeds = caption->fontMetrics().horizontalAdvance(name) + 4;
    const int width = std::clamp(right + 1 - left - gap - TextNeeds(value), 0, captionNeeds);
    caption->resize(width, caption->height());
    caption->setText(caption->fontMetrics().elidedText(name, Qt::ElideRight, width));
    value.setGeometry(left + width + gap, value.y(), right + 1 - left - width - gap, value.height());
    return grew && width < captionNeeds;
}

QLabel* LayoutBarCaption(TFPicCtr& view, QWidget& bar, QRect place)
{
    QLabel* caption = Companion(bar, QStringLiteral("cap"));
    caption->setToolTip(RowName(view, view.TagParam(TagOf(&bar))));
    caption->setGeometry(place);
    caption->setText(caption->fontMetrics().elidedText(caption->toolTip(), Qt::ElideRight, place.width()));
    caption->setVisible(!bar.isHidden());
    return caption;
}

} // namespace vz
