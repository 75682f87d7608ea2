#pragma once
// Strategies by name in "Strategy.xml" (the current folder, code page 1251):
// the root "Climate_Strategy" holds one element per strategy with its
// priorities, coefficient cells, correction cells and rules. Element names
// are the names of the rows and columns with blanks turned into "_".
#include "vizirad/pcctl/pcctl_strategy.h"

#include <QDomDocument>
#include <QString>

#include <functional>
#include <vector>

namespace vz::pcctl {

// Captions of the eleven coefficient columns.
extern const char* const kCoefColumnCaptions[kStrategyCols];

// The rows a strategy is stored by: the coefficient rows and the correction
// rows (each with the state parameter it comes from) and the names of the
// state parameters (for the factor names of the rules).
struct StrategyLayout {
    struct Row {
        QString name;
        int param = 0;
    };
    std::vector<Row> coefRows;  // at most 20
    std::vector<Row> hotRows;   // at most 10
    std::function<QString(int param)> paramName;
};

// The element name of a row, column or strategy name: blanks become "_".
QString StrategyElementName(const QString& name);
// True when `name` can be an XML element name.
bool IsXmlElementName(const QString& name);

// Reads strategy `name` from the root of `doc` into `data`. False when the
// strategy has no element. A value that is not a number, or does not fit
// its field, fails the load with `error` set and leaves `data` as it was.
// Decimal values are read with the current separator; the other one of
// "." and "," is accepted as well. Stamps nothing: the caller marks the
// strategy blocks valid.
bool LoadStrategyFrom(const QDomDocument& doc, const QString& name, StrategyRecord& data,
                      const StrategyLayout& layout, QString* error = nullptr);

// Writes `data` as strategy `name` into `doc` (elements found are updated
// in place, missing ones added) and sets data's name. False, with nothing
// changed, when `name` is empty or no XML name. Rows whose element name is
// not an XML name are skipped.
bool SaveStrategyTo(QDomDocument& doc, const QString& name, StrategyRecord& data,
                    const StrategyLayout& layout, QString* error = nullptr);

// The same on the run's strategy document ("Strategy.xml" is read once per
// run). LoadStrategy is false when the file could not be read. SaveStrategy
// writes the whole document back to the file, replacing it only once the
// new text is completely written; it refuses to write over a file that
// could not be read.
bool LoadStrategy(const QString& name, StrategyRecord& data, const StrategyLayout& layout,
                  QString* error = nullptr);
bool SaveStrategy(const QString& name, StrategyRecord& data, const StrategyLayout& layout,
                  QString* error = nullptr);

// Path of the strategy file (StrategyFileName).
QString StrategyFilePath();

} // namespace vz::pcctl
