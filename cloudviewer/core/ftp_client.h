#pragma once
// A small FTP client over libcurl with what the transfer thread needs:
// log in, change and make folders, list a folder, get and put files.
//
// Server folders are given as lists of name parts; on the wire they are
// joined with "/" and percent-encoded as UTF-8, so a name cannot change
// the request. Every request has a connect time-out and a time limit in
// all, gives up on a stalled transfer and stops at once when the cancel
// flag is set. The password is
// handed to libcurl only and never appears in an error text.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace vz::nimbra {

// One entry of a folder listing.
struct FtpItem {
    QString name;
    bool folder = false;
    QDateTime modified;   // UTC; invalid when the server did not say
};

struct FtpLimits {
    int connectTimeoutMs = 10000;   // connect and log in
    int stallSeconds = 60;          // a request without progress for this long fails
    // What the server may send: a folder listing is refused beyond these,
    // a file beyond maxFileBytes (its partial copy is dropped).
    qint64 maxListingBytes = 4 * 1024 * 1024;
    int maxListingItems = 10000;
    qint64 maxFileBytes = 32 * 1024 * 1024;
    // How long a request may take in all, however slowly the server keeps
    // sending: a listing (and a request that moves no data) requestSeconds;
    // a file fileSeconds plus its size (a download: maxFileBytes) at
    // minBytesPerSecond.
    int requestSeconds = 180;   // the largest listing (4 MB) takes about two minutes at 32 KB/s
    int fileSeconds = 60;
    qint64 minBytesPerSecond = 32 * 1024;
    // What the downloads of one pass over the job ring may do on the disk:
    // a download starts only while the pass has fetched less than
    // maxBytesPerPass and the disk has maxFileBytes + minFreeBytes free;
    // at most maxFoldersPerPass local folders are made.
    qint64 maxBytesPerPass = 256 * 1024 * 1024;
    qint64 minFreeBytes = 64 * 1024 * 1024;
    int maxFoldersPerPass = 200;

    // The time a transfer of `bytes` may take, in seconds.
    int FileSeconds(qint64 bytes) const
    {
        return int(std::min<qint64>(fileSeconds + bytes / std::max<qint64>(1, minBytesPerSecond), 1 << 30));
    }
};

class FtpClient {
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // `host` is a name or address, optionally with ":port" (21 when none);
    // an IPv6 address goes in brackets. Changing the login disconnects.
    void SetLogin(const QString& user, const QString& password, const QString& host);
    QString User() const;
    QString Host() const;

    void SetLimits(const FtpLimits& limits);
    // A flag that, once set, makes the running and every later request fail
    // at once with "Cancelled". Not owned; null for none.
    void SetCancelFlag(const std::atomic<bool>* cancel);

    // Whether the last request got through to a logged-in session.
    bool Connected() const;
    // Whether the last request failed because the server sent more than a
    // limit allows or took longer than its time limit, and how many data
    // bytes it sent before it was cut.
    bool LimitExceeded() const;
    qint64 BytesReceived() const;
    // Logs in (and keeps the session for the next requests).
    bool Connect(QString* error);
    // Closes the session.
    void Disconnect();

    bool ChangeDir(const QStringList& folder, QString* error);
    // Creates every missing level of `folder`.
    bool MakeDir(const QStringList& folder, QString* error);
    // The folder's entries, without "." and "..". `lines` receives the
    // number of listing lines the server sent. Refused (LimitExceeded) when
    // the listing is longer than the limits allow; no entry is given then.
    bool List(const QStringList& folder, std::vector<FtpItem>& items, int& lines, QString* error);
    // Fetches folder/name into `localFile` (binary). The local file is
    // replaced only when the whole file has arrived; a file larger than
    // maxFileBytes is refused (LimitExceeded) and nothing of it is kept.
    bool Get(const QStringList& folder, const QString& name, const QString& localFile, QString* error);
    // Stores `localFile` as folder/name (binary), replacing it.
    bool Put(const QString& localFile, const QStringList& folder, const QString& name, QString* error);

    // Listing parsers, public for their tests. An MLSD line is "facts name";
    // a LIST line is in the Unix "ls -l" or the DOS/IIS form. Nothing for a
    // line that is no entry (a total line, ".", "..", an unknown form).
    static std::optional<FtpItem> ParseMlsdLine(QStringView line);
    static std::optional<FtpItem> ParseListLine(QStringView line, const QDateTime& nowUtc);
    // True when the host text is a name, IPv4 or bracketed IPv6 address with
    // an optional port, and nothing else.
    static bool IsValidHost(const QString& host);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vz::nimbra
