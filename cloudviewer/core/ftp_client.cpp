/*
 * Runs FTP requests through one reused libcurl handle and turns directory listings into items.
 * Each public request goes through Prepare(), which clears the handle's options and the
 * per-request state, then sets its own options, then calls Perform(), which blocks until the end
 * and translates the result. The login session lives inside the handle between requests, while
 * every URL names the full folder, so no current folder is remembered here. Callbacks enforce time
 * and size limits and record their own message, which takes precedence over curl's. The getters
 * report on the latest request.
 */
#include "cloudviewer/core/ftp_client.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace vz::nimbra {

namespace {

// curl's global set-up has to happen before the first handle is made; call_once() keeps it to one
// run even when several clients are built on different threads.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Errors after which the session cannot be trusted any more; after the
// others (a missing file, a refused folder) it goes on.
bool IsSessionError(CURLcode code)
{
    switch (code) {
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_REMOTE_FILE_EXISTS:
    case CURLE_FTP_COULDNT_USE_REST:
        return false;
    // A code not listed above, such as a timeout, a failed login or an abort, counts as the end of
    // the session.
    default:
        return true;
    }
}

// Ignores case and returns 1 to 12, or 0 for an unknown name. QDate rejects month 0, so such an
// entry is still listed, only without a time.
int MonthNumber(QStringView name)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i)
        if (name.compare(QLatin1String(months[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

} // namespace

// State of one client. Its address is handed to curl as callback data and errorBuffer is written
// by curl directly, so the object must stay in place while a request runs.
struct FtpClient::Impl {
    CURL* curl = nullptr;
    QString user;
    QString password;
    QString host;
    FtpLimits limits;
    // Not owned, and may be null. It is atomic so that another thread can raise it while this one
    // is blocked in Perform().
    const std::atomic<bool>* cancel = nullptr;
    bool connected = false;
    // Set once a server has refused MLSD but answered LIST, which spares later listings the failed
    // first try.
    bool mlsdRefused = false;
    bool limitExceeded = false;
    qint64 received = 0;
    QString limitError;
    // The time limit of the running request.
    std::chrono::steady_clock::time_point deadline;
    int limitSeconds = 0;
    QString limitWhat;
    // Lets List() tell a refusal by the server from a broken session after Perform() has returned
    // only false.
    CURLcode lastCode = CURLE_OK;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    Impl()
    {
        GlobalInit();
        curl = curl_easy_init();
    }
    ~Impl()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }

    void Close()
    {
        // Cleaning up the handle ends its session (QUIT, then close).
        if (curl)
            curl_easy_cleanup(curl);
        // A fresh handle makes the client usable again at once. The MLSD finding is dropped too,
        // because the next server may differ.
        curl = curl_easy_init();
        connected = false;
        mlsdRefused = false;
    }

    // Each part is encoded by itself, so a "#" or "/" inside a name cannot split the URL: folder
    // {"a b"} with name "x#1" ends in "/a%20b/x%231". Without a name the URL ends in "/", which
    // curl takes as a directory.
    QByteArray Url(const QStringList& folder, const QString& name = {}) const
    {
        QByteArray url = "ftp://" + host.toUtf8() + "/";
        for (const QString& part : folder)
            url += QUrl::toPercentEncoding(part) + "/";
        if (!name.isEmpty())
            url += QUrl::toPercentEncoding(name);
        return url;
    }

    // Called at least once a second while a request runs, also when
    // nothing comes: a cancel or the end of the time limit stops it.
    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* impl = static_cast<Impl*>(self);
        // A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK. Cancel and timeout
        // share that code; limitExceeded is what tells them apart in Perform().
        if (impl->cancel && impl->cancel->load())
            return 1;
        if (std::chrono::steady_clock::now() >= impl->deadline) {
            if (!impl->limitExceeded) {
                impl->limitExceeded = true;
                impl->limitError =
                    QStringLiteral("%1 took longer than %2 s").arg(impl->limitWhat).arg(impl->limitSeconds);
            }
            return 1;
        }
        return 0;
    }

    // Sets the options every request has; `seconds` is its time limit,
    // `what` names it in the error. False with `error` when the request
    // cannot be made at all.
    bool Prepare(const QByteArray& url, QString* error, int seconds, const QString& what)
    {
        // Preset to a session error, so that a request refused below is not mistaken for the
        // previous result and List() does not try again with LIST.
        lastCode = CURLE_FAILED_INIT;
        limitExceeded = false;
        received = 0;
        limitError.clear();
        // At least one second, since a limit of 0 would put the deadline in the past before the
        // request starts.
        limitSeconds = std::max(1, seconds);
        limitWhat = what;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        if (cancel && cancel->load()) {
            if (error)
                *error = QStringLiteral("Cancelled");
            return false;
        }
        if (!curl) {
            if (error)
                *error = QStringLiteral("The FTP client could not be created");
            return false;
        }
        if (!IsValidHost(host)) {
            if (error)
                *error = QStringLiteral("'%1' is no host name").arg(host);
            return false;
        }
        // Removes options left by the previous request, such as NOBODY or UPLOAD, but keeps the
        // open connection. Options for one kind of request must therefore be set after Prepare().
        curl_easy_reset(curl);
        errorBuffer[0] = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        // curl copies string options, so these temporary byte arrays may go at the end of the
        // statement.
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.toUtf8().constData());
        // Keeps curl from using signals for its timeouts, which matters when requests run outside
        // the main thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeoutMs));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(limits.stallSeconds));
        // Together with the next line: less than 1 byte per second for stallSeconds ends the
        // transfer as stalled.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(limits.stallSeconds));
        // The progress function ends the request at its limit; this is
        // only the backstop.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(limitSeconds) + 5);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::Progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        return true;
    }

    bool Perform(QString* error)
    {
        const CURLcode code = curl_easy_perform(curl);
        lastCode = code;
        // A refused folder or file still means a logged-in session.
        connected = code == CURLE_OK || !IsSessionError(code);
        if (code == CURLE_OK)
            return true;
        // This code comes from curl's own size check in Get(), where WriteTo() has not set a
        // message yet.
        if (code == CURLE_FILESIZE_EXCEEDED && !limitExceeded) {
            limitExceeded = true;
            limitError = QStringLiteral("the file is larger than %1 bytes").arg(limits.maxFileBytes);
        }
        // The recorded limit comes first because curl itself would only report a write error or an
        // abort. The error buffer was emptied in Prepare(), so text found in it belongs to this
        // request.
        if (error) {
            if (limitExceeded)
                *error = limitError;
            else if (code == CURLE_ABORTED_BY_CALLBACK)
                *error = QStringLiteral("Cancelled");
            else if (errorBuffer[0])
                *error = QString::fromUtf8(errorBuffer).trimmed();
            else
                *error = QString::fromUtf8(curl_easy_strerror(code));
        }
        return false;
    }

    // A request that moves no data: log in and change to `folder`,
    // optionally making its missing levels.
    bool Touch(const QStringList& folder, bool make, QString* error)
    {
        if (!Prepare(Url(folder), error, limits.requestSeconds, QStringLiteral("the request")))
            return false;
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        // The RETRY form enters the folder again after a failed MKD, so a folder that someone else
        // has just created does not count as a failure.
        if (make)
            curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
        return Perform(error);
    }

    // Data of a listing, kept within the listing limits.
    struct ListingSink {
        Impl* impl;
        QByteArray* out;
        int lines = 0;
    };

    // Receives the listing in blocks that may end in the middle of a line, so it counts line
    // breaks instead of parsing. Returning 0 for a non-empty block makes curl stop with
    // CURLE_WRITE_ERROR.
    static size_t AppendTo(char* data, size_t size, size_t count, void* target)
    {
        auto* sink = static_cast<ListingSink*>(target);
        Impl& d = *sink->impl;
        const qint64 n = qint64(size * count);
        d.received += n;
        sink->lines += int(std::count(data, data + n, '\n'));
        // Checked before appending, so the buffer does not grow past the limit; a listing of
        // exactly maxListingBytes still passes.
        if (sink->out->size() + n > d.limits.maxListingBytes) {
            d.limitExceeded = true;
            d.limitError = QStringLiteral("the listing is larger than %1 bytes").arg(d.limits.maxListingBytes);
            return 0;
        }
        // A few lines more than entries: ".", ".." and a total line.
        if (sink->lines > d.limits.maxListingItems + 3) {
            d.limitExceeded = true;
            d.limitError = QStringLiteral("the listing has more than %1 entries").arg(d.limits.maxListingItems);
            return 0;
        }
        sink->out->append(data, n);
        return size * count;
    }

    bool Fetch(const QByteArray& url, const char* command, QByteArray& out, QString* error)
    {
        if (!Prepare(url, error, limits.requestSeconds, QStringLiteral("the listing")))
            return false;
        // Replaces the LIST that curl sends by default for a directory URL; null keeps LIST.
        if (command)
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command);
        ListingSink sink{this, &out};
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::AppendTo);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        return Perform(error);
    }

    // Data of a file, kept within the file limit.
    struct FileSink {
        Impl* impl;
        QSaveFile* file;
    };

    // Counts the block before writing it, so the block that crosses maxFileBytes is not stored. A
    // short write to disk also returns 0 and ends the transfer.
    static size_t WriteTo(char* data, size_t size, size_t count, void* target)
    {
        auto* sink = static_cast<FileSink*>(target);
        Impl& d = *sink->impl;
        const qint64 n = qint64(size * count);
        d.received += n;
        if (d.received > d.limits.maxFileBytes) {
            d.limitExceeded = true;
            d.limitError = QStringLiteral("the file is larger than %1 bytes").arg(d.limits.maxFileBytes);
            return 0;
        }
        return sink->file->write(data, n) == n ? size * count : 0;
    }
};

