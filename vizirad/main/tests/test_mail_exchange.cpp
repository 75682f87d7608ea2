// Exchange with the mail program: the command list and its files, monitor
// entries, waking and stopping the program over a real window claim, block
// requests and sends, and the remote-monitor buttons of the form.
#include "test_rule_support.h"

#include "platform/paths/paths.h"
#include "platform/text/cp1251.h"
#include "testsupport/file_mode.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/helpers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>


namespace vz::ruletest {
namespace {

// Drives the mail exchange form and its helpers, then checks what they leave behind: command
// files, journal lines, prompts, posted window messages and opened controllers. The command list
// tests need no form. The others run on a fixture that builds the form with scripted prompts and
// recording hooks under a temporary home. Requests go out as small "Key=value" files in the
// exchange folder, the tests write the replies there by hand, and a direct call of the timer
// handler picks them up. The shared MailHandle value decides whether the form takes the mail
// program as running, so many tests set it themselves.
QString ReadFile(const QString& path)
{
    QFile f(path);
    // The marker keeps an absent file apart from an empty one, so a comparison with expected text
    // fails with a readable reason.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return FromCp1251(f.readAll());
}

// Bytes are written as given, with no conversion, so Cyrillic text must pass through ToCp1251
// first if the code under test reads it as CP1251. A failed open ends only this helper:
// ASSERT_TRUE returns from the function it stands in, and the calling test runs on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(ExtractFilePath(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// ---- Command list ----

TEST(CommandList, KeyTable)
{
    // Key numbers start at 1. A number that has no key gives an empty name instead of failing.
    EXPECT_EQ(CdpKeyName(0), QString());
    EXPECT_EQ(CdpKeyName(30), QString());
    EXPECT_EQ(CdpKeyName(kCdpNameAddrTo), "NameAddrTo");
    EXPECT_EQ(CdpKeyName(kCdpBody), "Body");
    EXPECT_EQ(CdpKeyName(kCdpTels), "tels");
    EXPECT_EQ(CdpKeyName(kCdpAutor), "Autor");
    EXPECT_EQ(CdpKeyName(kCdpEndDate), "EndDate");
    QStringList seen;
    for (int i = 1; i <= kCdpKeyCount; ++i) {
        const QString key = CdpKeyName(i);
        EXPECT_FALSE(key.isEmpty()) << i;
        EXPECT_LE(key.size(), kCdpKeyMax) << i;
        // Names must differ by more than letter case, so "body" beside "Body" would fail here.
        EXPECT_FALSE(seen.contains(key, Qt::CaseInsensitive)) << i;
        seen << key;
    }
}

TEST(CommandList, AddSetDelete)
{
    TFCDP list;
    // An empty value or key number 0 is refused and leaves no line behind. The exact list compared
    // below proves that, since it holds just the accepted entries.
    EXPECT_FALSE(list.AddValue(kCdpBody, QString()));
    EXPECT_FALSE(list.AddValue(0, "x"));
    EXPECT_FALSE(list.SetValue(kCdpCmd, QString()));
    EXPECT_TRUE(list.AddValue(kCdpBody, "hello"));
    EXPECT_TRUE(list.AddValue(kCdpNameAddrTo, "a@b"));
    // Setting a key that is present replaces its line in place, so Body stays first. Setting an
    // absent key, as with Cmd next, appends a line.
    EXPECT_TRUE(list.SetValue(kCdpBody, "bye"));
    EXPECT_TRUE(list.SetValue(kCdpCmd, "GetFile"));
    EXPECT_EQ(list.Lines, QStringList({"Body=bye", "NameAddrTo=a@b", "Cmd=GetFile"}));
    EXPECT_EQ(list.Value(kCdpNameAddrTo), "a@b");
    EXPECT_EQ(list.Value(kCdpServer), QString());
    EXPECT_TRUE(list.DeleteValue(kCdpNameAddrTo));
    EXPECT_FALSE(list.DeleteValue(kCdpNameAddrTo));
    // Text() puts CRLF between lines but none after the last. The saved file differs: there the
    // last line ends with CRLF too.
    EXPECT_EQ(list.Text(), "Body=bye\r\nCmd=GetFile");
    // A value keeps to its line.
    list.SetValue(kCdpBody, "one\r\ntwo\nthree\rfour");
    // A line break inside a value would start a new entry in the file, so each break turns into a
    // space. CRLF counts as one break: "one\r\ntwo" gives "one two" with a single space.
    EXPECT_EQ(list.Value(kCdpBody), "one two three four");
}

TEST(CommandList, FileRoundTripAndFailures)
{
    QTemporaryDir dir;
    TFCDP list;
    list.AddValue(kCdpBody, QString::fromUtf8("Тревога в теплице"));
    list.AddValue(kCdpNameAddrTo, "a@b");
    const QString path = dir.path() + "/x.oml";
    ASSERT_TRUE(list.SaveToFile(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing raw bytes pins both the CP1251 encoding and the line ends, which a load through
    // TFCDP alone could not show.
    EXPECT_EQ(f.readAll(), ToCp1251(QString::fromUtf8("Body=Тревога в теплице\r\nNameAddrTo=a@b\r\n")));
    TFCDP back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.Lines, list.Lines);

    QString error;
    EXPECT_FALSE(back.LoadFromFile(dir.path() + "/missing.oml", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(back.Lines, list.Lines) << "a failed load keeps the list";
    // Saving does not create folders on the way. An absent parent folder makes it return false.
    EXPECT_FALSE(list.SaveToFile(dir.path() + "/no/such/folder/x.oml", &error));
}

TEST(MonitorEntries, Helpers)
{
    struct Case {
        const char* entry;
        const char* name;
        const char* after;
    };
    // The name is the text between the first "[" and the first "]" when they stand in that order,
    // and the rest starts after the first "]". So "x[a]b]c" gives "a" and "b]c", while "]a[b" has
    // no name but still the rest "a[b".
    const Case cases[] = {
        {"[Юг]mail@host", "Юг", "mail@host"},
        {"[]addr", "", "addr"},
        {"plain", "", "lain"},
        {"x[a]b]c", "a", "b]c"},
        {"]a[b", "", "a[b"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MonitorNameOf(QString::fromUtf8(c.entry)), QString::fromUtf8(c.name)) << c.entry;
        EXPECT_EQ(AfterBracket(QString::fromUtf8(c.entry)), QString::fromUtf8(c.after)) << c.entry;
    }
    // PIN codes are stored reversed, so this helper is what lets a typed 1234 match a stored 4321
    // in the monitor test below.
    EXPECT_EQ(ReverseText(QString::fromUtf8("пин123")), QString::fromUtf8("321нип"));
    EXPECT_EQ(ReverseText(QString()), QString());
}

// ---- The mail program ----

class FakePrompts : public InternetPrompts {
public:
    // One-way messages and questions are recorded apart, so a test can tell being told from being
    // asked. The answers are plain fields that a test sets before the call.
    QStringList informed;
    QStringList asked;
    bool okCancel = true;
    bool yesNo = true;
    // Left unset, AskText returns no value at all, which is a different answer from an empty
    // string.
    std::optional<QString> text;
    void Inform(const QString& t) override { informed << t; }
    bool OkCancel(const QString&, const QString& t) override
    {
        asked << t;
        return okCancel;
    }
    bool YesNo(const QString& t) override
    {
        asked << t;
        return yesNo;
    }
    std::optional<QString> AskText(const QString&, const QString& t) override
    {
        asked << t;
        return text;
    }
};

class MailTest : public RuleTest {
protected:
    void SetUp() override
    {
        RuleTest::SetUp();
        form = std::make_unique<TFSetInternet>();
        // The form gets a plain pointer, so prompts has to outlive it. Here prompts is declared
        // before the form, and TearDown drops the form explicitly.
        form->SetPrompts(&prompts);
        // The program is looked for under the temporary home. Unless a test puts a script there,
        // StartMail has nothing to run.
        form->ProgramDir = home.path() + "/bin";
        form->Hooks.ShowStatus = [this](const QString& s) { statuses << s; };
        // Records each link as "file|entry" and returns true, which tells the form that the
        // controller was opened.
        form->Hooks.OpenController = [this](const QString& file, const QString& entry) {
            linked << file + "|" + entry;
            return true;
        };
    }
    void TearDown() override
    {
        // The form goes first because its destructor can still write the monitor list, and that
        // should happen while the base fixture's surroundings stand.
        form.reset();
        RuleTest::TearDown();
    }
    // A live mail-program window that counts the messages it gets.
    std::unique_ptr<WindowPresence> MailWindow()
    {
        auto w = std::make_unique<WindowPresence>(QString::fromLatin1(kMailWindowClass));
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(w->Claim()) << w->ErrorText().toStdString();
        // The lambda holds the fixture pointer, so the window must not outlive the fixture. The
        // caller also has to keep the returned pointer, since destroying the window ends the
        // counting.
        QObject::connect(w.get(), &WindowPresence::MessageReceived,
                         [this](WindowMessage m) { messages.push_back(m); });
        return w;
    }
    int Count(WindowMessage m) const { return int(std::count(messages.begin(), messages.end(), m)); }

    FakePrompts prompts;
    std::unique_ptr<TFSetInternet> form;
    QStringList statuses;
    QStringList linked;
    std::vector<WindowMessage> messages;
};

TEST_F(MailTest, StartFindsTheRunningProgramAndPreparesTheFolder)
{
    auto window = MailWindow();
    WriteFile(ExeDir() + "MonStart.oml", "Autor=old\r\nCmd=Start\r\n");
    ASSERT_TRUE(QDir().mkpath(ExchangeFolder()));
    WriteFile(ExchangeFolder() + "MonStart.oml", "Autor=earlier\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(ExchangeFolder() + "MonStart.oml").constData(), 0644), 0);
    // Pairs of view name and data folder. The published list keeps only local controllers:
    // "[Юг]Котельная" drops out for its monitor prefix and "Arch" for its foreign folder. "Теплица
    // 1" with no folder and "Local" with the main data folder stay.
    form->Hooks.OpenViews = [] {
        return std::vector<std::pair<QString, QString>>{
            {U("Теплица 1"), ""}, {U("[Юг]Котельная"), ""}, {"Arch", "/elsewhere/"},
            {"Local", DataFolderPath()}};
    };
    form->StartMail(true);
    // 1 means a program that was already running was found by its window. 2, seen in the next
    // test, means the form started it itself.
    EXPECT_EQ(MailHandle(), 1);
    EXPECT_EQ(statuses, QStringList({U("Internet обмен включен")}));
    EXPECT_EQ(form->eMonName->text(), U("Мон"));
    EXPECT_EQ(ReadFile(ExchangeFolder() + "MonStart.oml"), U("Autor=Мон\r\nCmd=Start\r\n"));
    // The start file holds the mail account's secrets: its copy is the
    // owner's only, also when an earlier copy was not.
    EXPECT_EQ(testsupport::FileMode(ExchangeFolder() + "MonStart.oml"), 0600u);
    EXPECT_EQ(ReadFile(DataFolderPath() + "CtrList.txt"), U("Теплица 1\r\nLocal\r\n"));
    // Window messages arrive some time after the call that posts them, so the test waits for the
    // count instead of reading it at once.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Count(WindowMessage::Message306) == 1; }));

    form->StopMail();
    EXPECT_EQ(MailHandle(), 0);
    // Stopping closes the program even though this form only found it and did not start it.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Count(WindowMessage::Close) == 1; }));
}

TEST_F(MailTest, StartRunsTheProgramWithTheFolderAndMonitorName)
{
    const QString script = home.path() + "/bin/Postvane";
    // The script prints each argument on its own line to a temporary name and then renames it.
    // Waiting for args.txt to exist therefore cannot catch a half-written file.
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$VIZIRAD_HOME/args.tmp\"\n"
                      "mv \"$VIZIRAD_HOME/args.tmp\" \"$VIZIRAD_HOME/args.txt\"\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    form->StartMail(true);
    EXPECT_EQ(MailHandle(), 2);
    EXPECT_EQ(statuses, QStringList({U("Internet обмен включен")}));
    EXPECT_TRUE(QFileInfo(ExchangeFolder()).isDir());
    const QString args = home.path() + "/args.txt";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QFile::exists(args); }));
    QFile argsFile(args);
    ASSERT_TRUE(argsFile.open(QIODevice::ReadOnly));
    // Arguments travel as they are, without a shell or quotes.
    EXPECT_EQ(QString::fromUtf8(argsFile.readAll()), DataFolderPathNoSlash() + "\n" + U("Мон") + "\n");
    form->StopMail();
    EXPECT_EQ(MailHandle(), 0);
}

TEST_F(MailTest, StartWithoutTheProgram)
{
    // With neither a window nor a script in place, the handle stays 0, the status says the
    // exchange is off, and not even the exchange folder is created.
    form->StartMail(true);
    EXPECT_EQ(MailHandle(), 0);
    EXPECT_EQ(statuses, QStringList({U("Internet обмен выключен")}));
    EXPECT_FALSE(QFile::exists(ExchangeFolder()));
    EXPECT_FALSE(WakeMail());
}

TEST_F(MailTest, ExchangeAsksAndTells)
{
    RuleView view;
    TBlock& block = *view.Blocks[0];
    // The switch is off.
    EXPECT_FALSE(form->Exchange(&block, 1, kNow));
    EXPECT_EQ(prompts.informed,
              QStringList({U("Не разрешен Internet. Проверьте <Меню/Сервис/Обмен в Internet>")}));
    // With the switch on, the next gate is the mail program, which is not running in this test.
    // okCancel answers whether to go on regardless, yesNo the question that follows.
    Ctx().Switches.mnInternet = true;
    // No mail program: Cancel ends it.
    prompts.okCancel = false;
    EXPECT_FALSE(form->Exchange(&block, 1, kNow));
    // OK goes on, but nothing is requested without the program.
    prompts.okCancel = true;
    prompts.yesNo = false;
    EXPECT_FALSE(form->Exchange(&block, 1, kNow));
    // Nothing sent without the program: the caller archives nothing as sent,
    // and the view's journal line says so.
    prompts.yesNo = true;
    EXPECT_FALSE(form->Exchange(&block, 2, kNow));
    EXPECT_FALSE(QFile::exists(ExchangeFolder()));
    ASSERT_FALSE(services.events.empty());
    EXPECT_TRUE(services.events.back().text.endsWith(U("обмен в Internet не состоялся")));
    EXPECT_EQ(form->Memo1->toPlainText(),
              U("Не запущена программа <Postvane> для обмена в Internet\nПроверьте Меню/Сервис/Обмен в Internet"));
    // Without a block the form shows.
    EXPECT_FALSE(form->Exchange(nullptr, 0, kNow));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MailTest, RequestOfABlockArchive)
{
    auto window = MailWindow();
    // Setting the handle stands in for StartMail, so requests are allowed, while the claimed
    // window above receives the wake messages.
    MailHandle() = 2;
    RuleView view;
    view.CtrName = U("[Юг]Котельная");
    // For a remote controller DataDir holds the monitor entry in place of a folder, and the entry
    // goes whole into NameAddrTo.
    view.DataDir = U("[Юг]mail@host");
    TBlock& block = *view.Blocks[0];
    // The expected name comes from the same function the form's files follow, so the test does not
    // depend on how an archive file is named.
    const QString f = ExtractFileName(ArchiveFileName(block, kNow));
    ASSERT_FALSE(f.isEmpty());
    struct Case {
        bool valid;
        QStringList lines;
    };
    block.DataTime = kNow;
    const Case cases[] = {
        {true, {U("NameAddrTo=[Юг]mail@host"), "GetFileFrom=" + AfterBracket(f), "GetFileTo=" + f,
                "StartDate=" + FloatToStr(kNow), "Cmd=AppendToBlock"}},
        {false, {U("NameAddrTo=[Юг]mail@host"), "GetFileFrom=" + AfterBracket(f), "GetFileTo=" + f,
                 "Cmd=GetFile"}},
    };
    for (const Case& c : cases) {
        block.SetValid(c.valid);
        block.ArchiveRecCount = c.valid ? 1 : 0;
        block.ArchiveRecNo = block.ArchiveRecCount;
        EXPECT_TRUE(form->RequestBlock(block, kNow));
        TFCDP list;
        // Both passes use the same file name. The exact comparison in the second pass shows that
        // the first request is replaced and no StartDate line is left over.
        ASSERT_TRUE(list.LoadFromFile(view.DataFolder() + "fml/" + f + ".oml"));
        EXPECT_EQ(list.Lines, c.lines) << c.valid;
    }
    EXPECT_TRUE(services.events.back().text.endsWith(U(" послан запрос [Юг]mail@host")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Count(WindowMessage::Message306) == 2; }));
}

TEST_F(MailTest, SendOfABlock)
{
    MailHandle() = 2;
    RuleView view;
    view.CtrName = U("[Юг]Котельная");
    view.DataDir = U("[Юг]mail@host");
    TBlock& block = *view.Blocks[0];
    // A marker byte, so the check below proves that the block's image was written and not merely a
    // file of the right size.
    block.Image()[0] = 0x42;
    EXPECT_FALSE(form->SendBlock(block));
    EXPECT_FALSE(QFile::exists(ExchangeFolder())) << "no exchange folder, no send";
    QDir().mkpath(ExchangeFolder());
    EXPECT_TRUE(form->SendBlock(block));
    const QString n = U("[Юг]Котельная.B0");
    QFile data(ExchangeFolder() + n);
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    const QByteArray bytes = data.readAll();
    ASSERT_EQ(bytes.size(), block.DataSize);
    EXPECT_EQ(bytes[0], 0x42);
    // The source keeps the local name with its prefix, and the target under Change drops it:
    // "[Юг]Котельная.B0" becomes "Котельная.B0". Paths inside commands use backslashes, although
    // the files here are opened with forward slashes.
    EXPECT_EQ(ReadFile(ExchangeFolder() + n + ".oml"),
              U("NameAddrTo=[Юг]mail@host\r\nSetFileFrom=fml\\[Юг]Котельная.B0\r\n"
                "SetFileTo=Change\\Котельная.B0\r\nCmd=SetFile\r\n"));
    EXPECT_TRUE(services.events.back().text.endsWith(U(" отправлен [Юг]mail@host")));

    // A command file that cannot be written takes its data file with it.
    view.CtrName = U("[Юг]Насосная");
    const QString m = U("[Юг]Насосная.B0");
    // A folder that already bears the command file's name makes opening that file for writing
    // fail, whatever the user's rights.
    ASSERT_TRUE(QDir().mkpath(ExchangeFolder() + m + ".oml"));
    EXPECT_FALSE(form->SendBlock(block));
    EXPECT_FALSE(QFile::exists(ExchangeFolder() + m)) << "no data file without its command";
    EXPECT_TRUE(QFile::exists(ExchangeFolder() + n)) << "the earlier send is untouched";

    // A controller name that is no plain file name sends nothing.
    view.CtrName = "../x";
    EXPECT_FALSE(form->SendBlock(block));
    // One level above the exchange folder is where "../x" would have put the data file.
    EXPECT_FALSE(QFile::exists(DataFolderPath() + "x.B0"));
}

// ---- Remote monitors ----

TEST_F(MailTest, MonitorListArrivesAndPinOpensTheControllers)
{
    MailHandle() = 2;
    form->eMonName->setText(U("Мон"));
    // The click writes the request, starts the timer that looks for the reply and turns the close
    // button into a stop button.
    form->bbReadMailMonClick();
    EXPECT_EQ(ReadFile(ExchangeFolder() + "MonList.oml"),
              U("Autor=Мон\r\nGetFileFrom=MonList.txt\r\nGetFileTo=fml\\MonList.txt\r\nCmd=GetFile\r\n"));
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->bbClose->text(), U("Остановить"));

