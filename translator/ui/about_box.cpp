/*
 * Builds a small frameless dialog of fixed size with a drawn picture, three lines of text and an
 * OK button, and centres it each time it is shown. The OK button ends it with accept. The parts
 * carry object names, by which findChild can reach them from outside.
 */
#include "translator/ui/about_box.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vz {

namespace {

// A small picture of our own: two overlapping speech bubbles.
QPixmap AboutPicture()
{
    QPixmap pm(48, 48);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 120), 2));
    p.setBrush(QColor(120, 170, 230));
    p.drawRoundedRect(QRectF(3, 4, 30, 22), 6, 6);
    p.setBrush(QColor(250, 210, 90));
    // Starts at 15, 20 and so covers the lower right corner of the first shape, which ends at 33,
    // 26. Swapping the two calls would swap which one lies in front.
    p.drawRoundedRect(QRectF(15, 20, 30, 22), 6, 6);
    return pm;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("VZR"));
    setFixedSize(241, 160);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setPixmap(AboutPicture());
    auto* product = new QLabel(QStringLiteral("Translation editor"), this);
    product->setObjectName(QStringLiteral("ProductName"));
    auto* version = new QLabel(QStringLiteral("Version 3.2"), this);
    version->setObjectName(QStringLiteral("Version"));
    auto* year = new QLabel(QStringLiteral("2011"), this);
    year->setObjectName(QStringLiteral("Copyright"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(version);
    texts->addWidget(year);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    setStyleSheet(QStringLiteral("TAboutBox { border: 1px solid palette(dark); }"));
}

// The available area leaves out taskbars and the like. With an area of 1920 by 1080 at 0, 0 its
// centre is 959, 539 and the box's own is 120, 79, so the box moves to 839, 460.
void TAboutBox::showEvent(QShowEvent* event)
{
    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

} // namespace vz