FtpClient::FtpClient() : d(std::make_unique<Impl>()) {}
FtpClient::~FtpClient() = default;

// Closes before storing the new values, so a session opened under the old login is not reused. An
// unchanged login keeps the session.
void FtpClient::SetLogin(const QString& user, const QString& password, const QString& host)
{
    if (user != d->user || password != d->password || host != d->host)
        d->Close();
    d->user = user;
    d->password = password;
    d->host = host;
}

QString FtpClient::User() const { return d->user; }
QString FtpClient::Host() const { return d->host; }
void FtpClient::SetLimits(const FtpLimits& limits) { d->limits = limits; }
// The caller keeps ownership, and the flag must outlive its use here. Null turns cancelling off.
void FtpClient::SetCancelFlag(const std::atomic<bool>* cancel) { d->cancel = cancel; }
// Tells how the last performed request ended and does not probe the server: a session dropped
// while idle shows up at the next request.
bool FtpClient::Connected() const { return d->connected; }
bool FtpClient::LimitExceeded() const { return d->limitExceeded; }
// Counts listing and file data of the latest request, including a block refused for its size.
qint64 FtpClient::BytesReceived() const { return d->received; }

bool FtpClient::Connect(QString* error)
{
    // The empty path is the login folder, so this logs in and moves no data.
    return d->Touch({}, false, error);
}

