/*
 * Reads and writes the editor's font, colours, options, extra extensions and list of recent names
 * in an ini file, and supplies the tables behind them. Each load or save makes its own IniFile for
 * the path it is given and shares nothing with the others but section and key names, so a key
 * changed in one place must change in its counterpart. The colour sample, its click lookup and the
 * colour entries depend on one another's texts. The rest keeps track of open windows by slot,
 * builds file dialog filters and works out where the ini file lies.
 */
#include "xmleditor/ui/edsettings.h"

#include "xmleditor/ui/edtext.h"

#include "platform/ini/ini_file.h"
#include "xmleditor/core/definedtypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace vz::qxed {

namespace {

// The position in this table is the bit number in Options. The captions in OptionCaption follow
// the same order, and the write order below refers to these positions: its third entry, 12, is
// "ConvertTabsToSpacesOnLoad". Inserting a key in the middle would shift the meaning of the bits
// after it.
const char* const kOptionKeys[15] = {
    "AutoIndent", "BackspaceUnindents", "DiscardTrailingSpaces", "FullLineSelect",
    "InsertKeyActive", "KeepColumnPosition", "LargeWordSelect", "PutExtraSpaces",
    "UndoAfterSave", "UseSyntaxHighlighting", "UseTabCharacter", "WrapCaret",
    "ConvertTabsToSpacesOnLoad", "WordWrap", "ShowGutter"};

// Bits in the order the options are written.
const int kOptionWriteOrder[15] = {0, 1, 12, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 11, 14};

const QString kOptions = QStringLiteral("EditorOptions");
const QString kSettings = QStringLiteral("EditorSettings");
const QString kMru = QStringLiteral("MRUList");

// Forces a width into 1 to 20: 0 becomes 1 and 50 becomes 20.
int Clamp20(int v) { return std::clamp(v, 1, 20); }

} // namespace

// The only sizes LoadSettings accepts from the ini file.
const int kEditorFontSizes[15] = {8, 9, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// A bit outside 0 to 14 gives an empty key.
QString OptionKey(int bit)
{
    return bit >= 0 && bit < 15 ? QString::fromLatin1(kOptionKeys[bit]) : QString();
}

QString OptionCaption(int bit)
{
    // Same order as kOptionKeys, one caption per bit; "&" stands before the letter that serves as
    // the keyboard shortcut.
    static const char* const captions[15] = {
        "&Auto indent mode", "&Backspace unindents", "Dis&card trailing spaces", "&Full line select",
        "Insert key acti&ve", "&Keep column position", "Large word s&elect", "Put e&xtra spaces",
        "Un&do after save", "Use &syntax highlighting", "Use &tab character", "&Wrap caret",
        "Conve&rt Tabs to Spaces on load", "&Word wrap", "Show gutter"};
    return bit >= 0 && bit < 15 ? QString::fromLatin1(captions[bit]) : QString();
}

// Caption shown, then the ini section that holds its colours. The two gutter rows have no section
// because their colours are plain keys of "EditorSettings". EntryOf finds rows by exact caption,
// so a caption changed here must be changed in SampleClickEntry too.
const ColorEntry kColorEntries[kColorEntryCount] = {
    {"Bracket", "Bracket"},
    {"Keywords", "HtmlKeyword"},
    {"Comment", "HtmlComment"},
    {"Attribute", "HtmlAttribute"},
    {"Value", "HtmlAttributeValue"},
    {"Instruction", "ScriptContent"},
    {"Special characters", "SpecialChars"},
    {"Default text", "DefaultText"},
    {"Gutter background color", ""},
    {"Gutter text", ""},
    {"Web URL", "WebURL"},
    {"e-mail URL", "EMailURL"},
    {"FTP URL", "FtpURL"},
    {"NNTP URL", "NntpURL"},
    {"Other URLS", "OtherURLS"},
};

// SampleClickEntry knows the first two lines by their numbers, 0 and 1, and the others by the
// words in them, so lines can't be reordered or reworded without adapting it.
QStringList ColorSampleLines()
{
    return {QStringLiteral("<?xml-instruction attribute=\"value\"?>"),
            QStringLiteral("<!-- comment -->"),
            QStringLiteral("<tag attribute=\"value\">"),
            QStringLiteral("    <tag>default text &special_character;</tag>"),
            QStringLiteral("    <tag>http://www_domain</tag>"),
            QStringLiteral("    <tag>email@domain</tag>"),
            QStringLiteral("    <tag>ftp://ftp_domain</tag>"),
            QStringLiteral("    <tag>nntp://news_domain</tag>"),
            QStringLiteral("</tag>")};
}

namespace {

// Index of the row with exactly this caption, case included, or -1.
int EntryOf(const char* caption)
{
    for (int i = 0; i < kColorEntryCount; ++i)
        if (qstrcmp(kColorEntries[i].caption, caption) == 0)
            return i;
    return -1;
}

// "@" keeps "email@domain" in one piece and the quote keeps "value" together with its quotes, as
// the word table in SampleClickEntry expects them. "&" and ";" are left out, so special_character
// comes without them.
bool IsSampleWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'"';
}

} // namespace

