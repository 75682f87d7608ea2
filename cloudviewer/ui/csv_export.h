#pragma once
// The CSV export of the charted signals: every signal sampled at a fixed
// interval over the chart's time span.
#include "platform/chart/chart_model.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace vz::nimbra {

class CsvExport {
public:
    struct Signal {
        int slot = 0;       // chart series number (1..8)
        QString name;       // Signal name
    };

    // The series of `chart` are sampled; signals name their slots.
    CsvExport(const ChartModel& chart, std::vector<Signal> signalList);

    // The value of the slot's series at t: the point nearest t from the
    // slot's sample cursor on, when it lies within `tolerance` days;
    // otherwise the last value given for that slot (0 at first).
    double SampleAt(int index, double tolerance, double t);

    // Lines after the heading that an export may write: a chart reaching
    // a far-away moment (a journal entry dated wrongly) is refused rather
    // than written for hours. A million lines is two years at 1 minute.
    static constexpr int64_t kMaxLines = 1000000;

    // The number of lines after the heading at this interval: one per step
    // from the chart's first moment (0 without points or interval).
    int64_t LineCount(int intervalMinutes) const;
    // Empty when LineCount is within kMaxLines; else the message that says
    // why the export is refused.
    QString SpanError(int intervalMinutes) const;

    // Passes the lines of the file to `sink` in order: "Date" and the
    // names, then one line per step of `intervalMinutes` from the chart's
    // first moment. Stops when `sink` returns false.
    void EmitLines(int intervalMinutes, const QString& delimiter, const std::function<bool(const QString&)>& sink);
    // EmitLines gathered in a list (for spans within kMaxLines).
    QStringList BuildLines(int intervalMinutes, const QString& delimiter);

    // Writes the lines to `fileName` as they are made, replacing the file
    // at the end. False with `error` set when the span is beyond kMaxLines
    // (nothing written) or the file cannot be written.
    bool WriteCsv(const QString& fileName, int intervalMinutes, const QString& delimiter,
                  QString* error = nullptr);

    // The smallest and largest X of the chart's shown series; false when
    // no shown series has points.
    static bool ChartSpan(const ChartModel& chart, double& first, double& last);

private:
    const ChartModel& chart_;
    std::vector<Signal> signals_;
    std::vector<int> cursor_;
    std::vector<double> last_;
};

} // namespace vz::nimbra