    WriteFile(ExchangeFolder() + "MonList.txt", ToCp1251(U("[Юг]south@host\r\n[Север]north@host\r\n")));
    // Holds the PIN in reversed form: 4321 here answers to the typed 1234 below.
    WriteFile(ExchangeFolder() + "MonList.fps", "4321\r\n");
    // Calling the handler directly runs one tick without waiting for the interval. The tick fills
    // the combo box and deletes the list file, so a later tick does not take it in again.
    form->Timer1Timer();
    EXPECT_EQ(form->cbMonName->count(), 2);
    EXPECT_EQ(form->cbMonName->currentText(), U("[Юг]south@host"));
    EXPECT_FALSE(QFile::exists(ExchangeFolder() + "MonList.txt"));
    EXPECT_TRUE(form->Memo1->toPlainText().contains(U("Зарегистрированных контроллеров 2")));
    EXPECT_TRUE(form->Timer1->isActive()) << "the monitor's controller list has not come";

    prompts.text = "9999";
    form->bbReadAllCtrClick();
    EXPECT_EQ(prompts.informed, QStringList({U("Пин код не совпадает")}));
    prompts.text = "1234";
    form->bbReadAllCtrClick();
    // The selected entry is part of the file name, so controller lists asked from different
    // monitors do not overwrite each other.
    const QString request = ExchangeFolder() + U("[Юг]south@hostCtrList.oml");
    EXPECT_EQ(ReadFile(request), U("Autor=Мон\r\nNameAddrTo=[Юг]south@host\r\nGetFileFrom=CtrList.txt\r\n"
                                   "GetFileTo=fml\\[Юг]south@hostCtrList.txt\r\nCmd=GetFile\r\n"));

