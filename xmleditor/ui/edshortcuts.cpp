/*
 * Converts 16-bit shortcut codes to and from texts and Qt key sequences, and keeps the state in
 * which menu items get new shortcuts. Load comes first: it sorts the items' codes into hidden,
 * assigned and free ones and builds a row for each visible item. Assign and Remove then move codes
 * between the assigned list and the free pool, both of which must follow the rows' current codes.
 * Changes compares the rows with the codes they were loaded with, WriteFile stores the result
 * under scrambled names, and ReadShortcutFile turns such a file back into names and codes.
 */
#include "xmleditor/ui/edshortcuts.h"

#include "platform/ini/ini_file.h"
#include "xmleditor/ui/edtext.h"

#include <algorithm>

namespace vz::qxed {

namespace {

const QString kSection = QStringLiteral("Shortcuts");
// Also a marker: SortFree puts the entry with this text first, and Assign does not list a row
// showing it as holding a code.
const QString kNone = QStringLiteral("(None)");

// Key codes with names of their own.
struct KeyName {
    uint8_t key;
    const char* name;
    int qtKey;
};
// Shared by all four conversions, so a key added here works in each direction. The names are
// matched in any case and must differ by more than case.
const KeyName kKeyNames[] = {
    {8, "BkSp", Qt::Key_Backspace}, {9, "Tab", Qt::Key_Tab},       {27, "Esc", Qt::Key_Escape},
    {13, "Enter", Qt::Key_Return},  {32, "Space", Qt::Key_Space},  {33, "PgUp", Qt::Key_PageUp},
    {34, "PgDn", Qt::Key_PageDown}, {35, "End", Qt::Key_End},      {36, "Home", Qt::Key_Home},
    {37, "Left", Qt::Key_Left},     {38, "Up", Qt::Key_Up},        {39, "Right", Qt::Key_Right},
    {40, "Down", Qt::Key_Down},     {45, "Ins", Qt::Key_Insert},   {46, "Del", Qt::Key_Delete},
};

QString KeyText(uint8_t key)
{
    for (const KeyName& k : kKeyNames)
        if (k.key == key)
            return QString::fromLatin1(k.name);
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        return QString(QChar(key));
    // Codes 112 to 135 are F1 to F24, so 116 gives "F5".
    if (key >= 112 && key <= 135)
        return QStringLiteral("F%1").arg(key - 111);
    return {};
}

int KeyFromText(const QString& text)
{
    for (const KeyName& k : kKeyNames)
        if (text.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return k.key;
    if (text.size() == 1) {
        const QChar c = text[0].toUpper();
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            return c.unicode();
    }
    // A lone "F" has been taken as the letter above; only a number from 1 to 24 after it makes a
    // function key, as "F5" gives 111 + 5 = 116.
    if (text.size() >= 2 && (text[0] == u'F' || text[0] == u'f')) {
        bool ok = false;
        const int n = text.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24)
            return 111 + n;
    }
    return -1;
}

} // namespace

// Only the low byte and the three modifier bits count. 0x6043 is Shift, Ctrl and key 0x43, hence
// "Shift+Ctrl+C".
QString ShortcutToText(uint16_t code)
{
    const QString key = KeyText(uint8_t(code & 0xFF));
    if (code == 0 || key.isEmpty())
        return {};
    QString t;
    if (code & kShiftBit)
        t += QStringLiteral("Shift+");
    if (code & kCtrlBit)
        t += QStringLiteral("Ctrl+");
    if (code & kAltBit)
        t += QStringLiteral("Alt+");
    return t + key;
}

uint16_t TextToShortcut(const QString& text)
{
    QString rest = text.trimmed();
    uint16_t mods = 0;
    // Strips one prefix per turn, so the modifiers may come in any order and case:
    // "ctrl+shift+del" gives 0x4000 | 0x2000 | 46 = 0x602E.
    for (;;) {
        if (rest.startsWith(QLatin1String("Shift+"), Qt::CaseInsensitive)) {
            mods |= kShiftBit;
            rest = rest.mid(6);
        } else if (rest.startsWith(QLatin1String("Ctrl+"), Qt::CaseInsensitive)) {
            mods |= kCtrlBit;
            rest = rest.mid(5);
        } else if (rest.startsWith(QLatin1String("Alt+"), Qt::CaseInsensitive)) {
            mods |= kAltBit;
            rest = rest.mid(4);
        } else {
            break;
        }
    }
    const int key = KeyFromText(rest);
    // Modifiers without a known key give 0, not a code made of modifier bits alone.
    return key < 0 ? 0 : uint16_t(mods | key);
}

QKeySequence ShortcutToKeySequence(uint16_t code)
{
    const uint8_t key = uint8_t(code & 0xFF);
    int qt = 0;
    for (const KeyName& k : kKeyNames)
        if (k.key == key)
            qt = k.qtKey;
    // Qt's codes for letters and digits equal their ASCII values, so these need no table.
    if (!qt && ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')))
        qt = key;
    if (!qt && key >= 112 && key <= 135)
        qt = Qt::Key_F1 + (key - 112);
    if (!qt || code == 0)
        return {};
    Qt::KeyboardModifiers mods;
    if (code & kShiftBit)
        mods |= Qt::ShiftModifier;
    if (code & kCtrlBit)
        mods |= Qt::ControlModifier;
    if (code & kAltBit)
        mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, Qt::Key(qt)));
}

