// Language files and translation: field selection, lookups, the message
// table, forms, the language menu and the choice of language.
#include "vizirad/core/language.h"

#include "platform/ini/ini_file.h"
#include "platform/text/cp1251.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/message_table.h"

#include <QDate>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <array>

namespace vz {
namespace {

// ---- Field selection ----

TEST(PickField, Cases)
{
    struct Case {
        const char* list;
        int n;
        const char* field;
        bool found;
    };
    // Fields count from 1. A number past the end falls back to the last field but reports
    // found=false, so {"English#Deutsch", 3} gives "Deutsch" and false. An empty field that does
    // exist, as 2 in "English#", is found=true, while an empty list has no field at all. Numbers
    // below 1 give an empty text rather than the fallback.
    const Case cases[] = {
        {"English#Deutsch", 1, "English", true},
        {"English#Deutsch", 2, "Deutsch", true},
        {"English#Deutsch", 3, "Deutsch", false},
        {"English", 2, "English", false},
        {"English#", 2, "", true},
        {"#Deutsch", 1, "", true},
        {"a##c", 2, "", true},
        {"a##c", 3, "c", true},
        {"", 1, "", false},
        {"English#Deutsch", 0, "", false},
        {"English#Deutsch", -1, "", false},
    };
    for (const Case& c : cases) {
        // Starts with the opposite of the expected flag, so a PickField that leaves the flag unset
        // fails the row instead of passing by chance.
        bool found = !c.found;
        EXPECT_EQ(PickField(QString::fromUtf8(c.list), c.n, &found), QString::fromUtf8(c.field))
            << c.list << " " << c.n;
        EXPECT_EQ(found, c.found) << c.list << " " << c.n;
    }
    // The found flag is optional; callers that need just the text leave it out.
    EXPECT_EQ(PickField(QStringLiteral("a#b"), 2), QStringLiteral("b"));
}

TEST(TranslateTag, Marker)
{
    struct Case {
        qint64 tag;
        bool translated;
    };
    // The mark depends on the size of the tag and not on its sign: 10000000 is the first marked
    // value and 9999999 the last unmarked one, and the negative tags mirror this. Digits above the
    // limit do not matter, as 20100005 shows.
    const Case cases[] = {{10000000, true}, {9999999, false}, {0, false},
                          {-10000000, true}, {-9999999, false}, {20100005, true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsTranslatedTag(c.tag), c.translated) << c.tag;
}

// ---- A program folder with a settings file and a language file ----

QByteArray Crlf(const char* utf8)
{
    // Converts first and then widens the line ends on the bytes. The input must use a bare \n,
    // since "\r\n" would come out as "\r\r\n".
    QByteArray out = ToCp1251(QString::fromUtf8(utf8));
    out.replace("\n", "\r\n");
    return out;
}

// Gives each test its own temporary program folder. VIZIRAD_HOME, the language state and the
// message table outlive a single test, so they are set up before it and put back after it; a test
// that skipped this would inherit the language of the one before.
class Language : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", dir.path().toUtf8());
        // Both resets follow the change of VIZIRAD_HOME, so nothing the test does later rests on a
        // state from the previous folder.
        ResetLanguage();
        ResetMessageTable();
    }
    void TearDown() override
    {
        qputenv("VIZIRAD_HOME", savedHome);
        ResetLanguage();
        ResetMessageTable();
    }

    // Joins a name to the temporary folder, where InitLanguage looks for a settings file passed to
    // it as a bare name.
    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Asks the language code for the path, so the tests do not fix the file's name themselves; it
    // depends on VIZIRAD_HOME pointing to the temporary folder.
    QString Lng() const { return LngFileName(); }

    // Replaces the whole file. The QFile closes when the method returns, so the bytes are on disk
    // before the caller reads them. The ASSERT needs a void method and leaves just this helper,
    // not the test that called it.
    void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A missing or unreadable file gives an empty array, the same as an empty file. Tests that
    // must tell these apart ask QFile::exists.
    QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Chooses the language in the settings file and starts the language.
    void Start(int language)
    {
        // The last line end is written out as "\r\n" because it is appended after Crlf has done
        // its work. InitLanguage must not have run since the last ResetLanguage: a repeated call
        // returns 0, and the check below would fail for any other language.
        WriteFile(Path(QStringLiteral("Vizirad.ini")),
                  Crlf("[Servis]\nLanguage=") + QByteArray::number(language) + "\r\n");
        ASSERT_EQ(InitLanguage(QStringLiteral("Vizirad.ini")), language);
    }

    // A language file made with the translation editor: two languages, its
    // own section, a comment, and entries of every kind.
    void WriteTwoLanguages()
    {
        // The entries cover the states a value can have: both fields, one field, an empty second
        // field, an empty value, blanks around the text and a translation longer than a table
        // entry. "Имена" has to stay the last key of [Messages], because a test finds the place
        // for new keys by it, and another test counts the keys of the section.
        WriteFile(Lng(), Crlf("; made by the editor\n"
                              "[Translate]\n"
                              "Languages=English#Deutsch\n"
                              "\n"
                              "[Messages]\n"
                              "Данные=Data#Daten\n"
                              "Сообщения=Messages\n"
                              "Архивы=Archives#\n"
                              "Журналы=\n"
                              "Не найден файл=File not found#Datei nicht gefunden\n"
                              " до %g = to %g# bis %g\n"
                              "Монитор=Monitor#" "Uberwachungsprogramm mit einem sehr langen Namen, der nicht in siebzig Zeichen passt\n"
                              "Имена=Empty#Empty\n"
                              "\n"
                              "[Parlex]\n"
                              "Width=640\n"));
    }

