#pragma once
// GUI-free state of the editor's frame: the editor settings and options kept
// in the settings file, the list of recently closed files, the registry of
// open document windows and the file filter of the open and save dialogs.
// Reading and writing the settings never reports errors: a missing or
// damaged file leaves the defaults, an unwritable one stays as it was.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace vz::qxed {

class TDefinedExtensionList;

// Bits of the editor options set.
enum EditorOption : uint16_t {
    eoAutoIndent = 1u << 0,
    eoBackspaceUnindents = 1u << 1,
    eoDiscardTrailingSpaces = 1u << 2,
    eoFullLineSelect = 1u << 3,
    eoInsertKeyActive = 1u << 4,
    eoKeepColumnPosition = 1u << 5,
    eoLargeWordSelect = 1u << 6,
    eoPutExtraSpaces = 1u << 7,
    eoUndoAfterSave = 1u << 8,
    eoUseSyntaxHighlighting = 1u << 9,
    eoUseTabCharacter = 1u << 10,
    eoWrapCaret = 1u << 11,
    eoConvertTabsToSpacesOnLoad = 1u << 12,
    eoWordWrap = 1u << 13,
    eoShowGutter = 1u << 14,
};
inline constexpr uint16_t kDefaultEditorOptions = 0x47B7;

// The font sizes the options dialog offers; a stored size outside them gives 10.
extern const int kEditorFontSizes[15];

// One style element of the highlighters, stored in a section of its own.
struct HighlightElement {
    QString section;
    bool bold = false, italic = false, underline = false, strikeout = false;
    int background = 0xFFFFFF;   // BGR
    int foreground = 0;          // BGR
};
// The elements in their stored order, with the colours the templates start with.
std::vector<HighlightElement> DefaultHighlightElements();

struct EditorSettings {
    QString FontName = QStringLiteral("Verdana");
    int FontSize = 10;
    uint16_t Options = kDefaultEditorOptions;
    int BlockIndent = 2;
    int TabStops = 8;
    int GutterColor = 16239525;
    int GutterFontColor = 0;
    bool InformUnmatchingEncoding = true;
    std::vector<HighlightElement> Elements = DefaultHighlightElements();

    // [EditorSettings] and the element sections. A font not among
    // installedFonts gives the first of them (kept when the list is empty).
    void LoadSettings(const QString& iniFile, const QStringList& installedFonts);
    // [EditorOptions]: the inform flag, the fifteen option bits, block
    // indent and tab stops (each limited to 1..20).
    void LoadOptions(const QString& iniFile);
    bool SaveOptions(const QString& iniFile) const;
    bool SaveSettings(const QString& iniFile) const;
    bool SaveInformFlag(const QString& iniFile) const;
};

// The names of the fifteen option keys by bit.
QString OptionKey(int bit);
// The caption of the options dialog's check box of a bit.
QString OptionCaption(int bit);

// The element list of the options dialog's colour page, in display order:
// the caption and the highlight element's section it edits (empty for the
// two gutter entries).
struct ColorEntry {
    const char* caption;
    const char* section;
};
inline constexpr int kColorEntryCount = 15;
extern const ColorEntry kColorEntries[kColorEntryCount];
inline constexpr int kGutterBackgroundEntry = 8;
inline constexpr int kGutterTextEntry = 9;

// The sample text of the colour page, nine lines.
QStringList ColorSampleLines();
// The entry a click in the sample selects: line from 0, the character at
// the click and the word at the caret. -1 leaves the selection.
int SampleClickEntry(int line, QChar ch, const QString& word);
// The word around position index of a sample line: letters, digits, "_",
// "@" and double quotes.
QString SampleWordAt(const QString& line, int index);

// Section [Extensions]: the extra extensions of the options dialog, keys
// "Ext1" onwards. Reading drops lines without "=", blank values and
// extensions known already (the built-in "xml", "xsl", "txt" included, any
// case); writing erases the section and writes the list.
QStringList LoadExtraExtensions(const QString& iniFile);
void SaveExtraExtensions(const QString& iniFile, const QStringList& extensions);

// Recently closed files, newest first, at most ten.
class ReopenList {
public:
    static constexpr int kMaxEntries = 10;

    const QStringList& Items() const { return mItems; }
    bool Changed() const { return mChanged; }
    void SetChanged(bool value) { mChanged = value; }

    // A new name goes to the top and the oldest drop off; a known name keeps
    // its place. Blank names are ignored. True when the list changed.
    bool Add(const QString& name);
    // True when the name (case matters) was there and is removed.
    bool Remove(const QString& name);

    // [MRUList] "File0".."File9", stopping at the first missing key; the
    // list counts as unchanged afterwards.
    void Load(const QString& iniFile);
    // Writes the entries under "File0" onwards; keys beyond stay as they are.
    bool Save(const QString& iniFile) const;

private:
    QStringList mItems;
    bool mChanged = false;
};

// One slot per document window; the slot index is the page number that
// names an untitled document. Freed slots are reused, lowest first.
class DocumentRegistry {
public:
    struct Slot {
        QString name;
        const void* window = nullptr;
    };

    int Count() const { return int(mSlots.size()); }
    const Slot& At(int index) const { return mSlots.at(size_t(index)); }

    int ReserveSlot();
    int Register(const QString& name, const void* window);
    // Empties the window's slot, or deletes it when it is the last one.
    void Release(const void* window);
    void Rename(const void* window, const QString& name);
    int IndexOf(const void* window) const;
    // The window of the slot named name (case matters), or nullptr.
    const void* FindByName(const QString& name) const;

private:
    std::vector<Slot> mSlots;
};

// The filter of the open and save dialogs ("text|patterns|..." pairs).
QString BuildFilter(const TDefinedExtensionList& types);
// The same as Qt file-dialog name filters.
QStringList FilterToNameFilters(const QString& filter);

// Settings locations: the folder "qxEditor" under the user's data folder
// (XDG data home), created when missing, else the program's folder; the file "<program>_1.2.ini" and its ".bar", ".sct", ".pos" siblings.
QString GetSettingsFolder();
QString GetSettingsFileName();
QString SettingsSibling(const QString& iniFile, const QString& ext);

} // namespace vz::qxed