uint16_t KeySequenceToShortcut(const QKeySequence& seq)
{
    if (seq.isEmpty())
        return 0;
    // Only the first chord of a sequence fits in a code; later ones are ignored.
    const QKeyCombination combo = seq[0];
    const int qt = combo.key();
    int key = -1;
    for (const KeyName& k : kKeyNames)
        if (k.qtKey == qt)
            key = k.key;
    if (key < 0 && ((qt >= 'A' && qt <= 'Z') || (qt >= '0' && qt <= '9')))
        key = qt;
    if (key < 0 && qt >= Qt::Key_F1 && qt <= Qt::Key_F24)
        key = 112 + (qt - Qt::Key_F1);
    if (key < 0)
        return 0;
    uint16_t code = uint16_t(key);
    if (combo.keyboardModifiers() & Qt::ShiftModifier)
        code |= kShiftBit;
    if (combo.keyboardModifiers() & Qt::ControlModifier)
        code |= kCtrlBit;
    if (combo.keyboardModifiers() & Qt::AltModifier)
        code |= kAltBit;
    return code;
}

uint16_t HotKeyWithModifier(uint16_t code)
{
    if (code == 0)
        return 0;
    const uint16_t mods = code & (kShiftBit | kCtrlBit | kAltBit);
    // 0x0041 becomes 0x8041 and 0x2041 becomes 0xA041, while 0x4041 has Ctrl already and stays.
    return mods == 0 || mods == kShiftBit ? uint16_t(code | kAltBit) : code;
}

std::vector<uint16_t> StandardShortcuts()
{
    std::vector<uint16_t> out;
    for (int c = 'A'; c <= 'Z'; ++c)
        out.push_back(uint16_t(kCtrlBit | c));
    for (int c = 'A'; c <= 'Z'; ++c)
        out.push_back(uint16_t(kCtrlBit | kAltBit | c));
    // F1 to F12, first plain, then with Ctrl, Shift and both. With the 52 letter shortcuts above
    // and the eight below this makes 52 + 48 + 8 = 108.
    for (const uint16_t mods : {uint16_t(0), kCtrlBit, kShiftBit, uint16_t(kShiftBit | kCtrlBit)})
        for (int f = 112; f <= 123; ++f)
            out.push_back(uint16_t(mods | f));
    for (const uint16_t c : {uint16_t(45), uint16_t(kShiftBit | 45), uint16_t(kCtrlBit | 45), uint16_t(46),
                             uint16_t(kShiftBit | 46), uint16_t(kCtrlBit | 46), uint16_t(kAltBit | 8),
                             uint16_t(kShiftBit | kAltBit | 8)})
        out.push_back(c);
    return out;
}

// Plain F1 (112) and F10 (121) are refused to every row, and so is a code held by an item of a
// hidden category, as its owner has no row to take it from.
bool ShortcutEditor::IsReserved(uint16_t code) const
{
    return code == 112 || code == 121 || std::find(mHidden.begin(), mHidden.end(), code) != mHidden.end();
}

bool ShortcutEditor::IsAssigned(uint16_t code) const
{
    return std::find(mAssigned.begin(), mAssigned.end(), code) != mAssigned.end();
}

// Duplicates are told by text, while RemoveFree goes by code.
void ShortcutEditor::AddFree(const QString& text, uint16_t code)
{
    for (const auto& f : mFree)
        if (f.first == text)
            return;
    mFree.emplace_back(text, code);
}

void ShortcutEditor::RemoveFree(uint16_t code)
{
    mFree.erase(std::remove_if(mFree.begin(), mFree.end(), [code](const auto& f) { return f.second == code; }),
                mFree.end());
}