    // Deletes the folder and its files when the fixture is destroyed, which is after TearDown has
    // run.
    QTemporaryDir dir;
    // The value of VIZIRAD_HOME from before the test, which TearDown writes back.
    QByteArray savedHome;
};

// ---- Language state ----

TEST_F(Language, InitReadsTheChosenLanguageOnce)
{
    EXPECT_FALSE(LanguageInitialised());
    // The blank after the 2 belongs to the test: the number must still be read as 2. The file name
    // with its "(2)" prefix is taken as given.
    WriteFile(Path(QStringLiteral("(2)Vizirad.ini")), Crlf("[Servis]\nLanguage=2 \n"));
    EXPECT_EQ(InitLanguage(QStringLiteral("(2)Vizirad.ini")), 2);
    EXPECT_TRUE(LanguageInitialised());
    EXPECT_EQ(LanguageIndex(), 2);
    EXPECT_EQ(SettingsIniName(), QStringLiteral("(2)Vizirad.ini"));
    // Both sides go through absolutePath, so a difference in the way the folder is written does
    // not fail the comparison.
    EXPECT_EQ(QFileInfo(LngFileName()).absolutePath(), QDir(dir.path()).absolutePath());
    EXPECT_TRUE(LngFileName().endsWith(QLatin1String(".lng")));

    // Later calls change nothing.
    EXPECT_EQ(InitLanguage(QStringLiteral("Other.ini")), 0);
    // The 0 returned by the second call does not mean the native language was chosen; the index
    // from the first call stays in force.
    EXPECT_EQ(LanguageIndex(), 2);
    EXPECT_EQ(SettingsIniName(), QStringLiteral("(2)Vizirad.ini"));
}

TEST_F(Language, InitValues)
{
    struct Case {
        const char* content; // nullptr: no settings file
        int language;
    };
    // Section and key ignore case. Text that is no number, a negative number and 70000 all fall
    // back to 0, the native language. The 3 is accepted although there is no language file here,
    // so the number is not compared with the list of languages at this point.
    const Case cases[] = {
        {nullptr, 0},
        {"[Servis]\n", 0},
        {"[Servis]\nLanguage=1\n", 1},
        {"[servis]\nlanguage=3\n", 3},
        {"[Servis]\nLanguage=abc\n", 0},
        {"[Servis]\nLanguage=-3\n", 0},
        {"[Servis]\nLanguage=70000\n", 0},
    };
    for (const Case& c : cases) {
        // Without the reset the second and later calls of InitLanguage would return 0, and the
        // rows that expect 0 would pass without reading their file.
        ResetLanguage();
        // Removes the file of the previous row, so a row with nullptr really has no settings file
        // wherever it stands in the table.
        QFile::remove(Path(QStringLiteral("Vizirad.ini")));
        if (c.content)
            WriteFile(Path(QStringLiteral("Vizirad.ini")), Crlf(c.content));
        EXPECT_EQ(InitLanguage(QStringLiteral("Vizirad.ini")), c.language)
            << (c.content ? c.content : "no file");
    }
}

TEST_F(Language, SettingsNameIsCutTo40)
{
    // 45 characters go in and the first 40 are kept.
    const QString name = QString(45, QLatin1Char('a'));
    InitLanguage(name);
    EXPECT_EQ(SettingsIniName(), QString(40, QLatin1Char('a')));
}

// ---- Lookups ----

TEST_F(Language, LookupInTheSecondLanguage)
{
    Start(2);
    WriteTwoLanguages();
    // Taken before any lookup, to show at the end that a run with known texts leaves the file
    // alone.
    const QByteArray before = ReadFile(Lng());
    LanguageFile file;
    ASSERT_TRUE(file.Usable());
    struct Case {
        const char* text;
        const char* result;
    };
    // The blanks around a text are not part of its key: "Не найден файл " finds the key without
    // the blank and gets its blank back. " до %g" has one leading blank, and so has its German
    // field; the result has one blank too, not two.
    const Case cases[] = {
        {"Данные", "Daten"},                         // second of two fields
        {"Сообщения", "Messages"},                   // one field: the last one
        {"Архивы", ""},                              // "Archives#": the second is empty
        {"Журналы", "Журналы"},                      // empty value: not translated yet
        {"данные", "Daten"},                         // keys ignore case
        {"Не найден файл ", "Datei nicht gefunden "}, // the native blanks stay
        {" до %g", " bis %g"},
        {"Имена", "Empty"},                          // a translation like any other
        {".", "."},
        {"%", "%"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupText(file, QStringLiteral("Messages"), QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.result))
            << c.text;
    // Every text was known: a translation reading "Empty" is no missing key.
    EXPECT_TRUE(file.Flush());
    // The comparison also covers "Журналы=": a key with an empty value counts as present and is
    // not added a second time.
    EXPECT_EQ(ReadFile(Lng()), before);
}

TEST_F(Language, MissingTextIsAddedOnceAndShownUnchanged)
{
    Start(1);
    WriteTwoLanguages();
    const QByteArray before = ReadFile(Lng());
    {
        // There is no call of Flush in this block. The object writes the new key when it is
        // destroyed at the closing brace, so the file may be read only after the block.
        LanguageFile file;
        // The caller gets its text back with the trailing blank, but the key is stored without it,
        // as the expected bytes below show.
        EXPECT_EQ(LookupText(file, QStringLiteral("Messages"), QStringLiteral("Новый текст ")),
                  QStringLiteral("Новый текст "));
        // Texts never looked up, and texts the file cannot hold.
        for (const QString& text : {QStringLiteral("."), QStringLiteral("%"),
                                    QStringLiteral("_Служебный"), QStringLiteral("a=b"),
                                    QStringLiteral("[Раздел]"), QStringLiteral("две\nстроки"),
                                    QStringLiteral("日本語"), QStringLiteral("   ")})
            EXPECT_EQ(LookupText(file, QStringLiteral("Messages"), text), text);
    }
    const QByteArray after = ReadFile(Lng());
    // The old content stays byte for byte; the new key ends its section.
    const QByteArray lastKey = Crlf("Имена=Empty#Empty\n");
    // The position just behind the last key of [Messages]. The new key belongs there, before the
    // blank line that separates [Parlex].
    const qsizetype split = before.indexOf(lastKey) + lastKey.size();
    EXPECT_EQ(after, before.left(split) + Crlf("Новый текст=\n") + before.mid(split));
    // Each of these would be a trace of a text that must stay out. A "?" is what a conversion to a
    // code page commonly leaves for characters it lacks, as those of "日本語".
    EXPECT_FALSE(after.contains("_"));
    EXPECT_FALSE(after.contains("a=b"));
    EXPECT_FALSE(after.contains("?"));
    IniFile ini(Lng());
    EXPECT_FALSE(ini.Damaged());
    // Eight keys from WriteTwoLanguages and the one new key.
    EXPECT_EQ(ini.Keys(QStringLiteral("Messages")).size(), 9);

    // The next run finds the empty value: the text stays, nothing is written.
    {
        LanguageFile file;
        // Looked up without the blank this time, it finds the key that the text with the blank
        // created.
        EXPECT_EQ(LookupText(file, QStringLiteral("Messages"), QStringLiteral("Новый текст")),
                  QStringLiteral("Новый текст"));
    }
    EXPECT_EQ(ReadFile(Lng()), after);
}

TEST_F(Language, WriteBackKeepsWhatTheEditorSavedMeanwhile)
{
    Start(1);
    WriteTwoLanguages();
    LanguageFile file;
    // Both texts are unknown, so the object holds two new keys that are not yet on disk while the
    // editor saves below.
    EXPECT_EQ(LookupText(file, QStringLiteral("Messages"), QStringLiteral("Первый")),
              QStringLiteral("Первый"));
    EXPECT_EQ(LookupText(file, QStringLiteral("Messages"), QStringLiteral("Второй")),
              QStringLiteral("Второй"));

    // The translation editor saves: it translates "Второй", adds a language
    // and a text of its own.
    IniFile editor(Lng());
    editor.WriteString(QStringLiteral("Translate"), QStringLiteral("Languages"),
                       QStringLiteral("English#Deutsch#Українська"));
    // The same key is also waiting in the LanguageFile with an empty value. The editor's
    // translation has to win over it.
    editor.WriteString(QStringLiteral("Messages"), QStringLiteral("Второй"),
                       QStringLiteral("Second#Zweite#Другий"));
    editor.WriteString(QStringLiteral("Messages"), QStringLiteral("Третий"),
                       QStringLiteral("Third"));
    ASSERT_TRUE(editor.Save());

    // Flush has to start from the file as it is now and add just the keys still missing there.
    // Writing back the content read earlier would lose the third language and the editor's two
    // texts.
    EXPECT_TRUE(file.Flush());
    IniFile merged(Lng());
    EXPECT_FALSE(merged.Damaged());
    EXPECT_EQ(merged.ReadString(QStringLiteral("Translate"), QStringLiteral("Languages")),
              QStringLiteral("English#Deutsch#Українська"));
    EXPECT_EQ(merged.ReadString(QStringLiteral("Messages"), QStringLiteral("Второй")),
              QStringLiteral("Second#Zweite#Другий"));
    EXPECT_EQ(merged.ReadString(QStringLiteral("Messages"), QStringLiteral("Третий")),
              QStringLiteral("Third"));
    // An empty text alone would not prove that the key was written, so its presence is checked
    // first; the default "x" below would come back if the key were missing.
    EXPECT_TRUE(merged.ValueExists(QStringLiteral("Messages"), QStringLiteral("Первый")));
    EXPECT_EQ(merged.ReadString(QStringLiteral("Messages"), QStringLiteral("Первый"), QStringLiteral("x")),
              QString());
    EXPECT_EQ(merged.ReadString(QStringLiteral("Parlex"), QStringLiteral("Width")),
              QStringLiteral("640"));
    // Nothing left to write.
    const QByteArray bytes = ReadFile(Lng());
    // With nothing pending, Flush still reports success and leaves the bytes as they are.
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(ReadFile(Lng()), bytes);
}

// ---- The message table ----

TEST_F(Language, MessageTableRoundTrip)
{
    Start(2);
    WriteTwoLanguages();
    // Looks up the whole built-in table and writes the unknown texts before it returns; the file
    // is read below with no further call.
    TranslateTable();
    // The numbers are places in the table, and the native text at each place decides the result.
    // Place 3 is empty because "Archives#" has an empty second field, while place 4 keeps its
    // native text because the whole value is empty. Place 9 has a trailing blank in the table,
    // which the translation receives.
    EXPECT_EQ(Msg(0), QStringLiteral("Daten"));
    EXPECT_EQ(Msg(1), QStringLiteral("Messages"));
    EXPECT_EQ(Msg(3), QString());
    EXPECT_EQ(Msg(4), QStringLiteral("Журналы"));
    EXPECT_EQ(Msg(9), QStringLiteral("Datei nicht gefunden "));
    EXPECT_EQ(Msg(299), QStringLiteral(" bis %g"));
    // Cut to the entry's 70 characters.
    EXPECT_EQ(Msg(7).size(), kMessageMaxLength);
    // The cut keeps the start of the translation.
    EXPECT_TRUE(Msg(7).startsWith(QStringLiteral("Uberwachungsprogramm")));
    EXPECT_EQ(Msg(2), QStringLiteral("."));

    // Every other text of the table is now in the file with an empty value,
    // in code page 1251, and the editor's section is untouched.
    IniFile ini(Lng());
    EXPECT_FALSE(ini.Damaged());
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Messages"), QStringLiteral("Внимание!")));
    // The quotes are part of the key and must survive writing and reading, although this text
    // begins with one and does not end with one.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Messages"), QStringLiteral("\"Восход в\" hh:nn")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Messages"), QStringLiteral(".")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Messages"), QStringLiteral("Внимание!"), QStringLiteral("x")),
              QString());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Parlex"), QStringLiteral("Width")), QStringLiteral("640"));
    // Read as raw bytes, since IniFile returns decoded text and would not show which encoding is
    // on disk. The same bytes are the reference for the second run below.
    const QByteArray bytes = ReadFile(Lng());
    EXPECT_TRUE(bytes.contains(ToCp1251(u"Внимание!=\r\n")));
    EXPECT_FALSE(bytes.contains(QStringLiteral("Внимание").toUtf8()));

    // A second run writes nothing more.
    ResetMessageTable();
    // After the reset the table holds its native texts again, so this run looks up the same keys
    // as the first and finds them all in the file.
    TranslateTable();
    EXPECT_EQ(ReadFile(Lng()), bytes);
    EXPECT_EQ(Msg(0), QStringLiteral("Daten"));
}

TEST_F(Language, GenericTableIsCut)
{
    Start(2);
    WriteTwoLanguages();
    std::array<QString, 3> table = {QStringLiteral("Данные"), QStringLiteral("Монитор"),
                                    QStringLiteral("x")};
    // The overload for a caller's own table replaces the texts in place and cuts them as the
    // built-in table does.
    TranslateTable(table);
    EXPECT_EQ(table[0], QStringLiteral("Daten"));
    // The German text has 84 characters; the 70 that remain end with "siebzig".
    EXPECT_EQ(table[1].size(), kMessageMaxLength);
    EXPECT_EQ(table[2], QStringLiteral("x"));
}

TEST_F(Language, NativeLanguageReadsAndWritesNothing)
{
    // Language 0 means the texts built into the program, so there is nothing to look up.
    Start(0);
    TranslateTable();
    QWidget form;
    form.setWindowTitle(QStringLiteral("Монитор"));
    // False tells the caller that the form was not processed. No language file appears either,
    // whereas with language 1 a missing one would be created.
    EXPECT_FALSE(TranslateForm(&form, QStringLiteral("FMain")));
    EXPECT_FALSE(QFile::exists(Lng()));
    EXPECT_EQ(Msg(0), QStringLiteral("Данные"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Монитор"));

    // The second half repeats this with a file that does hold a translation for "Данные": its
    // presence must not change the result.
    WriteTwoLanguages();
    const QByteArray bytes = ReadFile(Lng());
    TranslateTable();
    EXPECT_EQ(Msg(0), QStringLiteral("Данные"));
    // A LanguageFile can still be used in the native language. It returns each text as it is,
    // collects no new key, and its Flush succeeds without writing.
    LanguageFile file;
    EXPECT_EQ(LookupText(file, QStringLiteral("Messages"), QStringLiteral("Новый")),
              QStringLiteral("Новый"));
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(ReadFile(Lng()), bytes);
}

// ---- Damaged and missing files ----

TEST_F(Language, MissingFileIsCreatedWithTheTexts)
{
    // Collects journal events and warnings so that the test can count them. ScopedServices is
    // declared second and therefore destroyed first, while the object it refers to still exists.
    RecordingServices services;
    ScopedServices scope(services);
    Start(1);
    ASSERT_FALSE(QFile::exists(Lng()));
    TranslateTable();
    // The file just created holds empty values, so the native text stays until someone translates
    // it.
    EXPECT_EQ(Msg(0), QStringLiteral("Данные"));
    IniFile ini(Lng());
    EXPECT_TRUE(ini.Existed());
    EXPECT_FALSE(ini.Damaged());
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Messages"), QStringLiteral("Данные")));
    // A missing file is a normal start and leaves no journal line, unlike a damaged or unreadable
    // one.
    EXPECT_TRUE(services.events.empty());
}

TEST_F(Language, DamagedFileKeepsRussianAndIsNotWritten)
{
    struct Case {
        const char* what;
        QByteArray content;
    };
    // The first row gives its length because the constructor would otherwise stop at the zero
    // byte: 12 bytes of heading with its line end, 6 before the "=", and "=x" make 20. The two
    // keys of the second row differ just in case and so count as the same key.
    const Case cases[] = {
        {"binary", QByteArray("[Messages]\r\n\xD4\xE0\xE9\x00\x01\x02=x\r\n", 20)},
        {"duplicate key", Crlf("[Messages]\nДанные=Data\nданные=Daten\n")},
        {"line without =", Crlf("[Messages]\nДанные=Data\nобрывок строки\n")},
    };
    for (const Case& c : cases) {
        // New for each row, so the count of one event below applies to a single run.
        RecordingServices services;
        ScopedServices scope(services);
        // The resets turn each row into a run of its own. Start needs the first one, since
        // InitLanguage takes effect once.
        ResetLanguage();
        ResetMessageTable();
        Start(1);
        WriteFile(Lng(), c.content);
        TranslateTable();
        QWidget form;
        form.setWindowTitle(QStringLiteral("Данные"));
        // True although the title stays Russian: the result does not tell whether any text was
        // replaced.
        EXPECT_TRUE(TranslateForm(&form, QStringLiteral("FMain")));
        EXPECT_EQ(Msg(0), QStringLiteral("Данные")) << c.what;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Данные")) << c.what;
        EXPECT_EQ(ReadFile(Lng()), c.content) << c.what;
        // One journal line for the run, in the colour of Vizirad's own events.
        ASSERT_EQ(services.events.size(), 1u) << c.what;
        // ASSERT has made sure that there is exactly one event, although both the table and the
        // form met the damaged file; indexing it is valid from here on.
        EXPECT_EQ(services.events[0].color, 0xFF6060);
        EXPECT_TRUE(services.events[0].text.contains(Lng())) << c.what;
        EXPECT_TRUE(services.warnings.isEmpty());
    }
}

TEST_F(Language, UnreadableFileKeepsRussian)
{
    RecordingServices services;
    ScopedServices scope(services);
    Start(1);
    ASSERT_TRUE(QDir().mkpath(Lng())); // a folder where the file should be
    TranslateTable();
    EXPECT_EQ(Msg(0), QStringLiteral("Данные"));
    // The folder is neither removed nor replaced by a new file.
    EXPECT_TRUE(QFileInfo(Lng()).isDir());
    // Something that exists but cannot be read is reported, which separates it from a missing
    // file.
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_TRUE(services.events[0].text.contains(Lng()));
}

// ---- Forms ----

constexpr int kMarked = 10000000;

// Stores the tag as a dynamic property and returns the plain QWidget pointer. Callers that need
// the concrete class cast it back, which is valid because they created the object in the same
// expression.
QWidget* Tagged(QWidget* w, qint64 tag)
{
    w->setProperty("tag", tag);
    return w;
}

// Starts language 1 with a file that holds the native texts of the big form test.
class FormTest : public Language {
protected:
    void SetUp() override
    {
        // Must come first: Start and Lng need the temporary folder and the reset language state.
        Language::SetUp();
        Start(1);
        // Texts that are expected to stay Russian, as "Слишком глубоко" or "Метка" on an unmarked
        // label, have a translation here too. If one stays unchanged, the component was passed
        // over and the text was not merely unknown.
        WriteFile(Lng(), Crlf("[Translate]\nLanguages=English#Deutsch\n"
                              "[Messages]\n"
                              "Главное окно=Main window\n"
                              "Метка=Label\n"
                              "Подсказка=Hint\n"
                              "Кнопка=Button\n"
                              "Флажок=Check\n"
                              "Группа=Group\n"
                              "Выбор=Choice\n"
                              "Один=One\n"
                              "Два=Two\n"
                              "Страница=Page\n"
                              "Поле=Field\n"
                              "Текст поля=Field text\n"
                              "Действие=Action\n"
                              "Файл=File\n"
                              "Открыть=Open\n"
                              "Недавние=Recent\n"
                              "Первый=First\n"
                              "Глубже=Deeper\n"
                              "Слишком глубоко=Too deep\n"
                              "Меню=Menu\n"));
    }
};

TEST_F(FormTest, TranslatesMarkedComponentsOnce)
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("Главное окно"));

    auto* label = new QLabel(QStringLiteral("Метка"), &form);
    label->setToolTip(QStringLiteral("Подсказка"));
    Tagged(label, kMarked);
    // The next three labels share one text, so just the tag decides: a negative mark counts, one
    // below the limit does not, and neither does a missing tag.
    auto* negative = Tagged(new QLabel(QStringLiteral("Метка"), &form), -kMarked);
    auto* below = Tagged(new QLabel(QStringLiteral("Метка"), &form), kMarked - 1);
    auto* untagged = new QLabel(QStringLiteral("Метка"), &form);
    auto* button = Tagged(new QPushButton(QStringLiteral("Кнопка"), &form), kMarked + 100005);
    auto* check = Tagged(new QCheckBox(QStringLiteral("Флажок"), &form), kMarked);

    auto* group = Tagged(new QGroupBox(QStringLiteral("Группа"), &form), kMarked);
    // The radio buttons inside carry no tag. They are translated because their group is marked.
    auto* radio = static_cast<QGroupBox*>(Tagged(new QGroupBox(QStringLiteral("Выбор"), &form), kMarked));
    radio->setToolTip(QStringLiteral("Подсказка"));
    auto* one = new QRadioButton(QStringLiteral("Один"), radio);
    auto* two = new QRadioButton(QStringLiteral("Два"), radio);

    auto* tabs = static_cast<QTabWidget*>(Tagged(new QTabWidget(&form), kMarked));
    tabs->addTab(new QWidget, QStringLiteral("Страница"));
    tabs->addTab(new QWidget, QStringLiteral("Группа"));

    auto* edit = static_cast<QLineEdit*>(Tagged(new QLineEdit(QStringLiteral("Текст поля"), &form), kMarked));
    edit->setToolTip(QStringLiteral("Подсказка"));
    // This label has no tag either; being the buddy of a marked field is what gets it translated,
    // while the untagged label above stays as it is.
    auto* editLabel = new QLabel(QStringLiteral("Поле"), &form);
    editLabel->setBuddy(edit);

    // A spin box has no caption, so its tool tip is the text to translate.
    auto* spin = Tagged(new QSpinBox(&form), kMarked);
    spin->setToolTip(QStringLiteral("Подсказка"));

    // An action list, and a tool button that shows one of its actions.
    auto* actions = new QActionGroup(&form);
    // An action group is no widget, so the tag is set directly instead of through Tagged. It
    // covers the actions in the group, which have no tags.
    actions->setProperty("tag", kMarked);
    auto* action = new QAction(QStringLiteral("Действие"), actions);
    action->setToolTip(QStringLiteral("Подсказка"));
    // Has no tool tip of its own; Qt then derives one from the action's text, so it changes along
    // with the text.
    auto* plainAction = new QAction(QStringLiteral("Кнопка"), actions);
    auto* tool = static_cast<QToolButton*>(Tagged(new QToolButton(&form), kMarked));
    // The button takes its text from this action and follows its later changes.
    tool->setDefaultAction(action);

    // A menu bar three levels deep, and one level more that stays.
    auto* bar = static_cast<QMenuBar*>(Tagged(new QMenuBar(&form), kMarked));
    // Levels as the test counts them: "Файл" is the first, "Открыть" and "Недавние" the second,
    // "Первый" and "Глубже" the third. The title of "Глубже" is still translated, but its item on
    // the fourth level is not.
    QMenu* fileMenu = bar->addMenu(QStringLiteral("Файл"));
    QAction* open = fileMenu->addAction(QStringLiteral("Открыть"));
    QMenu* recent = fileMenu->addMenu(QStringLiteral("Недавние"));
    QAction* first = recent->addAction(QStringLiteral("Первый"));
    QMenu* deeper = recent->addMenu(QStringLiteral("Глубже"));
    QAction* tooDeep = deeper->addAction(QStringLiteral("Слишком глубоко"));
    // A popup menu.
    auto* popup = static_cast<QMenu*>(Tagged(new QMenu(&form), kMarked));
    // A QMenu is a window to Qt as well, yet it is translated with the form that owns it, unlike
    // the dialog below.
    QAction* popupItem = popup->addAction(QStringLiteral("Меню"));

    // Another window inside the form is a form of its own.
    auto* dialog = new QWidget(&form, Qt::Dialog);
    // Marked and with a known text, so it can stay Russian just because it belongs to the other
    // window.
    auto* dialogLabel = Tagged(new QLabel(QStringLiteral("Метка"), dialog), kMarked);

    // Run after the first and the second translation; the expected state is the same both times.
    auto check_all = [&] {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Main window"));
        EXPECT_EQ(label->text(), QStringLiteral("Label"));
        EXPECT_EQ(label->toolTip(), QStringLiteral("Hint"));
        EXPECT_EQ(static_cast<QLabel*>(negative)->text(), QStringLiteral("Label"));
        EXPECT_EQ(static_cast<QLabel*>(below)->text(), QStringLiteral("Метка"));
        EXPECT_EQ(untagged->text(), QStringLiteral("Метка"));
        EXPECT_EQ(static_cast<QPushButton*>(button)->text(), QStringLiteral("Button"));
        EXPECT_EQ(static_cast<QCheckBox*>(check)->text(), QStringLiteral("Check"));
        EXPECT_EQ(static_cast<QGroupBox*>(group)->title(), QStringLiteral("Group"));
        EXPECT_EQ(radio->title(), QStringLiteral("Choice"));
        EXPECT_EQ(radio->toolTip(), QStringLiteral("Hint"));
        EXPECT_EQ(one->text(), QStringLiteral("One"));
        EXPECT_EQ(two->text(), QStringLiteral("Two"));
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("Page"));
        EXPECT_EQ(tabs->tabText(1), QStringLiteral("Group"));
        EXPECT_EQ(edit->text(), QStringLiteral("Field text"));
        EXPECT_EQ(edit->toolTip(), QStringLiteral("Hint"));
        EXPECT_EQ(editLabel->text(), QStringLiteral("Field"));
        EXPECT_EQ(spin->toolTip(), QStringLiteral("Hint"));
        EXPECT_EQ(action->text(), QStringLiteral("Action"));
        EXPECT_EQ(action->toolTip(), QStringLiteral("Hint"));
        EXPECT_EQ(plainAction->text(), QStringLiteral("Button"));
        EXPECT_EQ(plainAction->toolTip(), QStringLiteral("Button")); // follows the text
        EXPECT_EQ(tool->text(), QStringLiteral("Action"));
        EXPECT_EQ(fileMenu->title(), QStringLiteral("File"));
        EXPECT_EQ(open->text(), QStringLiteral("Open"));
        EXPECT_EQ(recent->title(), QStringLiteral("Recent"));
        EXPECT_EQ(first->text(), QStringLiteral("First"));
        EXPECT_EQ(deeper->title(), QStringLiteral("Deeper"));
        EXPECT_EQ(tooDeep->text(), QStringLiteral("Слишком глубоко"));
        EXPECT_EQ(popupItem->text(), QStringLiteral("Menu"));
        EXPECT_EQ(static_cast<QLabel*>(dialogLabel)->text(), QStringLiteral("Метка"));
    };