// Maps a click in the sample to a row of kColorEntries, or -1 when nothing fits. The tests run
// from the widest to the narrowest: whole lines first, then single characters, then the word
// around the click.
int SampleClickEntry(int line, QChar ch, const QString& word)
{
    if (line != 1 && (ch == u'<' || ch == u'>'))
        return EntryOf("Bracket");
    if (line == 0)
        return EntryOf("Instruction");
    if (line == 1)
        return EntryOf("Comment");
    if (ch == u'"')
        return EntryOf("Value");
    if (ch == u'&' || ch == u';')
        return EntryOf("Special characters");
    if (ch == u'/')
        return EntryOf("Keywords");
    if (ch == u'=')
        return EntryOf("Attribute");
    // Compared exactly, case included. The two halves of a URL are separate words, since ":" and
    // "/" end a word: "http" and "www_domain" both lead to "Web URL".
    static const std::pair<const char*, const char*> words[] = {
        {"tag", "Keywords"}, {"attribute", "Attribute"}, {"default", "Default text"},
        {"text", "Default text"}, {"special_character", "Special characters"}, {"\"value\"", "Value"},
        {"http", "Web URL"}, {"www_domain", "Web URL"}, {"email@domain", "e-mail URL"},
        {"ftp", "FTP URL"}, {"ftp_domain", "FTP URL"}, {"nntp", "NNTP URL"}, {"news_domain", "NNTP URL"},
    };
    for (const auto& [w, entry] : words)
        if (word == QLatin1String(w))
            return EntryOf(entry);
    return -1;
}

// The index is a position between characters, so the line's length is still valid, and the word
// may lie on either side. In the email line, index 12 widens to 9 and 21 and gives "email@domain";
// index 8, just after "tag", gives "tag". With no word character on either side the result is
// empty.
QString SampleWordAt(const QString& line, int index)
{
    if (index < 0 || index > line.size())
        return QString();
    int from = index, to = index;
    while (from > 0 && IsSampleWordChar(line[from - 1]))
        --from;
    while (to < line.size() && IsSampleWordChar(line[to]))
        ++to;
    return line.mid(from, to - from);
}

QStringList LoadExtraExtensions(const QString& iniFile)
{
    // Seeded with the built-in extensions, so these are never returned as extras.
    QStringList known{QStringLiteral("xml"), QStringLiteral("xsl"), QStringLiteral("txt")};
    QStringList out;
    const IniFile ini(iniFile);
    const auto values = ini.SectionValues(QStringLiteral("Extensions"));
    // Walking backwards makes the last of several equal entries win, while prepending restores the
    // file's order: htm, svg, HTM gives svg, HTM. Key names play no part, only the values.
    for (auto it = values.crbegin(); it != values.crend(); ++it) {
        const QString value = it->second.trimmed();
        if (value.isEmpty() || known.contains(value, Qt::CaseInsensitive))
            continue;
        known.append(value);
        out.prepend(value);
    }
    return out;
}

void SaveExtraExtensions(const QString& iniFile, const QStringList& extensions)
{
    IniFile ini(iniFile);
    // Without this, a shorter list would leave the higher numbered entries of the earlier one
    // behind. Numbering starts at Ext1.
    ini.EraseSection(QStringLiteral("Extensions"));
    for (int i = 0; i < extensions.size(); ++i)
        ini.WriteString(QStringLiteral("Extensions"), QStringLiteral("Ext%1").arg(i + 1), extensions[i]);
    ini.Save();
}

