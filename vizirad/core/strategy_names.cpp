/*
 * Holds one strategy document and its name list for the whole process, in a single function-local
 * state that every function here goes through. The first load fixes the file's path and fills
 * both; later loads only return the stored outcome, failure included, until a reset. There is no
 * locking, so callers on different threads must arrange their own.
 */
#include "vizirad/core/strategy_names.h"

#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace vz {

namespace {

struct StrategyState {
    std::optional<QStringList> names;
    QDomDocument doc;
    bool active = false;
    QString error;
    QString fileName;
};

StrategyState& state()
{
    static StrategyState s;
    return s;
}

QString CurrentFolderFile() { return QDir::current().absoluteFilePath(QStringLiteral("Strategy.xml")); }

} // namespace

QString StrategyFileName()
{
    const StrategyState& s = state();
    return s.names ? s.fileName : CurrentFolderFile();
}

bool LoadStrategyFile()
{
    StrategyState& s = state();
    if (s.names)
        return s.active;
    // The list is engaged before the file is touched, because its presence marks the load as done:
    // a failed read is therefore not tried again.
    s.names.emplace();
    s.doc = QDomDocument();
    s.active = false;
    s.error.clear();
    s.fileName = CurrentFolderFile();

    const QString fileName = s.fileName;
    if (!FileExists(fileName)) {
        s.doc.appendChild(s.doc.createProcessingInstruction(
            QStringLiteral("xml"), QStringLiteral("version=\"1.0\"")));
        s.doc.appendChild(s.doc.createElement(QString::fromLatin1(kStrategyRoot)));
        s.active = true;
        return true;
    }

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        s.error = fileName + QStringLiteral(": ") + file.errorString();
        return false;
    }
    const QString text = FromCp1251(file.readAll());
    // Parsing goes into a local document, so a syntax error leaves the shared one empty instead of
    // half built.
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(text, &message, &line, &column)) {
        s.error = QStringLiteral("%1: line %2, column %3: %4")
                      .arg(fileName)
                      .arg(line)
                      .arg(column)
                      .arg(message);
        return false;
    }
    s.doc = doc;
    s.active = true;
    // Without namespace processing QDom gives elements an empty local name, and the tag name is
    // taken instead.
    for (QDomElement e = s.doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        s.names->append(e.localName().isEmpty() ? e.tagName() : e.localName());
    return true;
}

const QStringList* StrategyNames()
{
    StrategyState& s = state();
    // The pointer leads into the optional, so ResetStrategyFile leaves it dangling.
    return s.names ? &*s.names : nullptr;
}

void AddStrategyName(const QString& name)
{
    StrategyState& s = state();
    if (!s.names)
        s.names.emplace();
    s.names->append(name);
}

QDomDocument& StrategyDoc() { return state().doc; }

QString StrategyLoadError() { return state().error; }

void ResetStrategyFile()
{
    StrategyState& s = state();
    s.names.reset();
    s.doc = QDomDocument();
    s.active = false;
    s.error.clear();
    s.fileName.clear();
}

} // namespace vz
