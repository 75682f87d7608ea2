// The new-controller dialog: converter addresses, the identity read over
// the link against the controller simulator (run as its own process, over
// TCP loopback and pseudo-terminals), the port scan, the dialog's steps and
// the making of the view with and without a per-type template.
#include "vizirad/main/new_controller.h"

#include "vizirad/core/context.h"
#include "vizirad/core/core_services.h"
#include "vizirad/core/factory.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/link.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "platform/paths/paths.h"
#include "platform/text/datetime.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

#include "testsupport/simulator_process.h"
#include "testsupport/test_util.h"

namespace vz {
namespace {

// ---- The simulator as a process ----

using Simulator = testsupport::SimulatorProcess;

// The platform's serial line, opened on the terminal its port name maps to.
class MappedLine : public SerialLine {
public:
    explicit MappedLine(std::map<QString, QString> map) : inner_(MakePlatformSerialLine()), map_(std::move(map)) {}
    bool open(const QString& name, QString* error) override
    {
        // A name missing from the map gets a path under /nonexistent/, so COM5 becomes
        // /nonexistent/COM5. The open then fails with the platform's own error, and a test cannot
        // reach a real port of the machine by accident.
        const auto it = map_.find(name);
        return inner_->open(it != map_.end() ? it->second : QStringLiteral("/nonexistent/") + name, error);
    }
    void close() override { inner_->close(); }
    bool configure(int rate, const SerialTimeouts& t) override { return inner_->configure(rate, t); }
    QString errorText() const override { return inner_->errorText(); }
    bool setParity(LineParity p) override { return inner_->setParity(p); }
    void setRts(bool on) override { inner_->setRts(on); }
    void setDtr(bool on) override { inner_->setDtr(on); }
    void purge() override { inner_->purge(); }
    int write(const uint8_t* d, int n) override { return inner_->write(d, n); }
    int read(uint8_t* d, int n) override { return inner_->read(d, n); }
    void abort() override { inner_->abort(); }

private:
    std::unique_ptr<SerialLine> inner_;
    std::map<QString, QString> map_;
};

class QuietDisplay : public LinkDisplay {
public:
    void ShowLinkError(const QString&, const QString&, const QString&, bool) override {}
    void HideStatus() override {}
    void LogState(TFController&, const QString&, int32_t) override {}
    void Beep() override {}
};

// Runs the event loop until the condition holds, or until the case's limit
// less its margin.
template <class F>
bool WaitFor(F condition)
{
    // The limit is fixed once on entry. The condition is tested before the deadline, so one that
    // already holds succeeds even with no time left.
    QDeadlineTimer deadline(vz::testsupport::CaseLeftMs());
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // The link delivers its results through the event loop; without this call the callbacks
        // would not run and the condition would stay false.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Each test gets an empty temporary home folder, reset global tables, recorded services and a
// fixed clock. The link exists only in tests that call StartLink.
class NewController : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Whether the variable exists is kept apart from its value, because qgetenv returns an
        // empty array both for an unset variable and for one set to nothing.
        hadHome = qEnvironmentVariableIsSet("VIZIRAD_HOME");
        savedHome = qgetenv("VIZIRAD_HOME");
        qputenv("VIZIRAD_HOME", home.path().toUtf8());
        ResetContext();
        ResetMessageTable();
        ResetSharedTables();
        ResetLanguage();
        ResetViewClasses();
        Ctx().ViziradState = kStateRunning;
        Ctx().Switches.mFastCOM = true;
    }
    void TearDown() override
    {
        // The pointer is null in tests that did not call StartLink. A running link is ended here,
        // before the global context is reset and before the display it was given is destroyed.
        if (link)
            link->Stop();
        link.reset();
        ResetLanguage();
        ResetContext();
        if (hadHome)
            qputenv("VIZIRAD_HOME", savedHome);
        else
            qunsetenv("VIZIRAD_HOME");
    }

    bool HaveSimulator() { return Simulator::Built(); }

