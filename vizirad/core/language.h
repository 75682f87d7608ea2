#pragma once
// Language files and translation.
//
// The language file (".lng" beside the program, an INI file in code page
// 1251) holds, in section [Messages], one key per native text with its
// translations joined by "#": field n is language n. [Translate] Languages
// names the languages the same way. A text that the file does not know yet
// is added with an empty value, so that the translation editor can offer it.
//
// The chosen language (LanguageIndex) is read once per run; 0 is the native
// language, in which nothing is read or written.
#include "platform/text/fields.h"
#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

class QAction;
class QMenu;
class QWidget;

namespace vz {

// A component is translated when its Tag div 10000000 is not 0.
inline constexpr qint64 kTranslateTagMarker = 10000000;
inline bool IsTranslatedTag(qint64 tag) { return tag / kTranslateTagMarker != 0; }

// PickField (platform/text/fields.h) picks a language's field of a value.

// ---- Language state (set once per run) ----

// First call only: remembers iniName (at most 40 characters, a file in the
// program folder) as the settings file, reads [Servis] Language from it
// (default 0) and returns it. Later calls return 0 and change nothing.
int InitLanguage(const QString& iniName);
bool LanguageInitialised();
// 0 = native, n >= 1 = field n of the language file's values.
int LanguageIndex();
// The language file: the program folder, the program's name and ".lng".
QString LngFileName();
// The settings file InitLanguage was given ("" before).
QString SettingsIniName();
// Back to the state before InitLanguage (tests).
void ResetLanguage();

// ---- The language file ----

// The language file, read once when opened. Lookups that miss are kept and
// written back (with empty values) by Flush and by the destructor: the file
// is read afresh, only keys still missing are added, and it is replaced
// through a temporary file, so what the translation editor wrote meanwhile
// stays. A file that cannot be read or is damaged translates nothing and is
// never written; it is reported once per run as a journal line.
class LanguageFile {
public:
    explicit LanguageFile(const QString& fileName);
    // The file of LngFileName().
    LanguageFile();
    ~LanguageFile();
    LanguageFile(const LanguageFile&) = delete;
    LanguageFile& operator=(const LanguageFile&) = delete;

    const QString& FileName() const;
    // False for a file that cannot be read or is damaged.
    bool Usable() const;

    // The value of the key; nothing when the key is missing or the file is
    // not usable.
    std::optional<QString> Find(const QString& section, const QString& key) const;
    // Notes the key as missing: it reads as empty from now on and is written
    // with an empty value at the next Flush.
    void AddMissing(const QString& section, const QString& key);

    // Writes the keys noted missing. True when there was nothing to write or
    // the file was saved.
    bool Flush();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The translation of text in the chosen language (LookupText). Texts of
// fewer than 2 characters, texts that begin with "_", texts an INI key
// cannot hold and texts outside code page 1251 are never looked up. A key
// that is missing is added to the file and the text stays; an empty value
// keeps the text; otherwise field LanguageIndex of the value, with the
// blanks at the ends of the native text (which the file cannot keep) put
// back around it where the field has none of its own. In the native
// language the text is returned as it is.
QString LookupText(LanguageFile& file, const QString& section, const QString& text);

// ---- Translation ----

// Translates every entry of table in place through [Messages], each cut to
// 70 characters. Nothing in the native language.
void TranslateTable(std::span<QString> table);
// The same for the message table, all of its entries.
void TranslateTable();

// Translates the form's caption and its marked components (see the mapping
// in language.cpp). False, doing nothing, in the native language or when
// name is empty. Translating a form again changes nothing.
bool TranslateForm(QWidget* form, const QString& name);

// Builds the language menu: the menu's first item stands for the native
// language; one radio item per language of [Translate] Languages follows,
// with the property "tag" = its language index and onClick connected to it.
// The item of the chosen language is checked.
void FillLanguageMenu(QMenu* menu, const std::function<void(QAction* item)>& onClick);

// Stores the chosen language for the next start in the settings file:
// [Servis] Language, ReRun = 1 and LanguageFile (the language file's name).
// Only after InitLanguage; true when the file was saved.
bool SelectLanguage(int index);

// The locale of a language named in [Translate] Languages ("English",
// "Deutsch"...: Qt's English or native language name, any case); the
// native language (an empty name) is Russian; a name no locale has is
// English.
QLocale LocaleOfLanguage(const QString& name);
// Makes the chosen language's locale the default of every widget made
// after it (date editors, calendars), so dates and month names read in the
// interface's language. Once at start, before the windows.
void ApplyLanguageLocale();

} // namespace vz