    EXPECT_TRUE(TranslateForm(&form, QStringLiteral("FMain")));
    check_all();
    // Taken after the first pass, as the reference for the second.
    const QByteArray bytes = ReadFile(Lng());

    // Again: nothing changes, and no translation is taken for a new text.
    EXPECT_TRUE(TranslateForm(&form, QStringLiteral("FMain")));
    check_all();
    // If the second pass took "Label" for a native text, it would be unknown and would show up
    // here as a new key.
    EXPECT_EQ(ReadFile(Lng()), bytes);

    // A text the program set after the translation is translated as new.
    label->setText(QStringLiteral("Кнопка"));
    TranslateForm(&form, QStringLiteral("FMain"));
    // "Кнопка" differs from the "Label" that the last pass had set, so it is looked up afresh.
    EXPECT_EQ(label->text(), QStringLiteral("Button"));
}

TEST_F(FormTest, NeedsAName)
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("Главное окно"));
    EXPECT_FALSE(TranslateForm(&form, QString()));
    EXPECT_FALSE(TranslateForm(nullptr, QStringLiteral("FMain")));
    // The file has a translation for this title, so the unchanged text shows that the call without
    // a name stopped before translating.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Главное окно"));
}

TEST_F(FormTest, UnknownTextsOfAFormAreAdded)
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("Новое окно"));
    Tagged(new QLabel(QStringLiteral("Новая метка"), &form), kMarked);
    // A tag of 0 is below the limit, so this text is not translated and must not reach the file.
    Tagged(new QLabel(QStringLiteral("Не помечена"), &form), 0);
    // Writes the new keys before it returns; the file is read right after. They go to [Messages]
    // whatever the form's name is.
    TranslateForm(&form, QStringLiteral("FNew"));
    IniFile ini(Lng());
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Messages"), QStringLiteral("Новое окно")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Messages"), QStringLiteral("Новая метка")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Messages"), QStringLiteral("Не помечена")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Messages"), QStringLiteral("Метка")),
              QStringLiteral("Label"));
}