    // A link whose deliveries come through the event loop; serial port
    // names map to the given terminals.
    void StartLink(std::map<QString, QString> ports = {})
    {
        LinkTimings t;
        t.Serial = SerialTimeouts{60, 5, 120, 5, 100};
        t.Tcp = TcpTimings{3000, 1500};
        t.IdleMs = 5;
        // The factory holds its own copy of the port map, since the parameter is gone once
        // StartLink returns. QueuedInvoker posts deliveries to the application's event loop, which
        // is why the tests wait with WaitFor.
        link = std::make_unique<PortLink>(
            display, std::make_unique<QueuedInvoker>(qApp),
            [ports] { return std::make_unique<MappedLine>(ports); }, t);
        link->Start();
    }

    // A loopback port nobody listens on.
    static QString DeadAddress()
    {
        // Listening on port 0 makes the system pick a free port, and closing the probe frees it
        // again. This holds only while no other process takes the port in between.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("127.0.0.1:%1").arg(port);
    }

    QString Path(const QString& name) const { return home.path() + QLatin1Char('/') + name; }

    static QByteArray Image(std::initializer_list<uint8_t> head)
    {
        // The loop overwrites the leading zeros and does not grow the array, so head may hold at
        // most 64 values.
        QByteArray b(64, '\0');
        int i = 0;
        for (uint8_t v : head)
            b[i++] = char(v);
        return b;
    }