// Colours hold blue in the high byte and red in the low one: 0x800000 is dark blue and 0x0000FF is
// red. HtmlTag, ScriptTag and UnknownTag have no row in kColorEntries but are loaded and saved
// like the others. Underline and strikeout stay as HighlightElement sets them.
std::vector<HighlightElement> DefaultHighlightElements()
{
    // Section name, bold, italic, background, foreground (BGR).
    struct Def { const char* name; bool bold; bool italic; int bg; int fg; };
    static const Def defs[] = {
        {"Bracket", true, false, 0xFFFFFF, 0x800000},
        {"DefaultText", false, false, 0xFFFFFF, 0x000000},
        {"HtmlKeyword", true, false, 0xFFFFFF, 0x800000},
        {"HtmlTag", true, false, 0xFFFFFF, 0x800000},
        {"HtmlComment", false, true, 0xFFFFFF, 0x808080},
        {"HtmlAttribute", false, false, 0xFFFFFF, 0x0000FF},
        {"HtmlAttributeValue", false, false, 0xFFFFFF, 0xFF0000},
        {"ScriptTag", true, false, 0xFFFFFF, 0x008000},
        {"ScriptContent", false, false, 0xFFFFFF, 0x008000},
        {"SpecialChars", false, false, 0xFFFFFF, 0x800080},
        {"UnknownTag", false, false, 0xFFFFFF, 0x0000FF},
        {"WebURL", false, false, 0xFFFFFF, 0xFF0000},
        {"EMailURL", false, false, 0xFFFFFF, 0xFF0000},
        {"FtpURL", false, false, 0xFFFFFF, 0xFF0000},
        {"NntpURL", false, false, 0xFFFFFF, 0xFF0000},
        {"OtherURLS", false, false, 0xFFFFFF, 0xFF0000},
    };
    std::vector<HighlightElement> out;
    for (const Def& d : defs) {
        HighlightElement e;
        e.section = QString::fromLatin1(d.name);
        e.bold = d.bold;
        e.italic = d.italic;
        e.background = d.bg;
        e.foreground = d.fg;
        out.push_back(e);
    }
    return out;
}

// Values already in the object serve as defaults for the font, the gutter and the element colours,
// so what is missing from the file stays as it was.
void EditorSettings::LoadSettings(const QString& iniFile, const QStringList& installedFonts)
{
    IniFile ini(iniFile);
    FontName = ini.ReadString(kSettings, QStringLiteral("FontName"), FontName);
    // An empty font list means there is nothing to check against, and the name is kept as read.
    if (!installedFonts.isEmpty() && !installedFonts.contains(FontName, Qt::CaseInsensitive))
        FontName = installedFonts.first();
    const int size = ini.ReadInteger(kSettings, QStringLiteral("FontSize"), FontSize);
    // A size not in the table, such as 11, becomes 10 rather than the nearest one.
    FontSize = std::find(std::begin(kEditorFontSizes), std::end(kEditorFontSizes), size)
            != std::end(kEditorFontSizes) ? size : 10;
    GutterColor = ini.ReadInteger(kSettings, QStringLiteral("GutterColor"), GutterColor);
    GutterFontColor = ini.ReadInteger(kSettings, QStringLiteral("GutterFontColor"), GutterFontColor);
    for (HighlightElement& e : Elements) {
        // A missing style key clears the style.
        e.bold = ini.ReadBool(e.section, QStringLiteral("Bold"), false);
        e.italic = ini.ReadBool(e.section, QStringLiteral("Italic"), false);
        e.underline = ini.ReadBool(e.section, QStringLiteral("Underline"), false);
        e.strikeout = ini.ReadBool(e.section, QStringLiteral("Strikeout"), false);
        // Unlike the styles above, a missing colour key keeps the element's present colour.
        e.background = ini.ReadInteger(e.section, QStringLiteral("Backgrnd"), e.background);
        e.foreground = ini.ReadInteger(e.section, QStringLiteral("Foregrnd"), e.foreground);
    }
}

// Here the present values do not count: a missing key gets a fixed default.
void EditorSettings::LoadOptions(const QString& iniFile)
{
    IniFile ini(iniFile);
    InformUnmatchingEncoding = ini.ReadBool(kOptions, QStringLiteral("InformUnmatchingEncoding"), true);
    // Built up from zero, so no earlier option survives; bit 12, when on, adds 4096.
    uint16_t opts = 0;
    for (int bit = 0; bit < 15; ++bit) {
        const bool def = (kDefaultEditorOptions >> bit) & 1u;
        if (ini.ReadBool(kOptions, OptionKey(bit), def))
            opts |= uint16_t(1u << bit);
    }
    Options = opts;
    BlockIndent = Clamp20(ini.ReadInteger(kOptions, QStringLiteral("BlockIndent"), 2));
    TabStops = Clamp20(ini.ReadInteger(kOptions, QStringLiteral("TabStops"), 8));
}