// ---- Language menu ----

TEST_F(Language, MenuListsTheLanguages)
{
    Start(2);
    WriteTwoLanguages();
    QMenu menu;
    // The item for the native language must be in the menu beforehand. FillLanguageMenu appends
    // the others after it and takes it into the same group.
    QAction* native = menu.addAction(QStringLiteral("Русский"));
    QList<int> clicked;
    FillLanguageMenu(&menu, [&clicked](QAction* item) { clicked << item->property("tag").toInt(); });
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], native);
    EXPECT_FALSE(native->isChecked());
    EXPECT_EQ(items[1]->text(), QStringLiteral("English"));
    // The tag is the field number in "Languages", counted from 1, and is the same number that the
    // settings file stores.
    EXPECT_EQ(items[1]->property("tag").toInt(), 1);
    EXPECT_FALSE(items[1]->isChecked());
    EXPECT_EQ(items[2]->text(), QStringLiteral("Deutsch"));
    EXPECT_EQ(items[2]->property("tag").toInt(), 2);
    EXPECT_TRUE(items[2]->isChecked());
    // The group is dereferenced on the next line, so a null pointer has to end the test here.
    ASSERT_NE(items[1]->actionGroup(), nullptr);
    EXPECT_TRUE(items[1]->actionGroup()->isExclusive());
    EXPECT_EQ(items[1]->actionGroup(), native->actionGroup());
    // Acts like a click: the exclusive group moves the check mark, and the handler receives the
    // item that was chosen.
    items[1]->trigger();
    EXPECT_EQ(clicked, QList<int>{1});
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[2]->isChecked());
}

