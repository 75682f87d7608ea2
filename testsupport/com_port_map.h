#pragma once
// A COM-name map of a test's own: points the Windows folder at a fresh
// folder for the life of the object and writes the map there.
#include "platform/serial/serial_port.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

namespace vz::testsupport {

class ScopedComPortMap {
public:
    // `lines` go under [Ports] as they are ("COM3=/dev/pts/4").
    explicit ScopedComPortMap(const std::vector<QString>& lines = {})
    {
        if (qEnvironmentVariableIsSet("VIZIRAD_SYSDIR"))
            old_ = qgetenv("VIZIRAD_SYSDIR");
        qputenv("VIZIRAD_SYSDIR", QFile::encodeName(dir_.path()));
        if (!lines.empty())
            Write(lines);
    }
    ~ScopedComPortMap()
    {
        if (old_)
            qputenv("VIZIRAD_SYSDIR", *old_);
        else
            qunsetenv("VIZIRAD_SYSDIR");
    }
    ScopedComPortMap(const ScopedComPortMap&) = delete;
    ScopedComPortMap& operator=(const ScopedComPortMap&) = delete;

    bool Ok() const { return dir_.isValid(); }
    QString File() const { return ComPortMapFile(); }
    // Replaces the map's content.
    bool Write(const std::vector<QString>& lines) const
    {
        QByteArray text = "[Ports]\r\n";
        for (const QString& l : lines)
            text += l.toLocal8Bit() + "\r\n";
        QFile f(File());
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    }

private:
    QTemporaryDir dir_;
    std::optional<QByteArray> old_;
};

}  // namespace vz::testsupport
