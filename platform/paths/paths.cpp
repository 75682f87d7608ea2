#include "platform/paths/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <string>
#include <utility>

namespace vz {

namespace {

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// Index of the last "/" or "\" in `path`, -1 when there is none.
qsizetype LastSeparator(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (IsSeparator(path[i]))
            return i;
    return -1;
}

// Index of the extension's "." in the file name part, -1 when none.
qsizetype ExtensionDot(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > LastSeparator(path) ? dot : -1;
}

QString FolderFromEnvironment(const char* variable)
{
    const QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
        return {};
    // The folder of an absolute value is the same for the same value: the
    // last one made on this thread is kept (a relative one follows the
    // working folder and is made anew).
    struct Made {
        const char* variable = nullptr;
        QString value;
        QString folder;
    };
    thread_local Made made[2];
    const bool absolute = value.startsWith(QLatin1Char('/'));
    Made* slot = nullptr;
    if (absolute) {
        for (Made& m : made)
            if (m.variable == variable || !m.variable) {
                slot = &m;
                break;
            }
        if (slot && slot->variable == variable && slot->value == value)
            return slot->folder;
    }
    const QString folder = IncludeTrailingPathDelimiter(QDir(value).absolutePath());
    if (slot)
        *slot = {variable, value, folder};
    return folder;
}

QString ExecutableFolder()
{
    // QCoreApplication knows the path only once it exists; before that (and
    // in helpers without one) the kernel's link to the executable tells.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

} // namespace

QString ExeDir()
{
    const QString home = FolderFromEnvironment("VIZIRAD_HOME");
    if (!home.isEmpty())
        return home;
    return IncludeTrailingPathDelimiter(ExecutableFolder());
}

QString WindowsDir()
{
    QString dir = FolderFromEnvironment("VIZIRAD_SYSDIR");
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.config/Vizirad/");
    ForceDirectories(dir);
    return dir;
}

QString NativePath(QString path)
{
    path.replace(u'\\', u'/');
    return path;
}

QString JoinPath(const QString& base, const QString& relative)
{
    const QString rel = NativePath(relative);
    if (rel.startsWith(u'/'))
        return rel;
    if (base.isEmpty())
        return rel;
    return IncludeTrailingPathDelimiter(NativePath(base)) + rel;
}

bool IsSafeNamePart(QStringView name)
{
    if (name.isEmpty() || name == u".")
        return false;
    if (name.contains(u".."))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // C0 controls (NUL included), DEL and the C1 controls.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return false;
        if (IsSeparator(c))
            return false;
    }
    return true;
}

std::optional<QString> SafeNamePart(const QString& name)
{
    if (!IsSafeNamePart(name))
        return std::nullopt;
    return name;
}

QString ExtractFileName(const QString& path)
{
    return path.mid(LastSeparator(path) + 1);
}

QString ExtractFilePath(const QString& path)
{
    return path.left(LastSeparator(path) + 1);
}

QString ExtractFileExt(const QString& path)
{
    const qsizetype dot = ExtensionDot(path);
    return dot < 0 ? QString() : path.mid(dot);
}

QString ChangeFileExt(const QString& path, const QString& ext)
{
    const qsizetype dot = ExtensionDot(path);
    return (dot < 0 ? path : path.left(dot)) + ext;
}

QString IncludeTrailingPathDelimiter(const QString& path)
{
    if (!path.isEmpty() && IsSeparator(path.back()))
        return path;
    return path + u'/';
}

QString ExcludeTrailingPathDelimiter(const QString& path)
{
    // The root folder keeps its "/": without it the path would name the
    // current folder instead.
    if (path.size() > 1 && IsSeparator(path.back()))
        return path.chopped(1);
    return path;
}

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool DirectoryExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool ForceDirectories(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QDir().mkpath(path);
}

namespace {

// The characters a mask or a filter takes as literal after the escape.
bool IsMaskSpecial(QChar c)
{
    return c == u'*' || c == u'?' || c == u';' || c == u'|' || c == u'(' || c == u')' || c == kMaskEscape;
}

// How many times `c` stands in the text with no escape before it.
qsizetype CountUnescaped(QStringView text, QChar c)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kMaskEscape && i + 1 < text.size() && IsMaskSpecial(text[i + 1]))
            ++i;
        else if (text[i] == c)
            ++n;
    }
    return n;
}

// Whether the text's last character is `c` with no escape before it.
bool EndsUnescaped(QStringView text, QChar c)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kMaskEscape && i + 1 < text.size() && IsMaskSpecial(text[i + 1]))
            ++i;
        else if (text[i] == c && i + 1 == text.size())
            return true;
    }
    return false;
}

