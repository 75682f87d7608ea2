#pragma once
// "#"-separated field lists, as the language files keep one text's
// translations in one value.
#include <QString>

namespace vz {

// Field n (1-based) of a "#"-separated list. n = 0 or an empty list gives ""
// with found false. With at least n fields, field n with found true (an
// empty field counts). With fewer, the last field with found false.
QString PickField(const QString& list, int n, bool* found = nullptr);

} // namespace vz
