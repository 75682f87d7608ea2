#include "platform/text/short_string.h"

#include "platform/text/cp1251.h"

#include <algorithm>
#include <cstring>

namespace vz {

QString ReadShortString(const uint8_t* p, size_t available, int n)
{
    if (available == 0 || n <= 0)
        return {};
    size_t len = p[0];
    len = std::min(len, size_t(n));
    len = std::min(len, available - 1);
    return FromCp1251(QByteArrayView(p + 1, qsizetype(len)));
}

void WriteShortString(uint8_t* p, int n, QStringView text)
{
    if (n <= 0) {
        p[0] = 0;
        return;
    }
    // Each character is one byte (a surrogate pair one "?"), so no more than
    // 2n code units can matter. A length byte holds at most 255.
    const QByteArray bytes = ToCp1251(text.left(qsizetype(n) * 2));
    const size_t len = std::min({size_t(bytes.size()), size_t(n), size_t(255)});
    p[0] = uint8_t(len);
    std::memcpy(p + 1, bytes.constData(), len);
    std::memset(p + 1 + len, 0, size_t(n) - len);
}

} // namespace vz