void ShortcutEditor::SortFree()
{
    std::stable_sort(mFree.begin(), mFree.end(), [](const auto& a, const auto& b) {
        // "(None)" sorts before everything else; two such entries compare as equal, which keeps
        // the ordering strict as the sort requires.
        if (a.first == kNone || b.first == kNone)
            return a.first == kNone && b.first != kNone;
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
}

void ShortcutEditor::Load(const std::vector<ShortcutItem>& items)
{
    mItems = items;
    mRows.clear();
    mFree.clear();
    mAssigned.clear();
    mHidden.clear();
    // The hidden codes must be complete before the pool is filled, because IsReserved reads them.
    // A hidden item without a shortcut makes 0 reserved, and then "(None)" is not offered.
    for (const ShortcutItem& it : mItems)
        if (!it.categoryVisible && std::find(mHidden.begin(), mHidden.end(), it.code) == mHidden.end())
            mHidden.push_back(it.code);
    if (!IsReserved(0))
        mFree.emplace_back(kNone, 0);
    for (const uint16_t code : StandardShortcuts())
        if (!IsReserved(code))
            mFree.emplace_back(ShortcutToText(code), code);
    for (int i = 0; i < int(mItems.size()); ++i) {
        const ShortcutItem& it = mItems[size_t(i)];
        if (!it.categoryVisible)
            continue;
        Row row;
        row.item = i;
        row.initial = it.code;
        QString text = ShortcutToText(it.code);
        if (!text.isEmpty()) {
            // The first row with a standard code takes it out of the pool; a later row with the
            // same code finds it assigned and is marked. A code that was never in the pool is
            // shown unmarked the first time.
            const bool free = std::any_of(mFree.begin(), mFree.end(), [&](const auto& f) { return f.second == it.code; });
            if (free)
                RemoveFree(it.code);
            else if (IsAssigned(it.code))
                text += QStringLiteral(" (Used)");
            if (!IsAssigned(it.code))
                mAssigned.push_back(it.code);
        }
        if (text.isEmpty())
            text = kNone;
        row.text = text;
        // A marked row does not own its code. If two items have Ctrl+S, the second keeps 0x4053 as
        // initial but 0 as current, so changing it later does not release the first one's
        // shortcut.
        row.current = text.endsWith(QLatin1String(" (Used)")) ? 0 : it.code;
        mRows.push_back(row);
    }
    SortFree();
}

// All checks come before the first change, so any result but Done leaves rows and pools as they
// were.
ShortcutEditor::AssignResult ShortcutEditor::Assign(int rowIndex, uint16_t code, bool force)
{
    if (rowIndex < 0 || rowIndex >= int(mRows.size()))
        return AssignResult::NoRow;
    if (IsReserved(code))
        return AssignResult::Reserved;
    const bool isFree = std::any_of(mFree.begin(), mFree.end(), [code](const auto& f) { return f.second == code; });
    // With force a code outside the standard pool is accepted as long as no row holds it.
    if (force && code != 0 && IsAssigned(code))
        return AssignResult::Used;
    if (!force && !isFree)
        return AssignResult::NotFree;
    Row& row = mRows[size_t(rowIndex)];
    const uint16_t old = row.current;
    const QString oldText = ShortcutToText(old);
    mAssigned.erase(std::remove(mAssigned.begin(), mAssigned.end(), old), mAssigned.end());
    QString text = ShortcutToText(code);
    if (text.isEmpty())
        text = kNone;
    if (text != kNone && !IsAssigned(code))
        mAssigned.push_back(code);
    row.text = text;
    row.current = code;
    row.changed = true;
    RemoveFree(code);
    // The old code goes back to the pool even if it was not a standard one, so it can be given to
    // another row.
    if (!oldText.isEmpty() && old != code)
        AddFree(oldText, old);
    SortFree();
    return AssignResult::Done;
}

// Clears the row and frees the code it owns; a row whose current code is 0 has nothing to give
// back.
void ShortcutEditor::Remove(int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= int(mRows.size()))
        return;
    Row& row = mRows[size_t(rowIndex)];
    const uint16_t old = row.current;
    const QString oldText = ShortcutToText(old);
    if (!oldText.isEmpty()) {
        AddFree(oldText, old);
        mAssigned.erase(std::remove(mAssigned.begin(), mAssigned.end(), old), mAssigned.end());
    }
    row.text = kNone;
    row.current = 0;
    row.changed = true;
    SortFree();
}

std::vector<std::pair<QString, uint16_t>> ShortcutEditor::Changes() const
{
    std::vector<std::pair<QString, uint16_t>> out;
    // An item without a name has no key to be stored under. A row set back to its initial code is
    // left out though it is marked as changed.
    for (const Row& r : mRows)
        if (r.changed && !mItems[size_t(r.item)].name.isEmpty() && r.current != r.initial)
            out.emplace_back(mItems[size_t(r.item)].name, r.current);
    return out;
}

bool ShortcutEditor::WriteFile(const QString& sctFile) const
{
    // Without changes the file is not touched, and that counts as success.
    const auto changes = Changes();
    if (changes.empty())
        return true;
    IniFile ini(sctFile);
    // A cleared shortcut is written as 0, so a reader can tell it from an item that has no key in
    // the file.
    for (const auto& [name, code] : changes)
        ini.WriteInteger(kSection, ScrambleName(name), code);
    return ini.Save();
}

std::vector<std::pair<QString, uint16_t>> ReadShortcutFile(const QString& sctFile)
{
    std::vector<std::pair<QString, uint16_t>> out;
    const IniFile ini(sctFile);
    for (const auto& [key, value] : ini.SectionValues(kSection)) {
        const QString name = UnscrambleName(key);
        // UnscrambleName gives an empty name for a key of odd length, among others; such keys are
        // skipped.
        if (name.isEmpty())
            continue;
        bool ok = false;
        const int code = value.toInt(&ok);
        // Only the low 16 bits of the number are kept.
        out.emplace_back(name, uint16_t(ok ? code : 0));
    }
    return out;
}

} // namespace vz::qxed