void FtpClient::Disconnect()
{
    // No explicit reconnect is needed afterwards; the next request logs in again.
    d->Close();
}

bool FtpClient::ChangeDir(const QStringList& folder, QString* error)
{
    // Tests that the folder can be entered. It has no effect on later requests, which carry their
    // own path.
    return d->Touch(folder, false, error);
}

bool FtpClient::MakeDir(const QStringList& folder, QString* error)
{
    return d->Touch(folder, true, error);
}

bool FtpClient::List(const QStringList& folder, std::vector<FtpItem>& items, int& lines, QString* error)
{
    // MLSD gives exact times and kinds; a server without it gets LIST.
    QByteArray data;
    bool mlsd = !d->mlsdRefused;
    bool ok = false;
    if (mlsd) {
        ok = d->Fetch(d->Url(folder), "MLSD", data, error);
        // An exceeded limit is excluded because it surfaces as a write error, which is no session
        // error, and LIST would only fetch the same oversized listing again.
        if (!ok && !d->limitExceeded && !IsSessionError(d->lastCode)) {
            // The server answered but refused: try the classic listing once.
            data.clear();
            mlsd = false;
            ok = d->Fetch(d->Url(folder), nullptr, data, error);
            // Remembered only when LIST works. A missing folder makes both commands fail and says
            // nothing about MLSD support.
            if (ok)
                d->mlsdRefused = true;
        }
    } else {
        ok = d->Fetch(d->Url(folder), nullptr, data, error);
    }
    if (!ok)
        return false;

    // The caller's values stay untouched until the transfer has succeeded.
    items.clear();
    lines = 0;
    // Taken once, so that all lines are dated against the same day.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QByteArray& raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        // Counts every non-empty line, parsed or not, so a caller can compare it with the number
        // of items and notice a listing that was not understood.
        ++lines;
        if (auto item = mlsd ? ParseMlsdLine(line) : ParseListLine(line, now))
            items.push_back(std::move(*item));
    }
    // The exact check on parsed entries, needed because AppendTo() lets up to three extra lines
    // through. max() keeps a negative limit from becoming a huge unsigned number.
    if (items.size() > size_t(std::max(0, d->limits.maxListingItems))) {
        items.clear();
        d->limitExceeded = true;
        if (error)
            *error = QStringLiteral("the listing has more than %1 entries").arg(d->limits.maxListingItems);
        return false;
    }
    return true;
}

