/*
 * Keeps a bounded list of one-line reports, dropping the oldest before adding, and notifies the
 * listener last so it sees the new line.
 */
#include "cloudviewer/core/cloud_log.h"

#include "platform/text/datetime.h"

namespace vz::nimbra {

void CloudLog::AddLog(const QString& tag, const QString& text)
{
    if (lines_.size() > kMaxLines)
        lines_.removeFirst();
    QString line = FormatDateTime(u"hh:mm-", Clock::Now()) + u':' + tag + u':' + text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    lines_.append(line);
    if (onChanged_)
        onChanged_();
}

} // namespace vz::nimbra