TEST_F(Language, MenuInTheNativeLanguage)
{
    Start(0);
    WriteTwoLanguages();
    QMenu menu;
    QAction* native = menu.addAction(QStringLiteral("Русский"));
    // An empty handler is accepted as long as no item is triggered.
    FillLanguageMenu(&menu, {});
    ASSERT_EQ(menu.actions().size(), 3);
    // Language 0 has no field in the list, so the check mark goes to the item that was there
    // before.
    EXPECT_TRUE(native->isChecked());
}

TEST_F(Language, MenuWithoutLanguages)
{
    Start(0);
    // There is no [Translate] section, so the list of languages is missing altogether.
    WriteFile(Lng(), Crlf("[Messages]\nДанные=Data\n"));
    QMenu menu;
    menu.addAction(QStringLiteral("Русский"));
    FillLanguageMenu(&menu, {});
    EXPECT_EQ(menu.actions().size(), 1);
    // The missing key is written, empty, for the editor.
    IniFile ini(Lng());
    // In the native language texts are not collected, but the menu still adds this key.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Translate"), QStringLiteral("Languages")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Messages"), QStringLiteral("Данные")),
              QStringLiteral("Data"));

    // The empty key is not written again.
    const QByteArray bytes = ReadFile(Lng());
    FillLanguageMenu(&menu, {});
    EXPECT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(ReadFile(Lng()), bytes);
}

