#include "vizirad/core/value_rows.h"

#include "vizirad/core/block.h"
#include "vizirad/core/view_base.h"

#include <QLabel>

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
    else
        state->Value(kModeFormat, 0, p, name);
    return name.trimmed();
}

} // namespace

void LayoutValueRows(TFPicCtr& view, const std::vector<QLabel*>& values, QRect area,
                     const ValueRowLook& look)
{
    TBlock* state = view.BlockCount > 0 ? view.Blocks[0] : nullptr;
    const int columnWidth = look.captionWidth + look.valueWidth + look.unitWidth;
    int x = area.left();
    int y = area.top();
    for (QLabel* value : values) {
        if (!value)
            continue;
        QLabel* caption = Companion(*value, QStringLiteral("cap"));
        QLabel* unit = Companion(*value, QStringLiteral("unit"));
        const int32_t p = view.TagParam(TagOf(value));
        const TParamDef* def = state && p > 0 ? state->ParamDef(p) : nullptr;
        // A caption longer than its place ends in "…"; its tip keeps it whole.
        caption->setToolTip(RowName(view, p));
        caption->setText(caption->fontMetrics().elidedText(caption->toolTip(), Qt::ElideRight,
                                                           look.captionWidth - 4));
        unit->setText(look.unitLabels && def && def->Format != 21 ? def->Unit.trimmed() : QString());
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

        if (y + look.rowHeight > area.bottom() + 1) {
            y = area.top();
            x += columnWidth + look.columnGap;
        }
        const bool fits = x + columnWidth <= area.right() + 1;
        caption->setGeometry(x, y, look.captionWidth - 4, look.rowHeight);
        value->setGeometry(x + look.captionWidth, y, look.valueWidth, look.rowHeight);
        unit->setGeometry(x + look.captionWidth + look.valueWidth + 4, y, look.unitWidth - 4,
                          look.rowHeight);
        // The value's own visibility (its row may not exist) rules the row.
        const bool shown = fits && !value->isHidden();
        caption->setVisible(shown);
        unit->setVisible(shown && look.unitLabels);
        y += look.rowHeight;
    }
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
