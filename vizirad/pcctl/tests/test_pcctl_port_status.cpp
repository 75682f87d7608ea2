/*
 * Checks the port status window through its cell texts, row colours and visibility. Data reaches
 * the grid in two steps: a line's cycle records its results in the global status, and a refresh or
 * timer tick then shows them, so a test runs the cycle first and the tick second. The tests call
 * the timer handler directly instead of waiting for its interval. In the other direction, a COM
 * number entered in the grid goes into the status and on into the settings file.
 */
#include "vizirad/pcctl/pcctl_port_status.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "vizirad/core/port_registry.h"
#include "vizirad/pcctl/pcctl_port_link.h"
#include "tools/modsim/module_sim.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace vz::pcctl {
namespace {

class OneOutput : public PortRows {
public:
    int code = BindingCode(0, 2, 1);
    double state = 1;
    int EntryCount() override { return 1; }
    Kind EntryKind(int) override { return Kind::Outputs; }
    int RowCount(int) override { return 1; }
    int ColCount(int) override { return 11; }
    double Cell(int, int col, int) override { return col == 1 ? code : col == 2 ? state : 0; }
    void SetCell(int, int col, int, const QString& text) override
    {
        // The state has to be kept, because the line reads its own marks in it again on the next
        // cycle. Writes to other columns are dropped.
        if (col == 2)
            state = text.toDouble();
    }
};

class PcctlPortStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldHome = qgetenv("VIZIRAD_HOME");
        // Set before the form is created, so that a settings file written through the window lands
        // in the temporary directory.
        qputenv("VIZIRAD_HOME", dir.path().toUtf8());
        ResetPortStatus();
        window = CreatePortStatusForm();
        ASSERT_NE(window, nullptr);
        // The same window comes back for each test and may have been left showing, so it is hidden
        // to give them the same start.
        window->hide();
    }
    void TearDown() override
    {
        window->hide();
        ResetPortStatus();
        qputenv("VIZIRAD_HOME", oldHome);
    }
    QString Cell(int row, int col) const
    {
        const QTableWidgetItem* i = window->PortsGrid->item(row, col);
        return i ? i->text() : QString();
    }
    // Unlike Cell(), this needs an item in column 0, so the tests check the row count first.
    QRgb Colour(int row) const { return window->PortsGrid->item(row, 0)->background().color().rgb(); }

    QTemporaryDir dir;
    QByteArray oldHome;
    // Not deleted by the fixture, since the next test is given the same window.
    TFPortStatus* window = nullptr;
};

TEST_F(PcctlPortStatus, OneWindowPublishedToTheCore)
{
    EXPECT_EQ(CreatePortStatusForm(), window);
    EXPECT_EQ(FPortStatus(), window);
    EXPECT_EQ(PortStatusWindow(), window);
    EXPECT_EQ(window->PortsGrid->columnCount(), 9);
    EXPECT_EQ(window->PortsGrid->horizontalHeaderItem(0)->text(), QStringLiteral("Линия RS485"));
    EXPECT_EQ(window->TimerView->interval(), 5000);
}

TEST_F(PcctlPortStatus, HeadingsAreWholeAndEveryColumnFits)
{
    window->Refresh();
    const QHeaderView* header = window->PortsGrid->horizontalHeader();
    int columns = 0;
    for (int c = 0; c < window->PortsGrid->columnCount(); ++c) {
        SCOPED_TRACE(window->PortsGrid->horizontalHeaderItem(c)->text().toStdString());
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c));
        columns += header->sectionSize(c);
    }
    // Shown at its first size, the grid has room for every column.
    window->show();
    // The grid gets its real width when the show events are handled; a viewport width read before
    // that could be out of date.
    QCoreApplication::processEvents();
    EXPECT_GE(window->PortsGrid->viewport()->width(), columns);
}