// Leaves out InformUnmatchingEncoding, which SaveInformFlag stores.
bool EditorSettings::SaveOptions(const QString& iniFile) const
{
    IniFile ini(iniFile);
    for (const int bit : kOptionWriteOrder)
        ini.WriteBool(kOptions, OptionKey(bit), (Options >> bit) & 1u);
    ini.WriteInteger(kOptions, QStringLiteral("BlockIndent"), BlockIndent);
    ini.WriteInteger(kOptions, QStringLiteral("TabStops"), TabStops);
    return ini.Save();
}

// Styles are written even when off, and the section names come from Elements, as in LoadSettings.
bool EditorSettings::SaveSettings(const QString& iniFile) const
{
    IniFile ini(iniFile);
    ini.WriteString(kSettings, QStringLiteral("FontName"), FontName);
    ini.WriteInteger(kSettings, QStringLiteral("FontSize"), FontSize);
    ini.WriteInteger(kSettings, QStringLiteral("GutterColor"), GutterColor);
    ini.WriteInteger(kSettings, QStringLiteral("GutterFontColor"), GutterFontColor);
    for (const HighlightElement& e : Elements) {
        ini.WriteBool(e.section, QStringLiteral("Bold"), e.bold);
        ini.WriteBool(e.section, QStringLiteral("Italic"), e.italic);
        ini.WriteBool(e.section, QStringLiteral("Underline"), e.underline);
        ini.WriteBool(e.section, QStringLiteral("Strikeout"), e.strikeout);
        ini.WriteInteger(e.section, QStringLiteral("Backgrnd"), e.background);
        ini.WriteInteger(e.section, QStringLiteral("Foregrnd"), e.foreground);
    }
    return ini.Save();
}

// Writes this one key alone, so that other options changed in memory are not stored along with it.
bool EditorSettings::SaveInformFlag(const QString& iniFile) const
{
    IniFile ini(iniFile);
    ini.WriteBool(kOptions, QStringLiteral("InformUnmatchingEncoding"), InformUnmatchingEncoding);
    return ini.Save();
}

// Puts the newest name first and drops names from the end beyond kMaxEntries. A name already
// listed keeps its place and gives false, as does a blank one; neither marks the list as changed.
bool ReopenList::Add(const QString& name)
{
    const QString n = name.trimmed();
    // File names are compared as the file system does: case matters.
    if (n.isEmpty() || mItems.contains(n, Qt::CaseSensitive))
        return false;
    mItems.prepend(n);
    while (mItems.size() > kMaxEntries)
        mItems.removeLast();
    mChanged = true;
    return true;
}

// Compares the name as given, without the trimming that Add does, so pass the text as the list
// holds it.
bool ReopenList::Remove(const QString& name)
{
    for (int i = 0; i < mItems.size(); ++i) {
        if (mItems[i] == name) {
            mItems.removeAt(i);
            mChanged = true;
            return true;
        }
    }
    return false;
}

void ReopenList::Load(const QString& iniFile)
{
    // Stands for a missing key. Reading ends at the first gap: with File0 and File2 but no File1,
    // only File0 is loaded.
    static const QString kInvalid = QStringLiteral("Invalid file");
    mItems.clear();
    IniFile ini(iniFile);
    for (int i = 0; i < kMaxEntries; ++i) {
        const QString v = ini.ReadString(kMru, QStringLiteral("File%1").arg(i), kInvalid);
        if (v == kInvalid)
            break;
        mItems.append(v);
    }
    // The list now mirrors the file, so there is nothing new to save.
    mChanged = false;
}

bool ReopenList::Save(const QString& iniFile) const
{
    IniFile ini(iniFile);
    for (int i = 0; i < mItems.size() && i < kMaxEntries; ++i)
        ini.WriteString(kMru, QStringLiteral("File%1").arg(i), mItems[i]);
    return ini.Save();
}

// Gives the lowest free index, adding a slot when none is free. The slot is not marked as taken:
// until Register stores a window there, another call gives the same index.
int DocumentRegistry::ReserveSlot()
{
    for (size_t i = 0; i < mSlots.size(); ++i)
        if (!mSlots[i].window)
            return int(i);
    mSlots.push_back({});
    return int(mSlots.size() - 1);
}

// The window must not be null, because a null window is what marks a slot as free.
int DocumentRegistry::Register(const QString& name, const void* window)
{
    const int i = ReserveSlot();
    mSlots[size_t(i)] = {name, window};
    return i;
}

