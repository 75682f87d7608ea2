#include "platform/stacking/to_operator.h"

#include "platform/stacking/stacking.h"

#include <QWidget>
#include <QWindow>

namespace vz {

void ToOperatorsDesktop(QWidget& window)
{
    // The window the windowing system has now: a change of the window's
    // flags may have made it anew under another id than the widget's own.
    if (!window.isWindow() || !window.testAttribute(Qt::WA_WState_Created))
        return;
    const QWindow* handle = window.windowHandle();
    if (handle && handle->handle())
        SystemStacking::ToCurrentDesktop(handle->winId());
}

void BringToOperator(QWidget& window)
{
    ToOperatorsDesktop(window);
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace vz
