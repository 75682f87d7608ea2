/*
 * Reads wind speed and direction from a serial port on a thread of its own and shows them in a
 * small window. OpenPort ends an earlier reader before it starts Run, which takes the port byte by
 * byte; Received gathers the text between STX and ETX and hands it to ParseWindFrame, whose result
 * goes into atomics. The frame and error texts are shared under textLock_ instead. In the window a
 * button opens the port and a timer polls the reader.
 */
#include "vizirad/main/wind_sensor.h"

#include "platform/serial/serial_port.h"
#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/context.h"
#include "vizirad/core/message_table.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cmath>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vz {

namespace {

constexpr char kStx = 2;
constexpr char kEtx = 3;
// Nice steps the reader runs below the program's other threads: it reads
// one byte at a time and must not take time from the windows and the link.
constexpr int kReaderNiceStep = 1;

// The calling thread one priority step lower than it runs now. A thread of
// its own has a nice value of its own on Linux; a refusal leaves it as it is.
void LowerThisThreadsPriority()
{
    const auto tid = static_cast<id_t>(::gettid());
    // getpriority may return -1 as a real nice value, so only errno tells a failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, tid, nice + kReaderNiceStep);
}

// A number written with "." as its decimal point; empty gives 0.
bool ReadNumber(const QString& field, double& value)
{
    if (field.isEmpty()) {
        value = 0;
        return true;
    }
    bool ok = false;
    const double v = field.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

// Of "Q,90,5.5,M" rest is "90,5.5,M": the direction becomes 360 - 90 = 270, tail is "5.5,M" and
// the speed 5.5.
void ParseWindFrame(const QString& frame, WindValues& values)
{
    if (!frame.startsWith(QLatin1Char('Q')))
        return;
    const QString rest = frame.mid(2);
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    if (comma < 0)
        return;
    // From here on an early return leaves the data invalid; after the direction is stored it
    // leaves the new direction beside the old speed.
    values.valid = false;
    // The sensor counts clockwise, the program counter-clockwise from north.
    const QString dirField = rest.left(comma);
    double direction = 0;
    if (!ReadNumber(dirField, direction))
        return;
    // A sent 0 becomes 360 and a sent 360 becomes 0; the empty test keeps a missing direction,
    // also read as 0, from turning into 360.
    values.direction = dirField.isEmpty() ? 0 : direction < 360 ? 360 - direction : 0;
    const QString tail = rest.mid(comma + 1);
    const qsizetype comma2 = tail.indexOf(QLatin1Char(','));
    if (comma2 < 0)
        return;
    double speed = 0;
    if (!ReadNumber(tail.left(comma2), speed))
        return;
    values.speed = speed;
    values.valid = true;
}

// ---- The reader ----

TWindPortThread::TWindPortThread() : port_(std::make_unique<SerialPort>()) {}

TWindPortThread::~TWindPortThread() { ClosePort(); }

void TWindPortThread::StopReader()
{
    // Set before Cancel, so that a read which then fails finds the flag set.
    stop_ = true;
    port_->Cancel();
    // A thread cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    running_ = false;
}

bool TWindPortThread::OpenPort(const QString& portName)
{
    emptyReads_ = EmptyReadLimit + 1;
    // Joins the old reader first: assigning to a joinable thread_ below would terminate the
    // program, and clearing stop_ could let an old Run go on.
    ClosePort();
    if (OpenDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(OpenDelayMs));
    port_->SetBaudRate(9600);
    port_->SetParity(SerialParity::None);
    port_->SetStopBits(SerialStopBits::One);
    // A one-byte read waits at most 30 + 1 * 50 = 80 ms, which paces the count of empty reads.
    CommTimeouts t;
    t.readIntervalMs = 20;
    t.readTotalPerByteMs = 50;
    t.readTotalConstMs = 30;
    t.writeTotalPerByteMs = 20;
    t.writeTotalConstMs = 70;
    port_->SetTimeouts(t);
    if (portName.isEmpty() || !port_->Open(portName)) {
        {
            std::lock_guard lock(textLock_);
            lastError_ = port_->ErrorText();
        }
        port_->Close();
        return false;
    }
    stop_ = false;
    // Set before the thread starts, so a status asked for right after the open does not say that
    // reading has stopped.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TWindPortThread::ClosePort()
{
    StopReader();
    port_->Close();
}

void TWindPortThread::Run()
{
    ::pthread_setname_np(::pthread_self(), kWindReaderName);
    LowerThisThreadsPriority();
    {
        std::lock_guard lock(textLock_);
        frame_.clear();
    }
    emptyReads_ = EmptyReadLimit + 1;
    while (!stop_.load() && Ctx().ViziradState.load() != kStateClosing) {
        char byte = 0;
        if (port_->Read(&byte, 1) == 1) {
            // A byte outside a frame resets the count too, but only a frame that parses sets
            // valid_ again.
            emptyReads_ = 0;
            Received(byte);
            continue;
        }
        // Checked before lastError_ is written, so a read broken off by StopReader is not kept as
        // an error.
        if (stop_.load())
            break;
        {
            std::lock_guard lock(textLock_);
            lastError_ = port_->ErrorText();
        }
        // With the limit 1500 the 1501st empty read in a row clears valid_; the count then stays
        // at 1501 and cannot overflow.
        const int n = emptyReads_.load() + 1;
        if (n > EmptyReadLimit) {
            valid_ = false;
            emptyReads_ = EmptyReadLimit + 1;
        } else {
            emptyReads_ = n;
        }
        if (port_->Error() != SerialError::Timeout && port_->Error() != SerialError::None) {
            // A port that fails at once (device gone) is not polled in a
            // tight loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
    }
    // The closing state ends the loop too; thread_ then still has to be joined by StopReader.
    running_ = false;
}

void TWindPortThread::Received(char byte)
{
    std::lock_guard lock(textLock_);
    lastError_.clear();
    if (byte == kStx) {
        frame_.clear();
    } else if (byte == kEtx) {
        // Starts from the current values, because a frame without "Q" must leave them as they are.
        WindValues v{speed_.load(), direction_.load(), valid_.load()};
        ParseWindFrame(frame_, v);
        speed_ = v.speed;
        direction_ = v.direction;
        valid_ = v.valid;
    } else if (frame_.size() < 1000) {
        // A line without frames does not grow without end.
        frame_.append(QChar::fromLatin1(byte));
    }
}

bool TWindPortThread::DataState() const
{
    return running_.load() && valid_.load() && emptyReads_.load() < EmptyReadLimit;
}

QString TWindPortThread::WindLastError() const
{
    std::lock_guard lock(textLock_);
    return lastError_;
}

QString TWindPortThread::Frame() const
{
    std::lock_guard lock(textLock_);
    return frame_;
}

// Must not hold textLock_ itself: WindLastError and Frame lock it, and a std::mutex is not
// recursive.
QString TWindPortThread::StatusText() const
{
    if (!running_.load())
        return QStringLiteral("Остановлен опрос датчика ветра");
    if (emptyReads_.load() > EmptyReadLimit)
        return QStringLiteral("Не поступают данные. ") + WindLastError();
    if (valid_.load())
        return Format(u"Скорость  %.1f м/сек, Направление %.0f град", WindSpeed(), WindDirection());
    return QStringLiteral("Неверный формат: ") + Frame();
}

TWindPortThread& WindThread()
{
    static TWindPortThread thread;
    return thread;
}

// ---- The status window ----

TFWindSonic::TFWindSonic(TWindPortThread* thread, QWidget* parent)
    : QWidget(parent), thread_(thread ? *thread : WindThread())
{
    setObjectName(QStringLiteral("FWindSonic"));
    setWindowTitle(QStringLiteral("Датчик ветра WindSonic"));
    auto* l = new QGridLayout(this);
    CBPortName = new QComboBox(this);
    CBPortName->setObjectName(QStringLiteral("CBPortName"));
    // Editable, so that names outside COM1 to COM16 can be typed or set by Start.
    CBPortName->setEditable(true);
    for (int k = 1; k <= 16; ++k)
        CBPortName->addItem(QStringLiteral("COM%1").arg(k));
    CBPortName->setCurrentText(QStringLiteral("COM1"));
    BOpen = new QPushButton(QStringLiteral("Открыть"), this);
    BOpen->setObjectName(QStringLiteral("BOpen"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Panel1 = new QLabel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel2 = new QLabel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Label4 = new QLabel(QStringLiteral("Ветер:"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    l->addWidget(CBPortName, 0, 0);
    l->addWidget(BOpen, 0, 1);
    l->addWidget(Label1, 1, 0, 1, 2);
    l->addWidget(Label4, 2, 0, 1, 2);
    l->addWidget(Panel1, 3, 0);
    l->addWidget(Panel2, 3, 1);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10000);
    connect(Timer1, &QTimer::timeout, this, &TFWindSonic::Timer1Timer);
    connect(BOpen, &QPushButton::clicked, this, &TFWindSonic::BOpenClick);
    Timer1->start();
}

TFWindSonic::~TFWindSonic() = default;

void TFWindSonic::Start(const QString& portName)
{
    CBPortName->setCurrentText(portName);
    BOpenClick();
}

void TFWindSonic::BOpenClick()
{
    const QString name = CBPortName->currentText();
    // Blocks the calling thread while the old reader is joined and for OpenDelayMs.
    Label1->setText(thread_.OpenPort(name) ? name + QStringLiteral(" open")
                                           : name + QStringLiteral(" not open!"));
    Timer1Timer();
}

void TFWindSonic::Timer1Timer()
{
    if (!isVisible())
        return;
    Panel1->setText(TimeToStr(Clock::Now()));
    Panel2->setText(thread_.StatusText());
    if (thread_.WindDataValid()) {
        QString text;
        WindDirName(int32_t(RoundHalfEven(thread_.WindSpeed() * 20)), text,
                    thread_.WindDirection());
        Label4->setText(text);
    } else {
        Label4->setText(Msg(48));
    }
}

void TFWindSonic::showEvent(QShowEvent* event)
{
    // Qt marks the widget visible before it sends this event, so the check in Timer1Timer passes.
    QWidget::showEvent(event);
    Timer1Timer();
}

} // namespace vz