// ---- Choosing a language ----

TEST_F(Language, SelectStoresTheChoiceForTheNextStart)
{
    // The language has not been initialised yet, so the choice is refused and no settings file is
    // created.
    EXPECT_FALSE(SelectLanguage(1));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Vizirad.ini"))));

    WriteFile(Path(QStringLiteral("Vizirad.ini")),
              Crlf("[Servis]\nLanguage=0\nMonCopyNumber=3\n[Ctr]\nCtr1=Теплица\n"));
    // Language 0 is in force for this run, which lets the check of LanguageIndex below tell the
    // running language from the stored one.
    InitLanguage(QStringLiteral("Vizirad.ini"));
    EXPECT_TRUE(SelectLanguage(2));
    EXPECT_EQ(LanguageIndex(), 0); // from the next start on
    IniFile ini(Path(QStringLiteral("Vizirad.ini")));
    // The default -1 would show a missing key.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Servis"), QStringLiteral("Language"), -1), 2);
    // Besides the number, the choice stores a ReRun mark and the name of the language file without
    // its folder.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Servis"), QStringLiteral("ReRun")), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Servis"), QStringLiteral("LanguageFile")),
              QFileInfo(LngFileName()).fileName());
    // The other keys and sections must survive the save, Cyrillic values included.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Servis"), QStringLiteral("MonCopyNumber")),
              QStringLiteral("3"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Ctr"), QStringLiteral("Ctr1")), QStringLiteral("Теплица"));
}

