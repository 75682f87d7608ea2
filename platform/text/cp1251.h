#pragma once
// Code page 1251 (Windows Cyrillic) with our own table.
//
// Texts live as QString in memory and as 1251 bytes in files and controller
// images. Every one of the 256 bytes has a character (0x98, which the code
// page leaves undefined, stands for U+0098), so bytes survive a round trip
// through QString unchanged. Characters the code page lacks become "?".
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace vz {

// The character of one 1251 byte.
char16_t Cp1251ToUnicode(uint8_t byte);

// The 1251 byte of one UTF-16 code unit, or -1 when the code page lacks it.
int UnicodeToCp1251(char16_t ch);

// Bytes in code page 1251 to text.
QString FromCp1251(QByteArrayView bytes);

// Text to 1251 bytes; each character the code page lacks (a surrogate pair
// counts as one character) becomes "?".
QByteArray ToCp1251(QStringView text);

// Upper or lower case the way the Windows ANSI case functions treat 1251
// text: Latin and Cyrillic letters, "ё"/"Ё" and the other Cyrillic letters of
// the code page change case; every other character stays as it is.
QString AnsiUpperCase(QStringView text);
QString AnsiLowerCase(QStringView text);

// Case of one character, by the same rule.
char16_t AnsiUpperChar(char16_t ch);
char16_t AnsiLowerChar(char16_t ch);

// True when the texts are equal apart from case, by the rule above.
bool AnsiSameText(QStringView a, QStringView b);

} // namespace vz