    WriteFile(ExchangeFolder() + U("[Юг]south@hostCtrList.txt"), ToCp1251(U("Котельная\r\nТеплица\r\n")));
    // This reply is the last one awaited, so the tick stops the timer and gives the button its
    // first caption back.
    form->Timer1Timer();
    EXPECT_EQ(form->cbCtrName->count(), 2);
    EXPECT_EQ(form->cbCtrName->currentText(), U("Котельная"));
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->bbClose->text(), U("Проверить"));
}

TEST_F(MailTest, LinksWaitForTheirFilesAndArriveTogether)
{
    MailHandle() = 2;
    form->cbMonName->addItems({"plain-entry", U("[Юг]south@host")});
    form->cbCtrName->addItems({"A", "B"});

    // An entry without brackets names the file "[]" + controller.
    form->cbMonName->setCurrentIndex(0);
    form->cbCtrName->setCurrentIndex(0);
    form->bbCreateCtrClick();
    // The bracketed name is empty for "plain-entry", hence "[]A.ctr", while NameAddrTo keeps the
    // entry unchanged. GetFileTo has no fml prefix, because controller files arrive in the data
    // folder itself.
    EXPECT_EQ(ReadFile(ExchangeFolder() + "[]A.ctr.oml"),
              "NameAddrTo=plain-entry\r\nGetFileFrom=A.ctr\r\nGetFileTo=[]A.ctr\r\nCmd=GetFile\r\n");
    form->cbMonName->setCurrentIndex(1);
    form->cbCtrName->setCurrentIndex(1);
    form->bbCreateCtrClick();
    EXPECT_EQ(form->PendingLinks.size(), 2);
    EXPECT_TRUE(linked.isEmpty());

    form->Timer1Timer();
    EXPECT_EQ(form->PendingLinks.size(), 2) << "nothing has arrived";
    WriteFile(DataFolderPath() + "[]A.ctr", "x");
    WriteFile(DataFolderPath() + U("[Юг]B.ctr"), "x");
    // One tick links every file that has come, in the order of the requests, and removes each from
    // the pending list.
    form->Timer1Timer();
    EXPECT_TRUE(form->PendingLinks.isEmpty());
    EXPECT_EQ(linked, QStringList({DataFolderPath() + "[]A.ctr|plain-entry",
                                   DataFolderPath() + U("[Юг]B.ctr|[Юг]south@host")}));

    // A file already there is linked at once.
    form->bbCreateCtrClick();
    EXPECT_EQ(linked.size(), 3);
    EXPECT_TRUE(form->Memo1->toPlainText().contains(U(" Присоединен контроллер ")));
}

