#pragma once
// Shows a view and runs `below(bar)` against its tool bar, then with the
// archive bar shown, then with it hidden again: what a view lays out by hand
// must follow the bars.
#include "vizirad/core/view_base.h"

#include <QApplication>
#include <QToolBar>

#include <gtest/gtest.h>

namespace vz::testsupport {

template <class Below>
void CheckBelowBars(TFPicCtr& view, Below below)
{
    view.show();
    QApplication::processEvents();
    below(view.TBPoliv);
    view.ArViewerClick(true);
    QApplication::processEvents();
    ASSERT_TRUE(view.SeekTB->isVisible());
    below(view.SeekTB);
    view.ArViewerClick(false);
    QApplication::processEvents();
    below(view.TBPoliv);
}

} // namespace vz::testsupport
