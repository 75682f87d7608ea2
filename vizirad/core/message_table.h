#pragma once
// The message table: 668 fixed short texts addressed by index. The built-in
// texts are Russian; at start-up they are replaced entry by entry from the
// chosen language file.
#include <QString>

#include <cstdint>

namespace vz {

inline constexpr int kMessageCount = 668;
inline constexpr int kMessageMaxLength = 70;

// Entry k (0-based) in the current language. An index outside the table
// gives an empty text.
const QString& Msg(int k);

// Text of enumeration value n where a definition's Min/Max are 1-based entry
// numbers: entry n - 1.
const QString& MsgNumbered(int n);

// Replaces entry k (cut to kMessageMaxLength characters). Used by translation
// and by tests.
void SetMsg(int k, const QString& text);

// The text cut to kMessageMaxLength characters, as an entry holds it.
QString CutMessage(const QString& text);

// Restores every entry to its built-in text.
void ResetMessageTable();

// Grows with every change of an entry (SetMsg, ResetMessageTable): what
// keeps a formatted text may keep it while the number is the same.
uint64_t MessageTableGeneration();

// The built-in text of entry k ("" outside the table).
const char* DefaultMessageUtf8(int k);

namespace detail {
// The built-in texts as UTF-8, one per entry (message_texts.cpp).
extern const char* const kDefaultMessages[kMessageCount];
} // namespace detail

} // namespace vz
