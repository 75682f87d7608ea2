/*
 * Turns the shown series of a chart into text lines at a fixed time step. LineCount derives the
 * number of lines from ChartSpan, SpanError refuses too many, and EmitLines walks the time from
 * the first moment, asking SampleAt for a value per signal. BuildLines and WriteCsv differ in the
 * sink they hand to EmitLines. Cursors and last values carry over between SampleAt calls, so times
 * must not go backwards until EmitLines resets them.
 */
#include "cloudviewer/ui/csv_export.h"

#include "cloudviewer/core/cloud_files.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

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
    // Moves on while t lies past the next point. With points at 0, 10 and 20, t = 14 stops at 10
    // and stays there, as 20 is farther away; t = 16 stops there too, but the next test moves on
    // to 20. A tie keeps the earlier point.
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

int64_t CsvExport::LineCount(int intervalMinutes) const
{
    double first = 0, last = 0;
    if (!ChartSpan(chart_, first, last) || intervalMinutes <= 0)
        return 0;
    const double step = intervalMinutes / kMinsPerDay;
    // One hour at 5 minutes gives 12 lines, the last at minute 55: the end itself gets no line,
    // and a single point gives 0.
    const double n = (last - first) / step;
    // Beyond any bound (and beyond what an integer holds): say so as it is.
    if (!(n < 1e15))
        return INT64_MAX;
    return std::max<int64_t>(0, RoundHalfEven(n));
}

QString CsvExport::SpanError(int intervalMinutes) const
{
    const int64_t n = LineCount(intervalMinutes);
    if (n <= kMaxLines)
        return {};
    double first = 0, last = 0;
    // The result can go unchecked: a count above kMaxLines means that LineCount found a span.
    ChartSpan(chart_, first, last);
    return QStringLiteral("The chart spans from %1 to %2: at %3 minute(s) that is more than %4 lines. "
                          "Choose a longer interval or a shorter span.")
        .arg(DateTimeToStr(first), DateTimeToStr(last))
        .arg(intervalMinutes)
        .arg(kMaxLines);
}

void CsvExport::EmitLines(int intervalMinutes, const QString& delimiter,
                          const std::function<bool(const QString&)>& sink)
{
    QString head = QStringLiteral("Date");
    for (size_t k = 0; k < signals_.size(); ++k) {
        head += delimiter + signals_[k].name;
        cursor_[k] = 0;
        last_[k] = 0;
    }
    // The heading goes out before the span is looked at, so a chart without points still gives
    // this one line.
    if (!sink(head))
        return;
    double t = 0, end = 0;
    if (!ChartSpan(chart_, t, end) || intervalMinutes <= 0)
        return;
    const double step = intervalMinutes / kMinsPerDay;
    const int64_t n = LineCount(intervalMinutes);
    for (int64_t line = 0; line < n; ++line) {
        QString text = DateTimeToStr(t);
        // The step doubles as the tolerance: where the nearest point is farther away than one
        // step, the last value is repeated.
        for (size_t k = 0; k < signals_.size(); ++k)
            text += delimiter + FormatFloat(u"0.##", SampleAt(int(k), step, t));
        if (!sink(text))
            return;
        t += step;
    }
}

QStringList CsvExport::BuildLines(int intervalMinutes, const QString& delimiter)
{
    QStringList lines;
    if (!SpanError(intervalMinutes).isEmpty())
        return lines;
    EmitLines(intervalMinutes, delimiter, [&](const QString& l) {
        lines << l;
        return true;
    });
    return lines;
}

bool CsvExport::WriteCsv(const QString& fileName, int intervalMinutes, const QString& delimiter,
                         QString* error)
{
    const QString span = SpanError(intervalMinutes);
    if (!span.isEmpty()) {
        if (error)
            *error = span;
        return false;
    }
    TextLineWriter w(fileName);
    if (!w.Open(error))
        return false;
    bool ok = true;
    // The result of Add is both stored and returned, so a failed line stops EmitLines and also
    // skips Commit.
    EmitLines(intervalMinutes, delimiter, [&](const QString& l) { return ok = w.Add(l, error); });
    return ok && w.Commit(error);
}

} // namespace vz::nimbra