// ---- The interface's locale ----

TEST(LanguageLocale, NamedLanguagesTakeTheirLocale)
{
    // An empty name stands for the native language. A name may be in English or in the language
    // itself; case and surrounding blanks do not matter, and an unknown name falls back to
    // English.
    const struct {
        const char* name;
        QLocale::Language language;
    } cases[] = {
        {"", QLocale::Russian},        {"English", QLocale::English}, {"english", QLocale::English},
        {"Deutsch", QLocale::German},  {"German", QLocale::German},   {" Español ", QLocale::Spanish},
        {"Klingonish", QLocale::English},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocaleOfLanguage(QString::fromUtf8(c.name)).language(), c.language) << c.name;
}

TEST_F(Language, TheChosenLanguageSetsTheDefaultLocale)
{
    // The default locale belongs to the whole process and the fixture does not restore it, so the
    // test keeps a copy and sets it again at the end.
    const QLocale before;
    WriteFile(Lng(), Crlf("[Translate]\nLanguages=English#Deutsch\n"));
    WriteFile(Path(QStringLiteral("Vizirad.ini")), Crlf("[Servis]\nLanguage=2\n"));
    InitLanguage(QStringLiteral("Vizirad.ini"));
    // Must follow InitLanguage, because it goes by the chosen index: 2 picks "Deutsch" from the
    // list, which gives the German locale.
    ApplyLanguageLocale();
    EXPECT_EQ(QLocale().language(), QLocale::German);
    // Dates of a date editor made now read in it, month names declined as
    // after a day.
    ResetLanguage();
    // With the state reset there is no chosen language, so the locale returns to Russian.
    ApplyLanguageLocale();
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 14), QStringLiteral("d MMMM yyyy")), "14 декабря 2026");
    QLocale::setDefault(before);
}

} // namespace
} // namespace vz
