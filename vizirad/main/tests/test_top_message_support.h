#pragma once
// The operator's ways to cancel through the top message besides its
// "Отменить": Esc on the form and the form's close button.
#include "vizirad/main/top_message.h"

#include <QApplication>
#include <QKeyEvent>

#include <functional>

namespace vz::topmestest {

struct CancelWay {
    const char* name;
    std::function<void(TTopMesForm&)> act;
};

inline const CancelWay kCancelWays[] = {
    {"Esc",
     [](TTopMesForm& f) {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&f, &esc);
     }},
    {"close", [](TTopMesForm& f) { f.close(); }},
};

}  // namespace vz::topmestest
