#include "xmleditor/ui/edassoc.h"

#include "xmleditor/core/definedtypes.h"

#include <glib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstring>
#include <map>
#include <memory>

namespace vz::qxed {

namespace {

const char kDesktopGroup[] = "Desktop Entry";
const char kDefaults[] = "Default Applications";
const char kAdded[] = "Added Associations";
const char kRemoved[] = "Removed Associations";
const char kMimeNamespace[] = "http://www.freedesktop.org/standards/shared-mime-info";

QString AbsoluteFromEnv(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    // The XDG rules ignore a relative path.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + fallback;
}

QStringList PathList(const char* name, const QString& fallback)
{
    QStringList out;
    for (const QString& part : qEnvironmentVariable(name, fallback).split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(part))
            out.append(QDir::cleanPath(part));
    return out;
}

QStringList SystemDataDirs() { return PathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")); }
QStringList SystemConfigDirs() { return PathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")); }

QString UserApplications() { return UserDataHome() + QStringLiteral("/applications"); }
QString UserMimeDir() { return UserDataHome() + QStringLiteral("/mime"); }
QString OwnTypesFile() { return UserMimeDir() + QStringLiteral("/packages/qxEd.xml"); }
QString UserMimeApps() { return UserConfigHome() + QStringLiteral("/mimeapps.list"); }

// A key file (desktop entry, mimeapps.list) through GLib, which keeps the
// comments and the order of what it does not change.
struct KeyFile {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file{g_key_file_new(), &g_key_file_free};

    // A missing file is an empty one; a damaged one is not loaded.
    bool Load(const QString& path)
    {
        if (!QFileInfo::exists(path))
            return true;
        // GLib reads a line only up to a NUL byte: written back, the rest of
        // the line would be lost. Such a file counts as damaged.
        {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly) || f.readAll().contains('\0'))
                return false;
        }
        const QByteArray name = QFile::encodeName(path);
        return g_key_file_load_from_file(file.get(), name.constData(),
                                         GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                         nullptr);
    }
    bool Save(const QString& path) const
    {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        const QByteArray name = QFile::encodeName(path);
        return g_key_file_save_to_file(file.get(), name.constData(), nullptr);
    }
    QString String(const char* group, const char* key) const
    {
        gchar* value = g_key_file_get_string(file.get(), group, key, nullptr);
        const QString out = value ? QString::fromUtf8(value) : QString();
        g_free(value);
        return out;
    }
    void SetString(const char* group, const char* key, const QString& value)
    {
        g_key_file_set_string(file.get(), group, key, value.toUtf8().constData());
    }
    // The list under the key; none when the key is missing. A value GLib
    // holds but cannot read as a list (text that is no UTF-8, a bad escape)
    // gives false: written back from what was read, it would lose the
    // user's entries, so the caller leaves it as it stands.
    bool List(const char* group, const QString& key, QStringList& out) const
    {
        out.clear();
        // An escape GLib does not know it passes over, and a write would not
        // give back what the line held.
        if (gchar* raw = g_key_file_get_value(file.get(), group, key.toUtf8().constData(), nullptr)) {
            bool badEscape = false;
            for (const gchar* p = raw; *p && !badEscape; ++p)
                if (*p == '\\') {
                    ++p;
                    badEscape = !*p || !std::strchr("sntr\\;", *p);
                }
            g_free(raw);
            if (badEscape)
                return false;
        }
        gsize n = 0;
        GError* error = nullptr;
        gchar** values = g_key_file_get_string_list(file.get(), group, key.toUtf8().constData(), &n, &error);
        if (!values) {
            const bool missing = error && error->domain == G_KEY_FILE_ERROR
                                 && (error->code == G_KEY_FILE_ERROR_KEY_NOT_FOUND
                                     || error->code == G_KEY_FILE_ERROR_GROUP_NOT_FOUND);
            g_clear_error(&error);
            return missing;
        }
        for (gsize i = 0; i < n; ++i)
            if (values[i][0] != '\0')
                out.append(QString::fromUtf8(values[i]));
        g_strfreev(values);
        return true;
    }
    // For reading only: what can be read, none where it cannot.
    QStringList List(const char* group, const QString& key) const
    {
        QStringList out;
        List(group, key, out);
        return out;
    }
    void SetList(const char* group, const QString& key, const QStringList& values)
    {
        const QByteArray k = key.toUtf8();
        if (values.isEmpty()) {
            g_key_file_remove_key(file.get(), group, k.constData(), nullptr);
            return;
        }
        std::vector<QByteArray> bytes;
        std::vector<const gchar*> pointers;
        for (const QString& v : values)
            bytes.push_back(v.toUtf8());
        for (const QByteArray& b : bytes)
            pointers.push_back(b.constData());
        g_key_file_set_string_list(file.get(), group, k.constData(), pointers.data(), pointers.size());
    }
};

// Where a desktop entry of that id is installed: the user's folder first.
QString FindDesktopFile(const QString& id)
{
    if (id.isEmpty() || id.contains(u'/'))
        return QString();
    QStringList dirs{UserApplications()};
    for (const QString& d : SystemDataDirs())
        dirs.append(d + QStringLiteral("/applications"));
    for (const QString& d : dirs) {
        const QString path = d + u'/' + id;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool DesktopEntryUsable(const QString& path)
{
    KeyFile entry;
    if (path.isEmpty() || !QFileInfo::exists(path) || !entry.Load(path))
        return false;
    return entry.String(kDesktopGroup, "Hidden") != QLatin1String("true");
}

// The program that opens the type: the first installed entry named for it
// among the defaults of the mimeapps.list files (the user's first), then
// among their added associations, then in the desktop's cache.
QString DefaultDesktopId(const QString& mime)
{
    QStringList lists{UserMimeApps()};
    for (const QString& d : SystemConfigDirs())
        lists.append(d + QStringLiteral("/mimeapps.list"));
    lists.append(UserApplications() + QStringLiteral("/mimeapps.list"));
    for (const QString& d : SystemDataDirs())
        lists.append(d + QStringLiteral("/applications/mimeapps.list"));
    for (const char* group : {kDefaults, kAdded}) {
        for (const QString& path : lists) {
            KeyFile list;
            if (!QFileInfo::exists(path) || !list.Load(path))
                continue;
            for (const QString& id : list.List(group, mime))
                if (DesktopEntryUsable(FindDesktopFile(id)))
                    return id;
        }
    }
    QStringList caches{UserApplications() + QStringLiteral("/mimeinfo.cache")};
    for (const QString& d : SystemDataDirs())
        caches.append(d + QStringLiteral("/applications/mimeinfo.cache"));
    for (const QString& path : caches) {
        KeyFile cache;
        if (!QFileInfo::exists(path) || !cache.Load(path))
            continue;
        for (const QString& id : cache.List("MIME Cache", mime))
            if (DesktopEntryUsable(FindDesktopFile(id)))
                return id;
    }
    return QString();
}

// ---- the editor's own types ------------------------------------------------

struct OwnType {
    QString comment;
    QString glob;
};

// type name -> description and pattern, as the package file holds them.
std::map<QString, OwnType> ReadOwnTypes()
{
    std::map<QString, OwnType> out;
    QFile f(OwnTypesFile());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&f);
    QString current;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("mime-type")) {
            current = xml.attributes().value(QLatin1String("type")).toString();
            out[current];
        } else if (xml.name() == QLatin1String("comment") && !current.isEmpty()) {
            out[current].comment = xml.readElementText();
        } else if (xml.name() == QLatin1String("glob") && !current.isEmpty()) {
            out[current].glob = xml.attributes().value(QLatin1String("pattern")).toString();
        }
    }
    if (xml.hasError())
        out.clear();   // a damaged file is read as none and never rewritten from that
    return out;
}

bool OwnTypesDamaged()
{
    QFile f(OwnTypesFile());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&f);
    while (!xml.atEnd())
        xml.readNext();
    return xml.hasError();
}