bool FtpClient::Get(const QStringList& folder, const QString& name, const QString& localFile,
                    QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(). It is opened
    // before the request, so a local failure costs no transfer.
    QSaveFile file(localFile);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Cannot create %1: %2").arg(localFile, file.errorString());
        return false;
    }
    // The real size is not known yet, so the time limit is that of the largest file allowed.
    if (!d->Prepare(d->Url(folder, name), error, d->limits.FileSeconds(d->limits.maxFileBytes),
                    QStringLiteral("the file")))
        return false;
    curl_easy_setopt(d->curl, CURLOPT_TRANSFERTEXT, 0L);
    // A size the server announces is checked before any byte comes.
    curl_easy_setopt(d->curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(d->limits.maxFileBytes));
    // May live on the stack because Perform() returns only after the last callback.
    Impl::FileSink sink{d.get(), &file};
    curl_easy_setopt(d->curl, CURLOPT_WRITEFUNCTION, &Impl::WriteTo);
    curl_easy_setopt(d->curl, CURLOPT_WRITEDATA, &sink);
    if (!d->Perform(error))
        return false; // the save file is dropped, an older copy stays
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(localFile, file.errorString());
        return false;
    }
    return true;
}

// Does not create missing folders; MakeDir() has to come first for a new one.
bool FtpClient::Put(const QString& localFile, const QStringList& folder, const QString& name,
                    QString* error)
{
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(localFile, file.errorString());
        return false;
    }
    if (!d->Prepare(d->Url(folder, name), error, d->limits.FileSeconds(file.size()),
                    QStringLiteral("the upload")))
        return false;
    curl_easy_setopt(d->curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d->curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(d->curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    // The plus sign turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt() needs. A read error must not return 0, as curl takes 0 for the end of the
    // file.
    curl_easy_setopt(d->curl, CURLOPT_READFUNCTION,
                     +[](char* data, size_t size, size_t count, void* source) -> size_t {
                         const qint64 n = static_cast<QFile*>(source)->read(data, qint64(size * count));
                         return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
                     });
    curl_easy_setopt(d->curl, CURLOPT_READDATA, &file);
    return d->Perform(error);
}

// Splits at the first blank only, so the name may contain blanks itself. Fact names and the type
// are compared in lower case, and facts other than type and modify are ignored.
std::optional<FtpItem> FtpClient::ParseMlsdLine(QStringView line)
{
    // "type=file;size=12;modify=20150619123000; name": facts, one blank, the name.
    const qsizetype blank = line.indexOf(u' ');
    if (blank < 0)
        return std::nullopt;
    FtpItem item;
    item.name = line.mid(blank + 1).toString();
    QString type;
    for (QStringView fact : line.left(blank).split(u';', Qt::SkipEmptyParts)) {
        // Only the first "=" separates, which leaves "OS.unix=slink:x" whole as the value of type.
        const qsizetype eq = fact.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = fact.left(eq).toString().toLower();
        const QStringView value = fact.mid(eq + 1);
        if (key == u"type") {
            type = value.toString().toLower();
        } else if (key == u"modify") {
            // Fourteen digits reach down to the second; a fraction after them is cut. fromString()
            // yields a local time, and setTimeZone() then relabels the same figures as UTC.
            QDateTime t = QDateTime::fromString(value.left(14).toString(), QStringLiteral("yyyyMMddHHmmss"));
            t.setTimeZone(QTimeZone::utc());
            item.modified = t;
        }
    }
    if (type == u"cdir" || type == u"pdir" || item.name == u"." || item.name == u".." || item.name.isEmpty())
        return std::nullopt;
    // A symbolic link is listed as a file, as in ParseListLine().
    if (type.startsWith(u"os.unix=slink"))
        type = QStringLiteral("file");
    if (type != u"file" && type != u"dir")
        return std::nullopt;
    item.folder = type == u"dir";
    return item;
}

// Tries the three line forms in turn and returns nothing when none fits, as for a "total" line. An
// entry whose date is impossible is kept with no time set.
std::optional<FtpItem> FtpClient::ParseListLine(QStringView line, const QDateTime& nowUtc)
{
    // Unix: "drwxr-xr-x 2 owner group 4096 Jun 19 12:30 name" or "... Jun 19  2014 name".
    static const QRegularExpression unixRe(QStringLiteral(
        R"(^([-dl])[rwxsStT-]{9}\S*\s+\d+\s+(?:\S+\s+){1,2}\d+\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{1,2}):(\d{2})\s+(.+)$)"));
    // DOS/IIS: "06-19-15  12:30PM  <DIR>  name" or "06-19-2015  12:30  1234 name".
    static const QRegularExpression dosRe(QStringLiteral(
        R"(^(\d{2})-(\d{2})-(\d{2}|\d{4})\s+(\d{1,2}):(\d{2})\s*([AaPp][Mm])?\s+(<DIR>|\d+)\s+(.+)$)"));
    // The Unix form with a year in place of the clock time. The {1,2} allows the group column to
    // be missing, and \S* takes a mark such as "+" after the rights.
    static const QRegularExpression unixYearRe(QStringLiteral(
        R"(^([-dl])[rwxsStT-]{9}\S*\s+\d+\s+(?:\S+\s+){1,2}\d+\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{4})\s+(.+)$)"));

    FtpItem item;
    const QString text = line.toString();
    QRegularExpressionMatch m = unixYearRe.match(text);
    if (m.hasMatch()) {
        item.folder = m.captured(1) == u"d";
        const int month = MonthNumber(m.capturedView(2));
        const QDate date(m.captured(4).toInt(), month, m.captured(3).toInt());
        if (date.isValid())
            item.modified = QDateTime(date, QTime(0, 0), QTimeZone::utc());
        item.name = m.captured(5);
    } else if ((m = unixRe.match(text)).hasMatch()) {
        item.folder = m.captured(1) == u"d";
        const int month = MonthNumber(m.capturedView(2));
        // No year: the most recent such day that is not in the future.
        int year = nowUtc.date().year();
        QDate date(year, month, m.captured(3).toInt());
        // The extra day allows for a server whose local date is ahead of UTC. On 5 January, "Jan
        // 6" stays in this year, while "Dec 30" moves to the last one.
        if (date.isValid() && date > nowUtc.date().addDays(1))
            date = QDate(year - 1, month, m.captured(3).toInt());
        if (date.isValid())
            item.modified = QDateTime(date, QTime(m.captured(4).toInt(), m.captured(5).toInt()),
                                      QTimeZone::utc());
        item.name = m.captured(6);
    } else if ((m = dosRe.match(text)).hasMatch()) {
        item.folder = m.captured(7).compare(u"<DIR>", Qt::CaseInsensitive) == 0;
        int year = m.captured(3).toInt();
        // Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970.
        if (m.captured(3).size() == 2)
            year += year < 70 ? 2000 : 1900;
        int hour = m.captured(4).toInt();
        const QString ampm = m.captured(6).toUpper();
        // 12 is the special case of the 12-hour clock: 12:30PM stays 12:30, 12:30AM becomes 0:30
        // and 01:30PM becomes 13:30. Without a suffix the hour is taken as 24-hour time.
        if (ampm == u"PM" && hour < 12)
            hour += 12;
        else if (ampm == u"AM" && hour == 12)
            hour = 0;
        // This form puts the month before the day.
        const QDate date(year, m.captured(1).toInt(), m.captured(2).toInt());
        const QTime time(hour, m.captured(5).toInt());
        if (date.isValid() && time.isValid())
            item.modified = QDateTime(date, time, QTimeZone::utc());
        item.name = m.captured(8);
    } else {
        return std::nullopt;
    }
    // A link reads "name -> target"; only the part before the arrow is the name on the server.
    if (line.startsWith(u'l')) {
        const qsizetype arrow = item.name.indexOf(QStringLiteral(" -> "));
        if (arrow >= 0)
            item.name.truncate(arrow);
    }
    if (item.name == u"." || item.name == u".." || item.name.isEmpty())
        return std::nullopt;
    return item;
}

// The host enters the URL unencoded, so the pattern has no "/", "@" or blank, which would shift
// where the path or user begins. It takes a name or IPv4 address, or an IPv6 address in brackets,
// each with an optional port, as in "host:2121" or "[::1]:21". An empty host fails. The port is
// checked for one to five digits, not for its range.
bool FtpClient::IsValidHost(const QString& host)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(?:[A-Za-z0-9](?:[A-Za-z0-9.-]{0,252})|\[[0-9A-Fa-f:.]+\])(?::\d{1,5})?$)"));
    return re.match(host).hasMatch();
}

} // namespace vz::nimbra