// The text split at each `separator` that no escape precedes; the parts
// keep their escapes. Empty parts are kept.
QStringList SplitUnescaped(QStringView text, QChar separator)
{
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kMaskEscape && i + 1 < text.size() && IsMaskSpecial(text[i + 1])) {
            part += text[i];
            part += text[++i];
        } else if (text[i] == separator) {
            parts << std::exchange(part, QString());
        } else {
            part += text[i];
        }
    }
    parts << part;
    return parts;
}

// A caption of a filter as it shows: each escaped character itself.
QString Unescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kMaskEscape && i + 1 < text.size() && IsMaskSpecial(text[i + 1]))
            ++i;
        out += text[i];
    }
    return out;
}

} // namespace

QString MaskLiteral(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (IsMaskSpecial(c))
            out += kMaskEscape;
        out += c;
    }
    return out;
}

std::vector<DialogFilterEntry> ParseDialogFilter(const QString& filter)
{
    const QStringList parts = SplitUnescaped(filter, u'|');
    std::vector<DialogFilterEntry> entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        DialogFilterEntry e{parts[i], SplitUnescaped(parts[i + 1], u';')};
        e.masks.removeAll(QString());
        // "Caption(" + mask + ")|" + mask with a mask that holds a "|": the
        // bar splits the caption's parentheses, the ")" belongs to it. The
        // parentheses of names taken in (MaskLiteral) are escaped and count
        // for neither.
        if (CountUnescaped(e.caption, u'(') > CountUnescaped(e.caption, u')') && !e.masks.isEmpty()
            && EndsUnescaped(e.masks.last(), u')')) {
            e.masks.last().chop(1);
            e.caption += QLatin1Char(')');
        }
        e.caption = Unescaped(e.caption);
        entries.push_back(std::move(e));
    }
    return entries;
}

QString DialogNameFilter(const QString& filter)
{
    QStringList filters;
    for (DialogFilterEntry& e : ParseDialogFilter(filter)) {
        for (QString& p : e.masks)
            p.replace(QLatin1Char(' '), QLatin1Char('?'));
        filters << e.caption + QStringLiteral(" (") + e.masks.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString CollapseStars(const QString& mask)
{
    QString out;
    out.reserve(mask.size());
    for (const QChar c : mask)
        if (c != u'*' || !out.endsWith(u'*'))
            out.append(c);
    return out;
}

namespace {

// A mask's "*" and "?", apart from every character (none is beyond U+10FFFF).
constexpr char32_t kAnyRun = 0x110000;
constexpr char32_t kAnyOne = 0x110001;

// The characters of a text, each case-folded, a surrogate pair as one and a
// lone surrogate as the code unit it is (no two lone ones alike).
std::u32string FoldedCharacters(QStringView text)
{
    std::u32string out;
    out.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        out.push_back(QChar::isSurrogate(c) ? c : QChar::toCaseFolded(c));
    }
    return out;
}

// The characters of a mask as FoldedCharacters gives them, its wildcards
// kAnyRun and kAnyOne; an escaped character is itself.
std::u32string MaskCharacters(QStringView mask)
{
    const std::u32string folded = FoldedCharacters(mask);
    std::u32string out;
    out.reserve(folded.size());
    for (size_t i = 0; i < folded.size(); ++i) {
        const char32_t c = folded[i];
        if (c == kMaskEscape.unicode() && i + 1 < folded.size() && folded[i + 1] < 0x80
            && IsMaskSpecial(QChar(char16_t(folded[i + 1]))))
            out.push_back(folded[++i]);
        else
            out.push_back(c == U'*' ? kAnyRun : c == U'?' ? kAnyOne : c);
    }
    return out;
}

} // namespace

bool MaskMatches(QStringView mask, QStringView name)
{
    if (mask == u"*.*")
        return true;
    const std::u32string m = MaskCharacters(mask), n = FoldedCharacters(name);
    // Left to right; on a mismatch the last "*" takes one more character
    // and matching resumes after it. An earlier "*" never needs to take
    // more: whatever it could take, the later one can.
    size_t mi = 0, ni = 0;
    size_t star = std::u32string::npos, resume = 0;
    while (ni < n.size()) {
        if (mi < m.size() && m[mi] == kAnyRun) {
            star = mi++;
            resume = ni;
        } else if (mi < m.size() && (m[mi] == kAnyOne || m[mi] == n[ni])) {
            ++mi;
            ++ni;
        } else if (star != std::u32string::npos) {
            mi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    while (mi < m.size() && m[mi] == kAnyRun)
        ++mi;
    return mi == m.size();
}

} // namespace vz
