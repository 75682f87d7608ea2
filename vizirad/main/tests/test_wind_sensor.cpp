#include "vizirad/main/wind_sensor.h"

#include "platform/serial/pty.h"
#include "testsupport/test_util.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vz {
namespace {

using testsupport::WaitUntil;

struct FrameCase {
    const char* text;
    double direction;
    double speed;
    bool valid;
};

// Starting from direction 100, speed 7 and valid data.
TEST(WindFrame, FramesGiveTheirValues)
{
    const FrameCase cases[] = {
        {"Q,045,002.50,M,00,", 315, 2.5, true},
        {"Q,000,001.00,M,00,", 360, 1, true},
        {"Q,360,001.00,M,00,", 0, 1, true},
        {"Q,,000.02,M,00,", 0, 0.02, true},
        {"Q,045", 100, 7, true},             // no comma after the direction: nothing changes
        {"Q,045,002.50", 315, 7, false},     // speed not ended by a comma
        {"A,045,002.50,M,00,", 100, 7, true}, // not a Q frame: nothing changes
        {"", 100, 7, true},
        {"Q,4x5,002.50,M,", 100, 7, false},  // unreadable direction
        {"Q,045,2.x,M,", 315, 7, false},     // unreadable speed
        {"Q,400,003.00,M,", 0, 3, true},     // 360 and above give 0
    };
    for (const FrameCase& c : cases) {
        WindValues v{7, 100, true};
        ParseWindFrame(QString::fromLatin1(c.text), v);
        EXPECT_DOUBLE_EQ(v.direction, c.direction) << c.text;
        EXPECT_DOUBLE_EQ(v.speed, c.speed) << c.text;
        EXPECT_EQ(v.valid, c.valid) << c.text;
    }
}

// A pseudo-terminal stands for the sensor's line.
class WindLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetMessageTable();
        Ctx().ViziradState = kStateRunning;
        pty_ = OpenRawPtyMaster();
        ASSERT_GE(pty_.fd, 0);
        thread_.OpenDelayMs = 0;
    }
    void TearDown() override
    {
        thread_.ClosePort();
        if (pty_.fd >= 0)
            ::close(pty_.fd);
    }
    void Send(const QByteArray& bytes)
    {
        ASSERT_EQ(::write(pty_.fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    static QByteArray Frame(const char* text)
    {
        return QByteArray("\x02") + text + "\x03" + "2A\r\n";
    }
    QString Slave() const { return QString::fromStdString(pty_.slavePath); }

    PtyMaster pty_;
    TWindPortThread thread_;
};

TEST_F(WindLine, ReadsFramesFromThePort)
{
    EXPECT_FALSE(thread_.Running());
    EXPECT_EQ(thread_.StatusText(), QStringLiteral("Остановлен опрос датчика ветра"));
    ASSERT_TRUE(thread_.OpenPort(Slave()));
    EXPECT_TRUE(thread_.Running());
    EXPECT_FALSE(thread_.DataState()); // nothing received yet

    // Noise before the first STX and a frame split over two writes.
    Send("xx\x03");
    Send(QByteArray("\x02Q,045,0"));
    Send(QByteArray("02.50,M,00,\x03") + "1F\r\n");
    ASSERT_TRUE(WaitUntil([&] { return thread_.DataState(); }));
    EXPECT_DOUBLE_EQ(thread_.WindDirection(), 315);
    EXPECT_DOUBLE_EQ(thread_.WindSpeed(), 2.5);
    EXPECT_EQ(thread_.StatusText(),
              QStringLiteral("Скорость  2,5 м/сек, Направление 315 град"));
    EXPECT_TRUE(thread_.WindLastError().isEmpty());

    // A frame without a speed ending in a comma makes the data invalid.
    Send(Frame("Q,090,001.00"));
    ASSERT_TRUE(WaitUntil([&] { return !thread_.WindDataValid(); }));
    EXPECT_DOUBLE_EQ(thread_.WindDirection(), 270);
    EXPECT_FALSE(thread_.DataState());
    // What follows ETX (the checksum and line end) joins the frame text
    // until the next STX.
    ASSERT_TRUE(WaitUntil([&] { return thread_.Frame().endsWith(QLatin1String("2A\r\n")); }));
    EXPECT_EQ(thread_.StatusText(), QStringLiteral("Неверный формат: Q,090,001.002A\r\n"));

    thread_.ClosePort();
    EXPECT_FALSE(thread_.Running());
    EXPECT_FALSE(thread_.DataState());
    EXPECT_EQ(thread_.StatusText(), QStringLiteral("Остановлен опрос датчика ветра"));
}

TEST_F(WindLine, SilenceMakesTheDataStale)
{
    thread_.EmptyReadLimit = 3;
    ASSERT_TRUE(thread_.OpenPort(Slave()));
    Send(Frame("Q,180,004.00,M,00,"));
    ASSERT_TRUE(WaitUntil([&] { return thread_.DataState(); }));
    // No more bytes: after the limit of empty reads the data count as lost.
    ASSERT_TRUE(WaitUntil([&] { return !thread_.WindDataValid(); }));
    EXPECT_FALSE(thread_.DataState());
    EXPECT_TRUE(thread_.StatusText().startsWith(QStringLiteral("Не поступают данные. ")));
    EXPECT_FALSE(thread_.WindLastError().isEmpty());
    // Bytes coming again bring it back.
    Send(Frame("Q,180,004.00,M,00,"));
    ASSERT_TRUE(WaitUntil([&] { return thread_.DataState(); }));
}

TEST_F(WindLine, ClosingStateEndsTheReader)
{
    ASSERT_TRUE(thread_.OpenPort(Slave()));
    Ctx().ViziradState = kStateClosing;
    ASSERT_TRUE(WaitUntil([&] { return !thread_.Running(); }));
    Ctx().ViziradState = kStateRunning;
}

TEST_F(WindLine, BadPortLeavesTheReaderStopped)
{
    for (const QString& name : {QString(), QStringLiteral("nonsense"),
                                QStringLiteral("/nonexistent/tty")}) {
        EXPECT_FALSE(thread_.OpenPort(name)) << name.toStdString();
        EXPECT_FALSE(thread_.Running());
        EXPECT_FALSE(thread_.DataState());
        EXPECT_EQ(thread_.StatusText(), QStringLiteral("Остановлен опрос датчика ветра"));
    }
    // Opening another port closes the one in use first.
    ASSERT_TRUE(thread_.OpenPort(Slave()));
    EXPECT_FALSE(thread_.OpenPort(QStringLiteral("/nonexistent/tty")));
    EXPECT_FALSE(thread_.Running());
}

TEST_F(WindLine, StatusWindowShowsPortAndWind)
{
    TFWindSonic form(&thread_);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Датчик ветра WindSonic"));
    EXPECT_EQ(form.CBPortName->count(), 16);
    EXPECT_EQ(form.CBPortName->currentText(), QStringLiteral("COM1"));
    form.Start(QStringLiteral("/nonexistent/tty"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("/nonexistent/tty not open!"));
    EXPECT_EQ(form.Panel2->text(), QStringLiteral("Остановлен опрос датчика ветра"));
    EXPECT_EQ(form.Label4->text(), Msg(48));

    form.Start(Slave());
    EXPECT_EQ(form.Label1->text(), Slave() + QStringLiteral(" open"));
    Send(Frame("Q,,000.02,M,00,"));
    ASSERT_TRUE(WaitUntil([&] { return thread_.DataState(); }));
    form.Timer1Timer();
    EXPECT_EQ(form.Label4->text(), QStringLiteral("Нет ветра"));
    EXPECT_FALSE(form.Panel1->text().isEmpty());
}

} // namespace
} // namespace vz