TEST_F(MailTest, NamesFromOutsideStayInTheExchangeFolder)
{
    MailHandle() = 2;
    // Entry and controller names both become parts of file names, so ones that contain "../" must
    // neither queue a link nor produce a request file.
    form->cbMonName->addItem("[x]../../evil");
    form->cbCtrName->addItem("../../evil");
    form->bbCreateCtrClick();
    EXPECT_TRUE(form->PendingLinks.isEmpty());
    prompts.text = "";
    form->PinList = {""};
    form->bbReadAllCtrClick();
    EXPECT_FALSE(QFile::exists(ExchangeFolder() + "[x]../../evilCtrList.oml"));
    EXPECT_FALSE(QFile::exists(home.path() + "/evilCtrList.oml"));
}

TEST_F(MailTest, MonitorListIsKeptOnlyWhileTheProgramRuns)
{
    form->cbMonName->addItems({"[A]a", "[B]b"});
    // Destroying the form is what saves the monitor list, and only while MailHandle is not 0. Here
    // it is 0, so no file appears. The same steps with 2 write both entries.
    form.reset();
    EXPECT_FALSE(QFile::exists(TFSetInternet::MonitorListFile()));
    MailHandle() = 2;
    form = std::make_unique<TFSetInternet>();
    form->cbMonName->addItems({"[A]a", "[B]b"});
    form.reset();
    EXPECT_EQ(ReadFile(TFSetInternet::MonitorListFile()), "[A]a\r\n[B]b\r\n");
    // The constructor reads the saved list back, so the entries are there before any click.
    form = std::make_unique<TFSetInternet>();
    EXPECT_EQ(form->cbMonName->count(), 2);
    EXPECT_EQ(form->cbMonName->currentText(), "[B]b") << "the last entry is selected";
}

TEST_F(MailTest, CloseRunsALastTickAndStops)
{
    MailHandle() = 2;
    form->bbReadMailMonClick();
    ASSERT_TRUE(form->Timer1->isActive());
    // The reply is in place but no tick has seen it yet. Stopping runs one more tick first, so the
    // entry still reaches the combo box, and it does so without a PIN file.
    WriteFile(ExchangeFolder() + "MonList.txt", "[A]a\r\n");
    form->bbCloseClick();
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->cbMonName->count(), 1);
    // The stop message has to be the last text, after whatever the final tick wrote.
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith(U(" Остановлено пользователем")));
}

} // namespace
} // namespace vz::ruletest
