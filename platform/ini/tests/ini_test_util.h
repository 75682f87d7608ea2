/*
 * Supplies a googletest fixture whose temporary folder is made for each test and removed after it.
 * Put writes raw bytes and returns the path, ready to hand to an IniFile; Get and Entries then
 * show what the code under test left behind.
 */
#pragma once
// Helpers shared by the INI test programs: each test gets its own folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace vz::test {

class IniFolder : public ::testing::Test {
protected:
    QTemporaryDir dir_;

    QString Path(const QString& name = QStringLiteral("test.ini")) const
    {
        return dir_.filePath(name);
    }

    QString Put(const QByteArray& bytes, const QString& name = QStringLiteral("test.ini")) const
    {
        QFile f(Path(name));
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return Path(name);
    }

    QByteArray Get(const QString& name = QStringLiteral("test.ini")) const
    {
        QFile f(Path(name));
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll();
    }

    QStringList Entries() const
    {
        // Hidden entries are included so that a leftover temporary file cannot go unnoticed.
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace vz::test
