#pragma once
// The CSV export of the charted signals: every signal sampled at a fixed
// interval over the chart's time span.
#include "platform/chart/chart_model.h"

#include <QString>
#include <QStringList>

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

    // The lines of the file: "Date" and the names, then one line per step
    // of `intervalMinutes` from the chart's first moment.
    QStringList BuildLines(int intervalMinutes, const QString& delimiter);

    // Writes BuildLines to `fileName`, replacing it. False with `error` set
    // when it cannot be written.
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
