/*
 * Builds a small status window and the link object that reports through it. The constructor lays
 * out the labels and creates the link, FormCreate() starts it, and the destructor stops it. In
 * between, the link's results arrive through the LinkDisplay overrides, which update the labels or
 * pass the text to installed callbacks.
 */
#include "vizirad/core/port_window.h"

#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTimer>

namespace vz {

namespace {

// Marks a component for translation.
constexpr int kTranslateTag = 10000000;
constexpr int kYellow = 0x00FFFF; // BGR
constexpr int kRed = 0x0000FF;
constexpr int kGreen = 0x00FF00;

// The lowest byte is red, so the bytes are written out in reverse order: kYellow, 0x00FFFF,
// becomes #ffff00. Each is padded to two digits, as a zero byte would otherwise shorten the
// colour.
QString CssColor(int bgr)
{
    return QStringLiteral("#%1%2%3")
        .arg(bgr & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((bgr >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((bgr >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

QLabel* Panel(QWidget* parent, const char* name, QRect geometry)
{
    auto* p = new QLabel(parent);
    p->setObjectName(QLatin1String(name));
    p->setGeometry(geometry);
    p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    p->setAlignment(Qt::AlignCenter);
    p->setStyleSheet(QStringLiteral("background:%1;").arg(CssColor(kYellow)));
    return p;
}

} // namespace

TFPort::TFPort(QWidget* parent, std::unique_ptr<LinkInvoker> invoker, SerialLineFactory serial,
               LinkTimings timings)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FPort"));
    setWindowTitle(QStringLiteral("ComPort"));
    // Divided as floating point; in integers this would be 0, an invisible window.
    setWindowOpacity(225.0 / 255.0);
    setFixedSize(216, 120);

    PL5 = new QLabel(QStringLiteral("Контроллер"), this);
    PL5->setObjectName(QStringLiteral("PL5"));
    PL5->setProperty("tag", kTranslateTag);
    PL5->setGeometry(8, 4, 200, 14);
    NameContr = Panel(this, "NameContr", QRect(8, 18, 200, 20));
    PL2 = new QLabel(QStringLiteral("Блок"), this);
    PL2->setObjectName(QStringLiteral("PL2"));
    PL2->setProperty("tag", kTranslateTag);
    PL2->setGeometry(8, 40, 200, 14);
    NameBlock = Panel(this, "NameBlock", QRect(8, 54, 200, 20));
    TxtPortResultPan = new QFrame(this);
    TxtPortResultPan->setObjectName(QStringLiteral("TxtPortResultPan"));
    TxtPortResultPan->setGeometry(8, 78, 200, 38);
    TxtPortResultPan->setStyleSheet(QStringLiteral("background:%1;").arg(CssColor(kYellow)));
    // A child of the panel, so its position is relative to it, and the panel's style sheet, having
    // no selector, colours the label too.
    TxtPortResult = new QLabel(TxtPortResultPan);
    TxtPortResult->setObjectName(QStringLiteral("TxtPortResult"));
    TxtPortResult->setGeometry(0, 0, 200, 38);
    TxtPortResult->setAlignment(Qt::AlignCenter);
    TxtPortResult->setWordWrap(true);
    TimerSend = new QTimer(this);
    TimerSend->setObjectName(QStringLiteral("TimerSend"));
    TimerSend->setInterval(100);

    if (!invoker)
        invoker = std::make_unique<QueuedInvoker>(this);
    // Made last because the link receives this window as its display, and the labels it writes to
    // must exist by then.
    link_ = std::make_unique<PortLink>(*this, std::move(invoker), std::move(serial), timings);
}

TFPort::~TFPort()
{
    // Stopped here, while the whole window is still alive. Left to member destruction it would
    // come too late: logState_ and showWaiting_ are declared after link_ and so are destroyed
    // before it.
    link_->Stop();
}

void TFPort::FormCreate()
{
    link_->Start();
}

// The result panel is yellow only until the first call; from then on ok selects green or red. The
// two name panels keep their yellow.
void TFPort::ShowLinkError(const QString& controller, const QString& block, const QString& text, bool ok)
{
    // The link shows it, not the operator: it takes no keyboard and stays
    // on the desktop he left it on.
    show();
    NameContr->setText(controller);
    NameBlock->setText(block);
    TxtPortResult->setText(text);
    // Every exchange comes here: a style sheet set again, even the same,
    // restyles the panel and its label.
    const QString sheet = QStringLiteral("background:%1;").arg(CssColor(ok ? kGreen : kRed));
    if (TxtPortResultPan->styleSheet() != sheet)
        TxtPortResultPan->setStyleSheet(sheet);
}

void TFPort::HideStatus()
{
    hide();
}

void TFPort::LogState(TFController& view, const QString& text, int32_t color)
{
    // An installed callback replaces the event journal line; the two are not both written.
    if (logState_)
        logState_(view, text, color);
    else
        Services().AddEvent(view.DisplayName(), text, color, 0, kKeepColor);
}

void TFPort::ShowWaiting(TFController& view, const QString& text)
{
    // Without a callback the text is dropped; unlike LogState() there is no fallback.
    if (showWaiting_)
        showWaiting_(view, text);
}

void TFPort::Beep()
{
    QApplication::beep();
}

} // namespace vz