bool RunTool(const char* tool, const QStringList& args)
{
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (program.isEmpty())
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool WriteOwnTypes(const std::map<QString, OwnType>& types)
{
    if (!QDir().mkpath(QFileInfo(OwnTypesFile()).absolutePath()))
        return false;
    QSaveFile f(OwnTypesFile());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QXmlStreamWriter xml(&f);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDefaultNamespace(QString::fromLatin1(kMimeNamespace));
    xml.writeStartElement(QStringLiteral("mime-info"));
    for (const auto& [type, t] : types) {
        xml.writeStartElement(QStringLiteral("mime-type"));
        xml.writeAttribute(QStringLiteral("type"), type);
        xml.writeTextElement(QStringLiteral("comment"), t.comment);
        xml.writeEmptyElement(QStringLiteral("glob"));
        xml.writeAttribute(QStringLiteral("pattern"), t.glob);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    if (!f.commit())
        return false;
    // The desktop reads the types from its compiled database.
    RunTool("update-mime-database", {UserMimeDir()});
    return true;
}

// The pattern of file names with that extension; "[" would open a set.
QString GlobOf(const QString& bare)
{
    QString out = QStringLiteral("*.");
    for (const QChar c : bare)
        out += c == u'[' ? QStringLiteral("[[]") : QString(c);
    return out;
}

// A type name of the editor's own for an extension: letters and digits kept
// in lower case, any other byte as "-" and two hexadecimal digits.
QString OwnTypeName(const QString& bare)
{
    QString sub;
    for (const char c : bare.toLower().toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            sub += QChar(u);
        else
            sub += QStringLiteral("-%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("application/x-qxed-") + sub;
}

struct TypeOfExtension {
    QString name;
    QString comment;
};

TypeOfExtension FindType(const QString& bare)
{
    if (bare.isEmpty())
        return {};
    const QString glob = GlobOf(bare);
    for (const auto& [type, t] : ReadOwnTypes())
        if (t.glob.compare(glob, Qt::CaseInsensitive) == 0)
            return {type, t.comment};
    const QMimeDatabase db;
    const QList<QMimeType> types = db.mimeTypesForFileName(QStringLiteral("x.") + bare);
    if (types.isEmpty() || !types.first().isValid())
        return {};
    return {types.first().name(), types.first().comment()};
}

QString DesktopIdOf(const QString& programName) { return programName + QStringLiteral(".desktop"); }

// The program's desktop entry opens files with programPath and lists mime
// among its types; other keys of an existing entry stay.
bool WriteDesktopEntry(const QString& id, const QString& programPath, const QString& mime, bool add)
{
    const QString path = UserApplications() + u'/' + id;
    KeyFile entry;
    if (!entry.Load(path))
        return false;   // a damaged entry of the user's is left alone
    if (!add && !QFileInfo::exists(path))
        return true;
    if (add) {
        entry.SetString(kDesktopGroup, "Type", QStringLiteral("Application"));
        if (entry.String(kDesktopGroup, "Name").isEmpty())
            entry.SetString(kDesktopGroup, "Name", QFileInfo(id).completeBaseName());
        entry.SetString(kDesktopGroup, "Exec", ProgramOpenCommand(programPath));
        entry.SetString(kDesktopGroup, "Terminal", QStringLiteral("false"));
        if (entry.String(kDesktopGroup, "NoDisplay").isEmpty())
            entry.SetString(kDesktopGroup, "NoDisplay", QStringLiteral("true"));
    }
    QStringList types;
    if (!entry.List(kDesktopGroup, QStringLiteral("MimeType"), types))
        return false;   // a list of the user's that cannot be read is left alone
    types.removeAll(mime);
    if (add)
        types.append(mime);
    entry.SetList(kDesktopGroup, QStringLiteral("MimeType"), types);
    return entry.Save(path);
}

// Edits one list of the user's mimeapps.list.
bool EditMimeApps(const char* group, const QString& mime, const QString& id, bool add, bool first)
{
    KeyFile list;
    if (!list.Load(UserMimeApps()))
        return false;   // a damaged file of the user's is not overwritten
    QStringList ids;
    if (!list.List(group, mime, ids))
        return false;   // a list of the user's that cannot be read is left alone
    const bool had = ids.contains(id);
    ids.removeAll(id);
    if (add) {
        if (first)
            ids.prepend(id);
        else
            ids.append(id);
    } else if (!had) {
        return true;
    }
    list.SetList(group, mime, ids);
    return list.Save(UserMimeApps());
}

QString RunningProgramPath() { return QCoreApplication::applicationFilePath(); }

} // namespace

QString UserDataHome() { return AbsoluteFromEnv("XDG_DATA_HOME", QStringLiteral("/.local/share")); }
QString UserConfigHome() { return AbsoluteFromEnv("XDG_CONFIG_HOME", QStringLiteral("/.config")); }

QString ProgramOpenCommand(const QString& programPath)
{
    // Inside double quotes "Exec" takes \" \` \$ \\ as escapes, and "%" is
    // a field code unless doubled.
    QString quoted;
    for (const QChar c : programPath.trimmed()) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return u'"' + quoted + QStringLiteral("\" %f");
}

QString BareExtension(const QString& extension)
{
    QString bare = extension;
    bare.remove(u' ');
    if (bare.startsWith(u'.'))
        bare.remove(0, 1);
    return bare;
}

FileAssociation GetFileAssociation(const QString& extension)
{
    const TypeOfExtension type = FindType(BareExtension(extension));
    if (type.name.isEmpty())
        return {};
    FileAssociation out;
    out.mimeType = type.name;
    out.description = type.comment;
    const QString path = FindDesktopFile(DefaultDesktopId(type.name));
    KeyFile entry;
    if (!path.isEmpty() && entry.Load(path))
        out.command = entry.String(kDesktopGroup, "Exec");
    return out;
}

bool RegisterFileType(const QString& typeName, const QString& extension, const QString& programPath, bool notify)
{
    bool ok = false;
    QString bare = extension.trimmed();
    if (bare.startsWith(u'.'))
        bare.remove(0, 1);
    // What becomes a pattern and a type name must be a plain extension.
    if (IsValidExtension(bare) && !bare.contains(u'.')) {
        TypeOfExtension type = FindType(bare);
        if (type.name.isEmpty() && !OwnTypesDamaged()) {
            std::map<QString, OwnType> own = ReadOwnTypes();
            type.name = OwnTypeName(bare);
            own[type.name] = OwnType{typeName, GlobOf(bare)};
            if (!WriteOwnTypes(own))
                type.name.clear();
        }
        const QString id = DesktopIdOf(QFileInfo(programPath.trimmed()).completeBaseName());
        ok = !type.name.isEmpty() && WriteDesktopEntry(id, programPath, type.name, true)
             && EditMimeApps(kDefaults, type.name, id, true, true);
    }
    if (notify)
        NotifyAssociationsChanged();
    return ok;
}

bool UnregisterFileType(const QString& extension, bool notify)
{
    const TypeOfExtension type = FindType(BareExtension(extension));
    const QString id = DesktopIdOf(QFileInfo(RunningProgramPath()).completeBaseName());
    const bool ok = !type.name.isEmpty() && EditMimeApps(kDefaults, type.name, id, false, false);
    if (notify)
        NotifyAssociationsChanged();
    return ok;
}

bool AddOpenWithEntry(const QString& extension, const QString& programName)
{
    const TypeOfExtension type = FindType(BareExtension(extension));
    if (type.name.isEmpty() || programName.isEmpty() || programName.contains(u'/'))
        return false;
    const QString id = DesktopIdOf(programName);
    return WriteDesktopEntry(id, RunningProgramPath(), type.name, true)
           && EditMimeApps(kRemoved, type.name, id, false, false) && EditMimeApps(kAdded, type.name, id, true, false);
}

bool RemoveOpenWithEntry(const QString& extension, const QString& programName)
{
    const TypeOfExtension type = FindType(BareExtension(extension));
    if (type.name.isEmpty() || programName.isEmpty() || programName.contains(u'/'))
        return false;
    const QString id = DesktopIdOf(programName);
    return EditMimeApps(kAdded, type.name, id, false, false)
           && WriteDesktopEntry(id, RunningProgramPath(), type.name, false);
}

void NotifyAssociationsChanged()
{
    if (QFileInfo(UserApplications()).isDir())
        RunTool("update-desktop-database", {QStringLiteral("-q"), UserApplications()});
}

} // namespace vz::qxed
