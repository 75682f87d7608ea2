#pragma once
// The demonstration's drain views as the operator reads them, point by
// point, beside what the supplying mixer's controller holds for the valve
// each point watches (its day record in memory area 7, the record the
// drain views fetch).
#include "platform/grid/grid_model.h"
#include "platform/text/datetime.h"
#include "tools/ctlsim/ctlsim.h"
#include "vizirad/core/block.h"
#include "vizirad/core/codec.h"
#include "vizirad/views/plant/drain_blocks.h"

#include <QString>

#include <string>
#include <vector>

namespace vz::testsupport {

// A point of a drain view as its grid shows it, and the valve's irrigation
// in the supplier's record.
struct DrainPoint {
    std::string name; // the view's name and the point
    QString type;     // the view's type name
    int column = 0;   // the point's value column of the grid (1-based after the captions)
    uint8_t supplier = 0;
    int valve = 0;
    // As shown.
    QString time;
    double litres = 0;      // through the valve today
    double irrigatedMl = 0; // per plant today
    double drainedMl = 0;   // per plant today
    double ec = 0;          // the solution's means
    double ph = 0;
    QString percentRow;     // the caption of the day's drain percentage
    QString percent;
    // In the supplier's record.
    bool recorded = false; // the record is there
    QString recordTime;    // "hh:mm", as the views show a time
    int recordSeconds = 0;
    double recordLitres = 0;
    double recordEc = 0;
    double recordPh = 0;
};

// The number at the start of a shown value ("116,67мл", "2,17", "0,4").
inline double ShownNumber(const QString& text)
{
    QString t = text.trimmed();
    qsizetype n = 0;
    while (n < t.size() && (t[n].isDigit() || t[n] == u'-' || t[n] == u',' || t[n] == u'.'))
        ++n;
    return t.left(n).replace(u',', u'.').toDouble();
}

// The grid's row captioned `caption`, or 0.
inline int GridRow(const GridModel& grid, const QString& caption)
{
    for (int r = 1; r <= grid.RowCount(); ++r)
        if (grid.Text(1, r).trimmed() == caption)
            return r;
    return 0;
}

// The points of a drain view (none for another view) with the supplier's
// record of their valves, as `sim` holds it now.
inline std::vector<DrainPoint> DrainPoints(TFPicCtr& view, ctlsim::Simulator& sim)
{
    auto* drain = dynamic_cast<TFDrainBase*>(&view);
    if (!drain || !drain->xHotGrid || !view.Blocks[0])
        return {};
    // Where each view shows the irrigation and the drain; volumes in
    // litres or cubic metres, per plant in ml or litres.
    struct Rows {
        const char* type;
        int points;
        const char* time;
        const char* litres;
        double litresScale;
        const char* irrigated;
        const char* drained;
        double mlScale;
        const char* ec;
        const char* ph;
        const char* percent;
    };
    static const Rows kRows[] = {
        {"Drain", 2, "Полив - Время", "Полив - Объем поданного раствора", 1, "Полив - Объем на растение",
         "Дренаж - Объем с растения", 1, "Полив - Среднее ЕС раствора", "Полив - Среднее рН раствора",
         "Процент дренажа"},
        {"Mrdn294", 1, "Полив - Время", "Полив - Объем раствора через клапан", 1000, "Полив на растение за день",
         "Дренаж с растения за день", 1000, "Полив - Среднее ЕС раствора", "Полив - Среднее рН раствора",
         "Процент дренажа за день"},
    };
    const Rows* rows = nullptr;
    for (const Rows& r : kRows)
        if (view.TypeName == QString::fromUtf8(r.type))
            rows = &r;
    if (!rows)
        return {};
    const GridModel& grid = *drain->xHotGrid;
    auto shown = [&](const char* caption, int column) {
        const int r = GridRow(grid, QString::fromUtf8(caption));
        return r > 0 ? grid.Text(column + 1, r) : QString();
    };
    std::vector<DrainPoint> points;
    for (int k = 1; k <= rows->points; ++k) {
        DrainPoint p;
        p.name = view.CtrName.toStdString() + " point " + std::to_string(k);
        p.column = k;
        p.type = view.TypeName;
        p.supplier = view.Id.Id1;
        // The valve as the view takes it: the 736 per point in its state,
        // the measuring view in its configuration.
        if (rows->points > 1) {
            p.valve = int(ShownNumber(shown("Полив - Номер клапана", k)));
        } else if (view.ConfigBlock) {
            for (int param = 1; param <= view.ConfigBlock->ParamCount; ++param) {
                QString name;
                view.ConfigBlock->Value(kModeFormat, 0, param, name);
                if (name.trimmed() == QStringLiteral("Номер клапана полива поставляющего дренаж")) {
                    QString value;
                    view.ConfigBlock->Value(kModeFormat, 1, param, value);
                    p.valve = int(ShownNumber(value));
                }
            }
        }
        p.time = shown(rows->time, k).trimmed().section(u' ', 0, 0); // without its units
        p.litres = ShownNumber(shown(rows->litres, k)) * rows->litresScale;
        p.irrigatedMl = ShownNumber(shown(rows->irrigated, k)) * rows->mlScale;
        p.drainedMl = ShownNumber(shown(rows->drained, k)) * rows->mlScale;
        p.ec = ShownNumber(shown(rows->ec, k));
        p.ph = ShownNumber(shown(rows->ph, k));
        p.percentRow = QString::fromUtf8(rows->percent);
        p.percent = shown(rows->percent, k).trimmed();
        if (ctlsim::Controller* mixer = p.supplier ? sim.find(p.supplier) : nullptr) {
            const std::vector<uint8_t> day = mixer->block(kIrrigationArea);
            if (p.valve >= 1 && p.valve <= kValveCount && day.size() >= size_t(kIrrigationBufferSize)) {
                const int at = p.valve * 10;
                p.recorded = true;
                p.recordSeconds = BufferWord(day, at) * 5;
                p.recordTime = FormatDateTime(u"hh:mm", p.recordSeconds / 86400.0);
                p.recordLitres = double(BufferWord(day, at + 2)) * day[8];
                p.recordEc = BufferWord(day, at + 4) / 100.0;
                p.recordPh = BufferWord(day, at + 6) / 100.0;
            }
        }
        points.push_back(p);
    }
    return points;
}

} // namespace vz::testsupport
