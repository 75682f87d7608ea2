#pragma once
// The strategy file "Strategy.xml" of the PC-hosted climate controller, as
// far as the cell editor of the views needs it: the document and the list
// of strategy names (the children of its root). The strategy editor builds
// on the same document.
#include <QDomDocument>
#include <QString>
#include <QStringList>

namespace vz {

// Root element of the strategy document.
inline constexpr char kStrategyRoot[] = "Climate_Strategy";

// On the first call of the run: creates the document and the name list and
// reads "Strategy.xml" from the current folder (code page 1251); the names
// of the root's child elements become the list, in document order. A
// missing file gives a new document whose root is "Climate_Strategy" and an
// empty list; nothing is written to disk. A file that cannot be read or
// parsed leaves the document inactive and the list empty, and the file
// untouched. Every call returns whether the document is active.
bool LoadStrategyFile();

// The name list; nullptr until LoadStrategyFile ran.
const QStringList* StrategyNames();
// Adds a name (the strategy editor, after saving a new strategy).
void AddStrategyName(const QString& name);

// The document; empty until LoadStrategyFile ran.
QDomDocument& StrategyDoc();

// The strategy file: "Strategy.xml" in the folder that was current when
// LoadStrategyFile first ran (before that, in the current folder), so a
// save writes where the document was read.
QString StrategyFileName();

// Why the file could not be read ("" when it was read or was missing).
QString StrategyLoadError();

// Forgets the document and the list, so the next LoadStrategyFile reads the
// file again (tests).
void ResetStrategyFile();

} // namespace vz