    QTemporaryDir home;
    bool hadHome = false;
    QByteArray savedHome;
    RecordingServices services;
    // Declared after services, so it is built with a live object and destroyed before it. clock
    // and clockInstalled keep the same order for the same reason.
    ScopedServices installed{services};
    FixedClock clock{45000.5};
    ScopedClock clockInstalled{clock};
    QuietDisplay display;
    std::unique_ptr<PortLink> link;
};

TEST_F(NewController, ConverterAddresses)
{
    struct Case {
        const char* given;
        uint8_t net;
        const char* used;
    };
    // An address without a port gets 8000 plus the controller number: 3 gives 8003, 254 gives
    // 8254. A port already present is kept, and an empty address stays empty.
    for (const Case c : {Case{"", 3, ""}, Case{"10.0.0.5", 3, "10.0.0.5:8003"},
                         Case{"10.0.0.5:3434", 3, "10.0.0.5:3434"}, Case{"host", 0, "host:8000"},
                         Case{"10.0.0.5", 254, "10.0.0.5:8254"}})
        EXPECT_EQ(AddressWithConverterPort(c.given, c.net), QString::fromUtf8(c.used)) << c.given;
}

TEST_F(NewController, IdentityFromEditTexts)
{
    // Texts are trimmed and must be numbers that fit a byte; others count as 0. A plain cast would
    // have turned 300 into 44 and -1 into 255.
    EXPECT_EQ(IdentityFromTexts({"8", "x", "300", "-1", " 69 "}),
              (TControllerId{.Id1 = 8, .Id2 = 0, .Id3 = 0, .Model = 0, .Type = 69}));
    EXPECT_EQ(TemplateFileName(69), ExeDir() + "69.ctr");
}

TEST_F(NewController, ReadsTheIdentityOverTcp)
{
    if (!HaveSimulator())
        GTEST_SKIP() << "build the ctlsim target: " << Simulator::Program().toStdString();
    QFile image(Path("id.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    // The identity lies in the first seven bytes, in the order Id1, Id2, Id3, Model, Type, Extra5,
    // Extra6.
    image.write(Image({8, 1, 2, 3, 'E', 9, 9}));
    image.close();
    Simulator sim({"--tcp", "3:0", "--image", "3:1:" + Path("id.bin")});
    const QString address = sim.Tcp(3);
    ASSERT_FALSE(address.isEmpty()) << sim.Errors().toStdString();
    StartLink();

    std::optional<IdentityResult> got;
    IdentityReader reader(*link);
    // Read returns true once the request is taken. The identity comes later through the callback,
    // which writes to got by reference, so got must live until then.
    ASSERT_TRUE(reader.Read(3, QString(), address, [&](const IdentityResult& r) { got = r; }));
    ASSERT_TRUE(WaitFor([&] { return got.has_value(); }));
    EXPECT_TRUE(got->Ok()) << got->LinkText.toStdString();
    EXPECT_EQ(got->Id, (TControllerId{.Id1 = 8, .Id2 = 1, .Id3 = 2, .Model = 3, .Type = 'E', .Extra5 = 9, .Extra6 = 9}));

    // Nobody at the address: a failure with the link's reason.
    got.reset();
    // Without the reset above, WaitFor would return at once with the previous answer. The same
    // reader takes a new read after the first has ended.
    ASSERT_TRUE(reader.Read(3, QString(), DeadAddress(), [&](const IdentityResult& r) { got = r; }));
    ASSERT_TRUE(WaitFor([&] { return got.has_value(); }));
    EXPECT_FALSE(got->Ok());
    EXPECT_FALSE(got->LinkText.isEmpty());
    EXPECT_EQ(got->Id, TControllerId{});
}

// The simulator serves a controller of a family by hand (ctlsim --family
// or --id) so that "Соединить" finds its model.
TEST_F(NewController, ASimulatorServesAFamilyByItsIdentity)
{
    if (!HaveSimulator())
        GTEST_SKIP() << "build the ctlsim target: " << Simulator::Program().toStdString();
    Simulator sim({"--tcp", "7:0", "--family", "7:climat714", "--tcp", "8:0", "--id", "8:5,8,0,8,21"});
    ASSERT_FALSE(sim.Tcp(7).isEmpty()) << sim.Errors().toStdString();
    StartLink();
    IdentityReader reader(*link);
    struct Case {
        int net;
        TControllerId id;
    };
    for (const Case& c : {Case{7, {.Id1 = 0, .Id2 = 0, .Id3 = 0, .Model = 4, .Type = 67}},
                          Case{8, {.Id1 = 5, .Id2 = 8, .Id3 = 0, .Model = 8, .Type = 21}}}) {
        std::optional<IdentityResult> got;
        ASSERT_TRUE(reader.Read(uint8_t(c.net), QString(), sim.Tcp(c.net), [&](const IdentityResult& r) { got = r; }));
        ASSERT_TRUE(WaitFor([&] { return got.has_value(); }));
        ASSERT_TRUE(got->Ok()) << got->LinkText.toStdString();
        // The expected identities name five values only, so the two extra bytes are cleared before
        // the whole structures are compared.
        TControllerId five = got->Id;
        five.Extra5 = five.Extra6 = 0;
        EXPECT_EQ(five, c.id) << c.net;
        EXPECT_GT(FindModel(got->Id.Type), 0);
    }

    // A family it does not know is refused, with the ones it knows.
    QProcess wrong;
    wrong.start(Simulator::Program(), {"--tcp", "7:0", "--family", "7:climat999"});
    // With valid options the simulator keeps serving, so its ending within the limit is already
    // part of the refusal.
    ASSERT_TRUE(wrong.waitForFinished(vz::testsupport::CaseLeftMs()));
    EXPECT_EQ(wrong.exitCode(), 2);
    const QString error = QString::fromUtf8(wrong.readAllStandardError());
    EXPECT_TRUE(error.contains("unknown family: climat999")) << error.toStdString();
    EXPECT_TRUE(error.contains("climat714")) << error.toStdString();
}

TEST_F(NewController, EveryFieldIsLabelled)
{
    TFNewCtr dialog(nullptr);
    std::map<QWidget*, QString> captions;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (l->buddy())
            captions[l->buddy()] = l->text();
    // The identity edits 1..4 have their own caption labels in the column before.
    for (int i = 0; i < 4; ++i)
        captions[dialog.IdEdit[size_t(i)]] = dialog.IdCaption[size_t(i)]->text();
    // operator[] yields an empty string for a field without a label, so a missing caption and a
    // blank one fail alike.
    for (QWidget* field : std::initializer_list<QWidget*>{
             dialog.CBWriterCtr, dialog.IdEdit[0], dialog.IdEdit[1], dialog.IdEdit[2],
             dialog.IdEdit[3], dialog.IdEdit[4], dialog.SECtrNum, dialog.CBPort,
             dialog.eIPAddress, dialog.ECtrName, dialog.ECtrAlias})
        EXPECT_FALSE(captions[field].isEmpty()) << field->objectName().toStdString();

    // The name field shows the longest proposed name whole.
    dialog.Prepare();
    dialog.adjustSize();
    int longest = 0;
    // The widest proposal ends in -190, since 190 is the upper limit the number field takes for a
    // chosen model. Rows start at 1.
    for (int row = 1; row < kControllerModelCount; ++row)
        longest = std::max(longest, dialog.ECtrName->fontMetrics().horizontalAdvance(ModelName(row) + "-190"));
    EXPECT_GE(dialog.ECtrName->width(), longest + 8);
}

TEST_F(NewController, DialogReadsAndProposes)
{
    if (!HaveSimulator())
        GTEST_SKIP() << "build the ctlsim target: " << Simulator::Program().toStdString();
    QFile image(Path("id.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(Image({0, 0, 0, 2, 'G'}));
    image.close();
    Simulator sim({"--tcp", "4:0", "--image", "4:1:" + Path("id.bin")});
    ASSERT_FALSE(sim.Tcp(4).isEmpty()) << sim.Errors().toStdString();
    StartLink();

    TFNewCtr dialog(link.get());
    dialog.Prepare();
    EXPECT_EQ(dialog.windowTitle(), "Новый контроллер");
    EXPECT_EQ(dialog.ECtrName->text(), "Новый");
    EXPECT_EQ(dialog.CBPort->currentText(), "COM1");
    EXPECT_EQ(dialog.SECtrNum->value(), 0);
    // The list starts with model row 1, so it is one shorter than the table. Hence the
    // currentIndex() + 1 wherever the choice is compared with FindModel.
    EXPECT_EQ(dialog.CBWriterCtr->count(), kControllerModelCount - 1);
    EXPECT_FALSE(dialog.BDone->isEnabled());
    EXPECT_EQ(dialog.BDone->text(), "Создать");

    dialog.SECtrNum->setValue(4);
    dialog.eIPAddress->setText(sim.Tcp(4));
    // The click only starts the read. The reply needs the event loop, which has not run yet, so
    // the waiting state can be checked here without a race.
    dialog.BReadClick();
    EXPECT_TRUE(dialog.Reading());
    EXPECT_EQ(dialog.Lsst->text(), "Ожидаем результат");
    EXPECT_EQ(dialog.ECtrName->text(), "Новый");
    ASSERT_TRUE(WaitFor([&] { return !dialog.Reading(); }));
    EXPECT_EQ(dialog.IdEdit[3]->text(), "2");
    EXPECT_EQ(dialog.IdEdit[4]->text(), "71");
    EXPECT_EQ(dialog.CBWriterCtr->currentIndex() + 1, FindModel(71));
    // After a read the proposed name joins model and number with a space; after a choice by hand
    // it uses a hyphen.
    EXPECT_EQ(dialog.ECtrName->text(), ModelName(FindModel(71)) + " 4");
    EXPECT_EQ(dialog.LMes->text(), "Источник данных: " + sim.Tcp(4));
    EXPECT_TRUE(dialog.Lsst->text().isEmpty());

    EXPECT_TRUE(dialog.BDone->isEnabled());

    // A failed read explains what to check, in the dialog as the operator
    // has it on screen, every line whole.
    dialog.show();
    QCoreApplication::processEvents();
    dialog.eIPAddress->setText(DeadAddress());
    dialog.BReadClick();
    ASSERT_TRUE(WaitFor([&] { return !dialog.Reading(); }));
    EXPECT_FALSE(dialog.Lsst->text().isEmpty());
    EXPECT_EQ(dialog.LMes->text(), Msg(121) + Msg(122) + "\n" + Msg(123));
    QCoreApplication::processEvents();
    // The height the text needs depends on the label's width. The event pass just before lets the
    // layout adapt to the longer message.
    EXPECT_GE(dialog.LMes->height(), dialog.LMes->heightForWidth(dialog.LMes->width())) << "the text is cut";
    EXPECT_TRUE(dialog.rect().contains(dialog.LMes->geometry())) << "the text lies outside the dialog";
}

TEST_F(NewController, AddressWithoutPortGetsTheConverterPort)
{
    StartLink();
    TFNewCtr dialog(link.get());
    dialog.Prepare();
    dialog.SECtrNum->setValue(3);
    dialog.eIPAddress->setText("127.0.0.1");
    dialog.BReadClick();
    // The port, 8000 + 3, is written into the field by the click itself, before any reply. With an
    // address in use no serial port stays selected.
    EXPECT_EQ(dialog.eIPAddress->text(), "127.0.0.1:8003");
    EXPECT_EQ(dialog.CBPort->currentIndex(), -1);
    // The outcome does not matter, but the read must be over before the dialog goes out of scope.
    ASSERT_TRUE(WaitFor([&] { return !dialog.Reading(); }));
}

TEST_F(NewController, ScansPortsForControllers)
{
    if (!HaveSimulator())
        GTEST_SKIP() << "build the ctlsim target: " << Simulator::Program().toStdString();
    Simulator first({"--pty", "--net", "2", "--net", "4"});
    Simulator second({"--pty", "--net", "1", "--net", "3", "--form", "old"});
    ASSERT_FALSE(first.Pty().isEmpty()) << first.Errors().toStdString();
    ASSERT_FALSE(second.Pty().isEmpty()) << second.Errors().toStdString();
    StartLink({{"COM1", first.Pty()}, {"COM2", second.Pty()}});

    PortScanner scan(*link, {"COM1", "COM2"}, 5);
    int changes = 0;
    scan.Changed = [&] { ++changes; };
    scan.Start();
    // The scan advances through Step, while replies come in through the event loop. Calling Step
    // inside the condition alternates the two.
    ASSERT_TRUE(WaitFor([&] {
        scan.Step();
        return !scan.Running();
    }));
    // Addresses 0..5 on COM1; on COM2 from 1, where the plain echo of
    // controller 1 ends the port before controller 3 is asked.
    EXPECT_EQ(scan.Text(), "<COM1 Номер 2>  <COM1 Номер 4>  <COM2 Номер 1>  ");
    EXPECT_EQ(scan.Found(), 3);
    // One notice for each number asked, found or not: 0 to 5 on COM1 make six, and COM2 adds one
    // because it ends at number 1.
    EXPECT_EQ(changes, 6 + 1);

    // Ports without controllers.
    PortScanner empty(*link, {"COM5"}, 2);
    // COM5 is not in the map given to StartLink, so it cannot be opened. The scan still runs to
    // its end.
    empty.Start();
    ASSERT_TRUE(WaitFor([&] {
        empty.Step();
        return !empty.Running();
    }));
    EXPECT_EQ(empty.Text(), "Контроллеры не обнаружены");
}

TEST_F(NewController, ModelChoiceAndIdentityEdits)
{
    TFNewCtr dialog(nullptr);
    dialog.Prepare();
    dialog.SECtrNum->setValue(12);
    // Takes the model row counted from 1, not the list index. The type edit, the button and the
    // proposed name follow from this call.
    dialog.CBWriterCtrChange(9);
    EXPECT_EQ(dialog.IdEdit[4]->text(), QString::number(ModelTypeCode(9)));
    EXPECT_EQ(dialog.SECtrNum->maximum(), 190);
    EXPECT_TRUE(dialog.BDone->isEnabled());
    EXPECT_EQ(dialog.ECtrName->text(), ModelName(9) + "-12");

    // It works the other way too: editing the type code selects the model and renews the name.
    dialog.IdEdit[4]->setText("91");
    EXPECT_EQ(dialog.CBWriterCtr->currentIndex() + 1, FindModel(91));
    EXPECT_EQ(dialog.ECtrName->text(), "Измеритель дренажа-12");
    dialog.IdEdit[4]->setText("abc");
    EXPECT_EQ(dialog.CBWriterCtr->currentIndex(), -1);
    EXPECT_FALSE(dialog.BDone->isEnabled());

    // A model whose texts lack the chosen language is refused.
    QFile ini(Path("Vizirad.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Servis]\r\nLanguage=1\r\n");
    ini.close();
    ASSERT_EQ(InitLanguage("Vizirad.ini"), 1);
    // Emptied first so that a refusal can be seen: an accepted model would put its type code here.
    dialog.IdEdit[4]->clear();
    dialog.CBWriterCtrChange(6); // level 0
    EXPECT_EQ(services.warnings, QStringList{"No translation"});
    EXPECT_TRUE(dialog.IdEdit[4]->text().isEmpty());

    // A name that cannot be a file name is refused at OK.
    dialog.ECtrName->setText("../Теплица");
    EXPECT_FALSE(dialog.AcceptInput());
    dialog.ECtrName->setText("Теплица 3");
    EXPECT_TRUE(dialog.AcceptInput());
}

TEST_F(NewController, MakesTheViewFromTheInput)
{
    NewControllerInput in;
    in.IdTexts = {"8", "0", "0", "2", "69"};
    in.NetNumber = 17;
    // The trailing x is dropped, leaving COM12. The alias below is longer than kAliasMax and is
    // cut to it.
    in.PortName = "COM12x";
    in.Name = "Теплица 3";
    in.Alias = QString(100, u'а');
    auto v = MakeNewController(in);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Id, (TControllerId{.Id1 = 8, .Model = 2, .Type = 69}));
    EXPECT_EQ(v->CtrName, "Теплица 3");
    EXPECT_EQ(v->NetNumber, 17);
    EXPECT_EQ(v->PortName, "COM12");
    // The input sets neither a baud rate nor chart lines. These are the defaults, which holds only
    // while type 69 has no template file.
    EXPECT_EQ(v->Baud, 9600);
    EXPECT_EQ(v->Alias.size(), kAliasMax);
    EXPECT_EQ(v->XmlDescription, 0);
    EXPECT_EQ(v->ChartLines[0].Param, 1);

    // The address wins over the serial port: in.PortName is still set, yet the view comes out
    // without one.
    in.IPAddress = "10.0.0.9:3434";
    in.Xml = true;
    v = MakeNewController(in);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->PortName.isEmpty());
    EXPECT_EQ(v->IPAddress, "10.0.0.9:3434");
    EXPECT_EQ(v->XmlDescription, 1);

    // The rest of the input stays valid, so the unknown type code alone leads to a null result.
    in.IdTexts[4] = "5";
    EXPECT_FALSE(MakeNewController(in));
}

TEST_F(NewController, TemplatesGiveSettingsButNotTheAddress)
{
    // A settings template for type 71.
    TFController t;
    // Identity, number and port differ from the input below, so a value taken from the wrong
    // source shows. The file for type 71 does not touch the type 69 test.
    t.Id = {.Id1 = 99, .Type = 71};
    t.PollPeriod = 17;
    t.NetNumber = 99;
    t.PortName = "COM9";
    t.ChartLines[0].Column = 1;
    t.ChartLines[0].Param = 30;
    QFile f(TemplateFileName(71));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(CtrSettingsBytes(t));
    f.close();

    NewControllerInput in;
    in.IdTexts = {"0", "0", "0", "1", "71"};
    in.NetNumber = 5;
    in.PortName = "COM2";
    in.Name = "Теплица 4";
    auto v = MakeNewController(in);
    ASSERT_TRUE(v);
    // The poll period and chart lines come from the template; number and port come from the input,
    // 5 and COM2 instead of 99 and COM9.
    EXPECT_EQ(v->PollPeriod, 17);
    EXPECT_EQ(v->ChartLines[0].Param, 30) << "the template's lines stay";
    EXPECT_EQ(v->Id, (TControllerId{.Model = 1, .Type = 71}));
    EXPECT_EQ(v->NetNumber, 5);
    EXPECT_EQ(v->PortName, "COM2");
    EXPECT_EQ(v->Baud, 9600);
}

} // namespace
} // namespace vz
