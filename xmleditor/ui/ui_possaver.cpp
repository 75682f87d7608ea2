/*
 * Keeps a form's place, size, window state and floating dock size in one section of an INI file.
 * The constructor hooks the form's events and can load the position at once; the first show then
 * reads the dock state, and hiding the form saves everything. When a dock widget holds the form,
 * that widget is watched too, so that the size the user gives it while floating is remembered. The
 * constructor takes the file name from the shared setting, so SetPositionsFile has to be called
 * before a saver is created.
 */
#include "xmleditor/ui/ui_possaver.h"

#include "platform/ini/ini_file.h"

#include <QDockWidget>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>

namespace vz::qxed {

namespace {

QString& PositionsFileRef()
{
    static QString name;
    return name;
}

} // namespace

void SetPositionsFile(const QString& fileName) { PositionsFileRef() = fileName; }
QString PositionsFile() { return PositionsFileRef(); }

// The form is also the QObject parent, so the saver is deleted with it.
TEPosSaver::TEPosSaver(QWidget* form, const QString& section, bool loadNow)
    : QObject(form), IniName(PositionsFile()), IniSection(section), mForm(form)
{
    form->installEventFilter(this);
    if (loadNow)
        LoadPosition();
}

void TEPosSaver::LoadPosition()
{
    if (!Active)
        return;
    // -1 stands for a missing value. Without a file or section, and with no OnSectionNotFound
    // handler, these defaults run through the code below and change nothing.
    QRect r(-1, -1, -1, -1);
    int state = 0;
    bool found = false;
    if (QFileInfo(IniName).isFile() && !IniSection.trimmed().isEmpty()) {
        const IniFile ini(IniName);
        found = ini.SectionExists(IniSection);
        r = QRect(ini.ReadInteger(IniSection, QStringLiteral("Left"), -1),
                  ini.ReadInteger(IniSection, QStringLiteral("Top"), -1),
                  ini.ReadInteger(IniSection, QStringLiteral("Width"), -1),
                  ini.ReadInteger(IniSection, QStringLiteral("Height"), -1));
        state = ini.ReadInteger(IniSection, QStringLiteral("State"), 0);
    }
    if (!found && OnSectionNotFound) {
        OnSectionNotFound();
        return;
    }
    // A left of -1 leaves the form where it is.
    if (r.left() >= 0) {
        mForm->move(r.left(), r.top());
        // Both sizes must be positive; with one missing the form is moved but keeps its size.
        if (r.width() > 0 && r.height() > 0)
            mForm->resize(r.width(), r.height());
    }
    // The codes are those SavePosition writes: 1 minimized, 2 maximized. Maximizing waits for the
    // Show event.
    if (state == 2)
        mPendingMaximize = true;
    else if (state == 1)
        mForm->setWindowState(mForm->windowState() | Qt::WindowMinimized);
}

// Counts a dock only when the form is its content widget, not some other child of it.
QDockWidget* TEPosSaver::DockOf() const
{
    auto* dock = qobject_cast<QDockWidget*>(mForm->parentWidget());
    return dock && dock->widget() == mForm ? dock : nullptr;
}

// A form in a floating dock counts as undocked, although DockOf finds the dock.
bool TEPosSaver::IsDocked() const
{
    const QDockWidget* dock = DockOf();
    return dock && !dock->isFloating();
}

void TEPosSaver::ApplyUndockedSize()
{
    QDockWidget* dock = DockOf();
    if (dock && dock->isFloating() && UndockedWidth >= 0 && UndockedHeight >= 0)
        dock->resize(UndockedWidth, UndockedHeight);
}

// Takes over the undocked size only when the section says the form was docked. The current sizes
// are the defaults, so a missing key keeps them. Docked is only recorded here; nothing is docked.
void TEPosSaver::LoadDockState()
{
    if (!Active || !QFileInfo(IniName).isFile() || IniSection.trimmed().isEmpty())
        return;
    const IniFile ini(IniName);
    const bool docked = ini.ReadBool(IniSection, QStringLiteral("Docked"), false);
    const int width = ini.ReadInteger(IniSection, QStringLiteral("UndockedWidth"), UndockedWidth);
    const int height = ini.ReadInteger(IniSection, QStringLiteral("UndockedHeight"), UndockedHeight);
    if (!ini.SectionExists(IniSection) || !docked)
        return;
    Docked = true;
    UndockedWidth = width;
    UndockedHeight = height;
    ApplyUndockedSize();
}

void TEPosSaver::SavePosition()
{
    if (!Active || IniName.trimmed().isEmpty() || IniSection.trimmed().isEmpty())
        return;
    Docked = IsDocked();
    QRect r;
    if (Docked) {
        // The undocked sizes are left alone here, so the last floating size survives a save made
        // while docked.
        r = mForm->geometry();
    } else if (QDockWidget* dock = DockOf()) {
        // Floating in its dock widget: that window's place and size.
        r = dock->geometry();
        UndockedWidth = r.width();
        UndockedHeight = r.height();
    } else {
        // A maximized or minimized form stores its normal geometry. An 800 x 600 form maximized on
        // a larger screen is saved as 800 x 600 with State 2, so it can be restored to that size
        // later.
        r = mForm->isMaximized() || mForm->isMinimized() ? mForm->normalGeometry() : mForm->geometry();
        UndockedWidth = r.width();
        UndockedHeight = r.height();
    }
    IniFile ini(IniName);
    ini.WriteInteger(IniSection, QStringLiteral("Left"), r.left());
    ini.WriteInteger(IniSection, QStringLiteral("Top"), r.top());
    ini.WriteInteger(IniSection, QStringLiteral("Width"), r.width());
    ini.WriteInteger(IniSection, QStringLiteral("Height"), r.height());
    ini.WriteInteger(IniSection, QStringLiteral("UndockedWidth"), UndockedWidth);
    ini.WriteInteger(IniSection, QStringLiteral("UndockedHeight"), UndockedHeight);
    ini.WriteBool(IniSection, QStringLiteral("Docked"), Docked);
    // Minimized is tested first, so a form that is both is saved as 1.
    ini.WriteInteger(IniSection, QStringLiteral("State"),
                     mForm->isMinimized() ? 1 : mForm->isMaximized() ? 2 : 0);
    ini.Save();   // positions are a convenience: a failed write is not reported
}

bool TEPosSaver::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mForm) {
        if (event->type() == QEvent::Show) {
            if (mPendingMaximize) {
                // Cleared first, so later shows do not maximize the form again.
                mPendingMaximize = false;
                mForm->setWindowState(mForm->windowState() | Qt::WindowMaximized);
            }
            // Read once only: a later show must not replace sizes the user has changed since.
            if (!mShownOnce) {
                mShownOnce = true;
                LoadDockState();
            }
            // A dock widget that holds the form: its floating size is the
            // form's undocked size, given back each time it floats.
            if (QDockWidget* dock = DockOf(); dock && dock != mWatchedDock) {
                // Remembering the dock keeps the next show from connecting to it a second time.
                mWatchedDock = dock;
                dock->installEventFilter(this);
                mFloatingSettled = dock->isFloating();
                // Qt sizes a dock widget that floats before it tells so;
                // only sizes after that are the user's.
                connect(dock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
                    // The order matters. If Qt floats the dock at 300 x 200 and 500 x 400 is
                    // remembered, the first resize is ignored because the flag is still false;
                    // then 500 x 400 is applied, and only then do resizes count.
                    if (floating)
                        ApplyUndockedSize();
                    mFloatingSettled = floating;
                });
            }
        } else if (event->type() == QEvent::Hide && (mForm->isWindow() || DockOf())) {
            // A form that is a plain child of some other widget is not saved on hiding.
            SavePosition();
        }
    } else if (watched == mWatchedDock && event->type() == QEvent::Resize && mFloatingSettled
               && mWatchedDock->isFloating() && mWatchedDock->widget() == mForm) {
        // Kept in memory only; the next SavePosition writes the undocked size to the file.
        UndockedWidth = mWatchedDock->width();
        UndockedHeight = mWatchedDock->height();
    }
    // The base class returns false, so the watched widgets still handle their events themselves.
    return QObject::eventFilter(watched, event);
}

} // namespace vz::qxed
