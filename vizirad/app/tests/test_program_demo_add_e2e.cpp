// A newcomer adds a controller of the demonstration through "Новый
// контроллер": "Соединить" on its address finds its model as with a real
// controller, and the controller added is polled again after the next start
// of the demonstration, also when its port was taken meanwhile.
#include "platform/ini/ini_file.h"
#include "vizirad/app/demo_site.h"
#include "vizirad/app/tests/new_controller_operator.h"
#include "vizirad/app/tests/program_harness.h"
#include "vizirad/core/factory.h"
#include "vizirad/main/main_window.h"

#include <QTcpServer>

namespace vz {
namespace {

class DemoAdd : public testsupport::ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        oldCurrent_ = QDir::currentPath();
        QDir::setCurrent(home.path());
    }
    void TearDown() override
    {
        ProgramRun::TearDown();
        QDir::setCurrent(oldCurrent_);
    }

    // The site of a start of the demonstration, served by `simulator`, and
    // the program on it.
    std::unique_ptr<DemoSite> StartDemo(ctlsim::Simulator& simulator)
    {
        auto site = std::make_unique<DemoSite>(simulator);
        QString why;
        EXPECT_TRUE(site->Build(&why)) << why.toStdString();
        EXPECT_TRUE(site->List(home.filePath("Vizirad.ini"), &why)) << why.toStdString();
        MakeProgram();
        program->Start(0, {});
        Main().show();
        return site;
    }

    // The site's controller of family `name`.
    static int SiteIndex(const DemoSite& site, const char* name)
    {
        for (int i = 0; i < site.Count(); ++i)
            if (site.File(i).startsWith(QLatin1String(name)))
                return i;
        return -1;
    }

    TFPicCtr* ViewNamed(const QString& name)
    {
        for (int i = 0; i < Main().ViewCount(); ++i)
            if (TFPicCtr* v = View(i); v && v->CtrName == name)
                return v;
        return nullptr;
    }

    // The view polls its controller: its state, set aside as not read,
    // arrives again (what a start shows from the archives first does not
    // count).
    static bool Polled(TFPicCtr& view)
    {
        if (!view.Blocks[0])
            return false;
        view.Blocks[0]->SetValid(false);
        return testsupport::WaitLong([&] { return view.Blocks[0]->IsValid() && view.LinkFailures == 0; });
    }

    QString oldCurrent_;
};

TEST_F(DemoAdd, SoedinitFindsTheModelOfEveryControllerTheDemonstrationServes)
{
    std::unique_ptr<DemoSite> site = StartDemo(sim);
    ASSERT_EQ(Main().ViewCount(), site->Count());
    for (int i = 0; i < site->Count(); ++i) {
        const TFPicCtr* own = ViewNamed(QFileInfo(site->File(i)).completeBaseName());
        ASSERT_TRUE(own) << site->File(i).toStdString();
        SCOPED_TRACE(site->File(i).toStdString());
        testsupport::NewControllerOperator answered(i, site->Address(i));
        answered.create = false;
        Main().NewControllerDialog();
        EXPECT_TRUE(answered.failure.isEmpty()) << answered.failure.toStdString();
        // The identity of the site's view, and its model. A drain's Id1 is
        // the mixer that supplies it, which its view takes from its
        // settings once polled.
        const TControllerId& id = own->Id;
        QStringList expected = {QString::number(id.Id1), QString::number(id.Id2), QString::number(id.Id3),
                                QString::number(id.Model), QString::number(id.Type)};
        if (id.Type == 91 || id.Type == 120)
            expected[0] = answered.identity.value(0);
        EXPECT_EQ(answered.identity, expected);
        const int row = FindModel(id.Type);
        EXPECT_GT(row, 0);
        EXPECT_EQ(answered.proposed, ModelName(row) + QStringLiteral(" %1").arg(i));
        // The view the dialog makes of it is the family's own.
        std::unique_ptr<TFPicCtr> made = CreateView(IdentityFromTexts({expected[0], expected[1], expected[2],
                                                                        expected[3], expected[4]}),
                                                    QString(), false);
        ASSERT_TRUE(made);
        EXPECT_EQ(std::string(made->metaObject()->className()), std::string(own->metaObject()->className()));
    }
    program.reset();
}

TEST_F(DemoAdd, AControllerAddedThroughTheDialogIsPolledAfterTheNextStarts)
{
    QString name;
    QString address;
    {
        std::unique_ptr<DemoSite> site = StartDemo(sim);
        const int water = SiteIndex(*site, "water");
        ASSERT_GE(water, 0);
        address = site->Address(water);
        testsupport::NewControllerOperator answered(7, address);
        Main().NewControllerDialog();
        ASSERT_TRUE(answered.created) << answered.failure.toStdString();
        ASSERT_EQ(Main().ViewCount(), site->Count() + 1);
        name = answered.proposed;
        TFPicCtr* added = ViewNamed(name);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->IPAddress, address);
        ASSERT_TRUE(Polled(*added));
        program.reset();
        sim.stop();
    }

    // The next start: the controller added reaches the same controller of
    // the site, on the port it had.
    ResetContext();
    {
        ctlsim::Simulator again;
        std::unique_ptr<DemoSite> site = StartDemo(again);
        EXPECT_EQ(site->Address(SiteIndex(*site, "water")), address);
        TFPicCtr* added = ViewNamed(name);
        ASSERT_TRUE(added) << "the controller added is not listed";
        EXPECT_EQ(added->IPAddress, address);
        EXPECT_TRUE(Polled(*added)) << "the controller added is not polled after a restart";
        program.reset();
        again.stop();
    }

    // Its port is taken before the start after: the site serves the
    // controller on another, and the entry added follows it there.
    ResetContext();
    QTcpServer squatter;
    const QStringList hostPort = address.split(':');
    ASSERT_TRUE(squatter.listen(QHostAddress(hostPort[0]), quint16(hostPort[1].toUInt())));
    {
        ctlsim::Simulator again;
        std::unique_ptr<DemoSite> site = StartDemo(again);
        const QString moved = site->Address(SiteIndex(*site, "water"));
        EXPECT_NE(moved, address);
        TFPicCtr* added = ViewNamed(name);
        ASSERT_TRUE(added) << "the controller added is not listed";
        EXPECT_EQ(added->IPAddress, moved);
        EXPECT_TRUE(Polled(*added)) << "the controller added does not follow its port";
        program.reset();
        again.stop();
    }
}

} // namespace
} // namespace vz