TEST_F(PcctlPortStatus, IdleLinesAreYellowAndDoNotShow)
{
    // With no failing line, a tick must leave the hidden window hidden.
    window->TimerViewTimer();
    EXPECT_FALSE(window->isVisible());
    window->Refresh();
    // One row per line and nothing between them, since no module has been called since the reset.
    ASSERT_EQ(window->PortsGrid->rowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(Cell(r, 0), QString::number(r));
        EXPECT_EQ(Cell(r, 1), QStringLiteral("0"));
        EXPECT_EQ(Colour(r), QColor(0xFF, 0xFF, 0xD0).rgb());
    }
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Обмен RS485 на ")));
}

TEST_F(PcctlPortStatus, ModuleRowsAndFailingLine)
{
    modsim::ModuleSim sim;
    ASSERT_TRUE(sim.Ok());
    sim.Add(kOutputBase + 2, modsim::SimModule{"DO8", "1.4", {}, modsim::SimFault::None, {}, {}, {}});
    OneOutput rows;
    PortLines()[0].ComNumber = 5;
    PortLine line(0, rows, {}, [&](int) { return QString::fromStdString(sim.Device()); });
    line.RunCycle();
    window->Refresh();
    ASSERT_EQ(window->PortsGrid->rowCount(), 5);
    EXPECT_EQ(Cell(0, 2), QStringLiteral("Ok"));
    EXPECT_EQ(Colour(0), QColor(0xDF, 0xFF, 0xD0).rgb());
    EXPECT_EQ(Cell(1, 0), QString());
    EXPECT_EQ(Cell(1, 3), QStringLiteral("0.2"));
    EXPECT_EQ(Cell(1, 4), QStringLiteral("Out"));
    EXPECT_EQ(Cell(1, 6), QStringLiteral("Ok"));
    EXPECT_EQ(Cell(1, 7), QStringLiteral("2")); // outputs and identity
    EXPECT_EQ(Cell(1, 8), QStringLiteral("0"));
    EXPECT_EQ(Colour(1), QColor(0xDF, 0xFF, 0xD0).rgb());
    EXPECT_EQ(Cell(2, 0), QStringLiteral("1"));

    // The module goes silent: pink row, and the window shows itself.
    sim.Remove(kOutputBase + 2);
    // The cycle records the failure and the tick shows it, so this order matters.
    line.RunCycle();
    window->TimerViewTimer();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Cell(1, 6), QStringLiteral("Нет ответа"));
    EXPECT_EQ(Colour(1), QColor(0xFF, 0xD0, 0xE0).rgb());

    // The module answers again: the window stays, with the line whole, until
    // the operator closes it; the next fault shows it again.
    sim.Add(kOutputBase + 2, modsim::SimModule{"DO8", "1.4", {}, modsim::SimFault::None, {}, {}, {}});
    line.RunCycle();
    ASSERT_EQ(LineErrorMask() & 1, 0);
    for (int tick = 0; tick < 3; ++tick) {
        window->TimerViewTimer();
        EXPECT_TRUE(window->isVisible()) << "tick " << tick;
    }
    EXPECT_EQ(Cell(1, 6), QStringLiteral("Ok"));
    // After a close the tick finds no failing line and leaves the window shut. It takes the failed
    // cycle further down to bring it back.
    window->close();
    window->TimerViewTimer();
    EXPECT_FALSE(window->isVisible()) << "closed while every line is whole";
    sim.Remove(kOutputBase + 2);
    line.RunCycle();
    window->TimerViewTimer();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PcctlPortStatus, TypedComNumberIsSaved)
{
    window->Refresh();
    window->PortsGrid->item(1, 1)->setText(QStringLiteral("7"));
    EXPECT_EQ(PortLines()[1].ComNumber, 7);
    IniFile ini(ExeDir() + QStringLiteral("Ports857.ini"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Ports"), QStringLiteral("Line485.1-COM"), -1), 7);

    window->PortsGrid->item(2, 1)->setText(QStringLiteral("abc")); // ignored
    EXPECT_EQ(PortLines()[2].ComNumber, 0);
}

} // namespace
} // namespace vz::pcctl
