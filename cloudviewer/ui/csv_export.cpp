#include "cloudviewer/ui/csv_export.h"

#include "cloudviewer/core/cloud_files.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"

#include <cmath>

namespace vz::nimbra {

CsvExport::CsvExport(const ChartModel& chart, std::vector<Signal> signalList)
    : chart_(chart), signals_(std::move(signalList)), cursor_(signals_.size(), 0),
      last_(signals_.size(), 0)
{
}

bool CsvExport::ChartSpan(const ChartModel& chart, double& first, double& last)
{
    bool any = false;
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        const ChartSeries* s = chart.SeriesAt(i);
        if (!s->Active())
            continue;
        const auto r = s->XRange();
        if (!r)
            continue;
        first = any ? std::min(first, r->min) : r->min;
        last = any ? std::max(last, r->max) : r->max;
        any = true;
    }
    return any;
}

double CsvExport::SampleAt(int index, double tolerance, double t)
{
    const ChartSeries* s = chart_.SeriesAt(signals_[size_t(index)].slot);
    double& last = last_[size_t(index)];
    int i = cursor_[size_t(index)];
    if (!s || i >= s->Count())
        return last;
    const int lastIndex = s->Count() - 1;
    while (i < lastIndex && s->X(i) < t && t > s->X(i + 1))
        ++i;
    if (i < lastIndex && std::abs(s->X(i + 1) - t) < std::abs(t - s->X(i)))
        ++i;
    cursor_[size_t(index)] = i;
    if (std::abs(t - s->X(i)) > tolerance)
        return last;
    last = s->Y(i);
    return last;
}

QStringList CsvExport::BuildLines(int intervalMinutes, const QString& delimiter)
{
    QStringList lines;
    QString head = QStringLiteral("Date");
    for (size_t k = 0; k < signals_.size(); ++k) {
        head += delimiter + signals_[k].name;
        cursor_[k] = 0;
        last_[k] = 0;
    }
    lines << head;
    double t = 0, end = 0;
    if (!ChartSpan(chart_, t, end) || intervalMinutes <= 0)
        return lines;
    const double step = intervalMinutes / kMinsPerDay;
    const int64_t n = RoundHalfEven((end - t) / step);
    for (int64_t line = 0; line < n; ++line) {
        QString text = DateTimeToStr(t);
        for (size_t k = 0; k < signals_.size(); ++k)
            text += delimiter + FormatFloat(u"0.##", SampleAt(int(k), step, t));
        lines << text;
        t += step;
    }
    return lines;
}

bool CsvExport::WriteCsv(const QString& fileName, int intervalMinutes, const QString& delimiter,
                         QString* error)
{
    return WriteTextLines(fileName, BuildLines(intervalMinutes, delimiter), error);
}

} // namespace vz::nimbra
