#include "platform/text/fields.h"

namespace vz {

QString PickField(const QString& list, int n, bool* found)
{
    if (found)
        *found = false;
    if (n <= 0 || list.isEmpty())
        return {};
    // Walk to field n without splitting the whole text.
    qsizetype start = 0;
    for (int field = 1;; ++field) {
        const qsizetype hash = list.indexOf(u'#', start);
        if (field == n) {
            if (found)
                *found = true;
            return hash < 0 ? list.sliced(start) : list.sliced(start, hash - start);
        }
        if (hash < 0)
            return list.sliced(start); // fewer fields: the last one
        start = hash + 1;
    }
}

} // namespace vz
