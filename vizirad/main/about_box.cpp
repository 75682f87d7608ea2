/*
 * Finds a text version block in a program file on disk and shows it, with the file's last-write
 * time, in a frameless box. The constructor fills the labels once: FillVersionLabels asks
 * ReadVersionInfo, which searches the bytes for the marker and lets ParseVersionBlock judge what
 * follows a hit. The OK button and a click elsewhere hide the box and keep the object, so MadeOnce
 * can hand the same one out again.
 */
#include "vizirad/main/about_box.h"

#include "platform/text/datetime.h"
#include "platform/text/format.h"
#include "vizirad/core/language.h"
#include "vizirad/core/window_stack.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vz {

namespace {

// The program's version block. Kept in the file by [[gnu::used]]; the
// marker is split in the source so that only this array holds it whole.
#define VZ_VERSION_MARKER "VZ" "VERSIONINFO"
// An entry needs the exact kStringTable prefix, or ParseVersionBlock skips it, and its own NUL, or
// the next entry would run on into its value.
[[gnu::used]] const char kVersionBlock[] =
    VZ_VERSION_MARKER "\0"
    "StringFileInfo\\040904E4\\FileDescription=Vizirad greenhouse supervision\0"
    "StringFileInfo\\040904E4\\FileVersion=0.1.0.0\0"
    "\0";

constexpr char kStringTable[] = "StringFileInfo\\040904E4\\";

} // namespace

// Made from its parts at run time, so that no second whole copy of the
// marker lies in the file.
QByteArray VersionBlockMarker() { return QByteArray("VZ") + QByteArray("VERSIONINFO") + '\0'; }

namespace {

// The entries of the block at pos; false when it holds none we know.
bool ParseVersionBlock(const QByteArray& bytes, qsizetype pos, VersionInfo& info)
{
    // Set only by a known key, so a marker with other bytes behind it counts as no block and the
    // caller's search goes on.
    bool any = false;
    // Entries up to the empty one; a block cut off by the end of the file
    // keeps what was whole.
    while (pos < bytes.size()) {
        const qsizetype end = bytes.indexOf('\0', pos);
        if (end < 0 || end == pos)
            break;
        const QByteArray entry = bytes.mid(pos, end - pos);
        pos = end + 1;
        if (!entry.startsWith(kStringTable))
            continue;
        const QByteArray rest = entry.mid(qsizetype(sizeof kStringTable) - 1);
        const qsizetype eq = rest.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = rest.left(eq);
        const QString value = QString::fromUtf8(rest.mid(eq + 1));
        if (key == "FileDescription") {
            info.fileDescription = value;
            any = true;
        } else if (key == "FileVersion") {
            info.fileVersion = value;
            any = true;
        }
    }
    return any;
}

} // namespace

std::optional<VersionInfo> ReadVersionInfo(const QString& programFile)
{
    QFile file(programFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const QByteArray marker = VersionBlockMarker();
    // The first hit that yields a known entry wins. After a failed one the search resumes a byte
    // further on, so a stray copy of the marker does not hide the real block.
    for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
        VersionInfo info;
        if (ParseVersionBlock(bytes, at + marker.size(), info))
            return info;
    }
    return std::nullopt;
}

void FillVersionLabels(const QString& programFile, QLabel& descLab, QLabel& verLab, QLabel& dtLab)
{
    if (const auto info = ReadVersionInfo(programFile)) {
        descLab.setText(info->fileDescription);
        verLab.setText(QStringLiteral(" Version  ") + info->fileVersion);
    } else {
        verLab.setText(QStringLiteral("No version information found"));
    }
    // The date does not depend on the version block: a file without one still gets its date, while
    // a missing file leaves the label as it was.
    const QFileInfo fi(programFile);
    if (fi.exists()) {
        const FormatSettings& fs = CurrentFormatSettings();
        const TDateTime t = FromQDateTime(fi.lastModified());
        dtLab.setText(FormatDateTime(fs.longDateFormat, t) + QLatin1Char(' ')
                      + FormatDateTime(fs.longTimeFormat, t));
    }
}

TFAbout::TFAbout(const QString& programFile, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FAbout"));
    setWindowTitle(QStringLiteral("Монитор"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(panel);
    ai1_ = new QLabel(panel);
    ai1_->setObjectName(QStringLiteral("AI1"));
    ai1_->setAlignment(Qt::AlignCenter);
    const QIcon icon = qApp->windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                   : qApp->windowIcon();
    ai1_->setPixmap(icon.pixmap(48, 48));
    // Adds each label to the panel's layout as it is made, so the order of the calls is the order
    // on screen.
    auto label = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, panel);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignCenter);
        inner->addWidget(l);
        return l;
    };
    inner->addWidget(ai1_);
    descLab_ = label("DescLab", QStringLiteral("Vizirad"));
    descLab_->setWordWrap(true);
    verLab_ = label("VerLab", QString());
    dtLab_ = label("DtLab", QString());
    // Filled at once: the box is also the splash, which is never shown
    // through ShowAbout.
    siteLab_ = label("SiteLab", QLatin1String(kSiteAddress));
    layout->addWidget(panel);
    bOK_ = new QPushButton(QStringLiteral("OK"), this);
    bOK_->setObjectName(QStringLiteral("BOK"));
    layout->addWidget(bOK_, 0, Qt::AlignHCenter);
    connect(bOK_, &QPushButton::clicked, this, &QWidget::hide);

    const QString file = programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile;
    FillVersionLabels(file, *descLab_, *verLab_, *dtLab_);
}

TFAbout::~TFAbout() = default;

void TFAbout::ShowAbout()
{
    siteLab_->setText(QLatin1String(kSiteAddress));
    BringForward(*this);
}

// Qt sends ActivationChange when the box gains activation as well as when it loses it; the
// isActiveWindow test keeps the box open on the gain.
void TFAbout::changeEvent(QEvent* event)
{
    // A click elsewhere closes the box.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        hide();
    QDialog::changeEvent(event);
}

TFEAbout::TFEAbout(const QString& programFile, QWidget* parent) : TFAbout(programFile, parent)
{
    // Replaces the name the base constructor gave. It has to be set during construction, because
    // MadeOnce passes objectName to TranslateForm straight afterwards.
    setObjectName(QStringLiteral("FEAbout"));
}

namespace {

// Each form class gets its own static pointer, so the two boxes live side by side. QPointer turns
// null when its box is deleted, and the next call then makes and translates a new one.
template <class Form> Form& MadeOnce()
{
    static QPointer<Form> box;
    if (!box) {
        box = new Form();
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, box.data(), &QObject::deleteLater);
        TranslateForm(box.data(), box->objectName());
    }
    return *box;
}

} // namespace

TFAbout& AboutBox() { return MadeOnce<TFAbout>(); }

TFAbout& ShowAboutBox()
{
    TFAbout& box = LanguageIndex() > 1 ? MadeOnce<TFEAbout>() : AboutBox();
    box.ShowAbout();
    return box;
}

} // namespace vz