void DocumentRegistry::Release(const void* window)
{
    const int i = IndexOf(window);
    if (i < 0)
        return;
    // Only the last slot can be removed outright. Any other is emptied in place, since removing it
    // would shift the indexes of the windows after it: with windows at 0, 1 and 2, releasing 1
    // leaves the third at 2, and the next Register takes 1.
    if (i == Count() - 1)
        mSlots.pop_back();
    else
        mSlots[size_t(i)] = {};
}

void DocumentRegistry::Rename(const void* window, const QString& name)
{
    const int i = IndexOf(window);
    if (i >= 0)
        mSlots[size_t(i)].name = name;
}

int DocumentRegistry::IndexOf(const void* window) const
{
    // Free slots hold a null window, so a search for null would otherwise find one of them.
    if (!window)
        return -1;
    for (size_t i = 0; i < mSlots.size(); ++i)
        if (mSlots[i].window == window)
            return int(i);
    return -1;
}

const void* DocumentRegistry::FindByName(const QString& name) const
{
    // Free slots have an empty name; without the window test, a search for an empty name could
    // stop at one and give null before reaching a registered window without a name.
    for (const Slot& s : mSlots)
        if (s.window && s.name == name)   // case matters, as in the file system
            return s.window;
    return nullptr;
}

// Builds "text|pattern" pairs joined by "|", the form FilterToNameFilters takes apart. The type
// ".SVG" without a description gives "SVG Files (*.svg)|*.svg".
QString BuildFilter(const TDefinedExtensionList& types)
{
    QStringList parts;
    bool haveXml = false, haveXsl = false;
    for (int i = 0; i < types.Count(); ++i) {
        const TDefinedExtension* t = types.GetItem(i);
        QString ext = t->Extension();
        if (ext.startsWith(u'.'))
            ext = ext.mid(1);
        const QString lower = ext.toLower();
        haveXml = haveXml || lower == QLatin1String("xml");
        haveXsl = haveXsl || lower == QLatin1String("xsl");
        const QString desc = t->Description();
        // A description that merely repeats the extension counts as none. One that is used appears
        // as it stands, without the pattern added to its text.
        if (desc.isEmpty() || desc.compare(ext, Qt::CaseInsensitive) == 0)
            parts.append(ext.toUpper() + QStringLiteral(" Files (*.") + lower + QStringLiteral(")|*.") + lower);
        else
            parts.append(desc + QStringLiteral("|*.") + lower);
    }
    // XML and XSL are offered even when the list lacks them, which also means that parts is never
    // empty when joined below.
    if (!haveXml)
        parts.append(QStringLiteral("XML Files (*.xml)|*.xml"));
    if (!haveXsl)
        parts.append(QStringLiteral("XSL Files (*.xsl)|*.xsl"));
    return parts.join(u'|') + QStringLiteral("|XML & XSL Files (*.xml; *.xsl)|*.xml;*.xsl|")
        + QStringLiteral("All files (*.*)|*.*");
}

QStringList FilterToNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // Takes texts and patterns in twos; a last text without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            continue;
        QString patterns = CollapseStars(parts[i + 1]);
        // Qt separates patterns by blanks, so "*.xml;*.xsl" becomes "*.xml *.xsl".
        patterns.replace(u';', u' ');
        QString text = parts[i];
        // Qt reads the patterns from the last parentheses of the entry.
        out.append(text + QStringLiteral(" [") + patterns + QStringLiteral("] (") + patterns
                   + QStringLiteral(")"));
    }
    return out;
}

// Creates the folder if needed and falls back to the program's own folder when there is no data
// location or it can't be created. The result ends in "/", which GetSettingsFileName relies on
// when it appends the name.
QString GetSettingsFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!base.isEmpty()) {
        const QString dir = QDir(base).filePath(QStringLiteral("qxEditor"));
        if (QDir().mkpath(dir))
            return dir + u'/';
    }
    return QCoreApplication::applicationDirPath() + u'/';
}

QString GetSettingsFileName()
{
    // Only the last suffix is cut, so "my.editor.bin" gives "my.editor". A program run under
    // another name therefore uses another settings file.
    QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (program.isEmpty())
        program = QStringLiteral("qxEd");
    return GetSettingsFolder() + program + QStringLiteral("_1.2.ini");
}

// Swaps a final ".ini", in any case, for ext, which must bring its own dot: "qxEd_1.2.ini" with
// ".bak" gives "qxEd_1.2.bak". Other names just get ext appended, so the "2" after a version's dot
// is not taken for a suffix.
QString SettingsSibling(const QString& iniFile, const QString& ext)
{
    if (iniFile.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        return iniFile.left(iniFile.size() - 4) + ext;
    return iniFile + ext;
}

} // namespace vz::qxed
