#pragma once
// Keyboard shortcuts of the menu items as 16-bit codes (low byte the key
// code, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt), their texts, the pool of
// standard shortcuts, the editing state of the shortcuts dialog and the
// shortcut file ([Shortcuts], one key per changed item: its scrambled
// component name, the new code as a decimal number).
#include <QKeySequence>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace vz::qxed {

inline constexpr uint16_t kShiftBit = 0x2000;
inline constexpr uint16_t kCtrlBit = 0x4000;
inline constexpr uint16_t kAltBit = 0x8000;

// "Shift+Ctrl+Alt+<key>"; "" for 0 or an unknown key.
QString ShortcutToText(uint16_t code);
// The code of a text; 0 for a text that is no shortcut.
uint16_t TextToShortcut(const QString& text);
// The same key as a Qt key sequence, and back (0 when it has no code).
QKeySequence ShortcutToKeySequence(uint16_t code);
uint16_t KeySequenceToShortcut(const QKeySequence& seq);

// What the hot-key field makes of a typed key: a key without a modifier, or
// with Shift alone, gets Alt added; 0 stays 0.
uint16_t HotKeyWithModifier(uint16_t code);

// The 108 standard shortcuts in their order.
std::vector<uint16_t> StandardShortcuts();

// One menu item as the dialog sees it.
struct ShortcutItem {
    QString category;
    bool categoryVisible = true;
    QString name;          // component name
    QString caption;
    QString description;
    uint16_t code = 0;
};

class ShortcutEditor {
public:
    struct Row {
        int item = -1;          // index into the loaded items
        QString text;           // shown: "(None)", a shortcut, or one with " (Used)"
        uint16_t current = 0;
        uint16_t initial = 0;
        bool changed = false;
    };
    enum class AssignResult { Done, Reserved, Used, NotFree, NoRow };

    void Load(const std::vector<ShortcutItem>& items);
    const std::vector<ShortcutItem>& Items() const { return mItems; }
    const std::vector<Row>& Rows() const { return mRows; }
    // Free shortcuts sorted by text, "(None)" first.
    const std::vector<std::pair<QString, uint16_t>>& Free() const { return mFree; }
    bool IsReserved(uint16_t code) const;
    bool IsAssigned(uint16_t code) const;

    // force: the assign button (a used code is refused); otherwise a drop
    // of an available shortcut (only free codes are taken).
    AssignResult Assign(int row, uint16_t code, bool force);
    void Remove(int row);

    // Changed rows whose code differs from the one they loaded with.
    std::vector<std::pair<QString, uint16_t>> Changes() const;
    // Adds or overwrites the keys of the changes; the section is never erased.
    bool WriteFile(const QString& sctFile) const;

private:
    void AddFree(const QString& text, uint16_t code);
    void RemoveFree(uint16_t code);
    void SortFree();

    std::vector<ShortcutItem> mItems;
    std::vector<Row> mRows;
    std::vector<std::pair<QString, uint16_t>> mFree;
    std::vector<uint16_t> mAssigned;
    std::vector<uint16_t> mHidden;
};

// The stored shortcuts: (component name, code) for every key that
// unscrambles to a name; a value that is no number gives 0.
std::vector<std::pair<QString, uint16_t>> ReadShortcutFile(const QString& sctFile);

} // namespace vz::qxed
