// Local (Unix domain) sockets as files in a folder, whatever the folder's
// path length, and a listener that removes only the socket file it made.
//
// A socket address holds at most 107 bytes of path. A path that does not
// fit is reached through a descriptor of its folder ("/proc/self/fd/N/name"),
// so a long runtime folder works as a short one does. Every connection is
// checked: a peer of another user is dropped.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalSocket;

namespace vz {

// The longest path a socket address holds (the terminating zero apart).
int MaxSocketPathBytes();

// Connects socket to the listening socket file at path, waiting at most
// timeoutMs for a listener whose queue is full. False, with the reason in
// errorText, when nobody listens there, the path cannot be reached or the
// peer runs as another user.
bool ConnectLocal(QLocalSocket& socket, const QString& path, int timeoutMs,
                  QString* errorText = nullptr);

// Connects socket to the socket listening under `name` in the abstract
// namespace, which no file stands for, and which any user could take: the
// peer counts only when it runs as this user and is the process `pid`.
// False, with the reason in errorText, otherwise.
bool ConnectAbstract(QLocalSocket& socket, const QByteArray& name, qint64 pid, int timeoutMs,
                     QString* errorText = nullptr);

// A listening socket file. Accepts in the thread it lives in, and only
// peers of this user.
class LocalListener : public QObject {
    Q_OBJECT
public:
    explicit LocalListener(QObject* parent = nullptr);
    ~LocalListener() override;

    // Listens on path (mode 0600). A file already there is left alone and
    // the call fails: a caller that found it dead removes it first.
    bool Listen(const QString& path);

    // Listens under `name` in the abstract namespace (no file): false when
    // another socket has the name. Peers of this user alone are accepted.
    bool ListenAbstract(const QByteArray& name);

    // Stops listening. The socket file is removed only while it is still the
    // one Listen made: another program that replaced it keeps its own.
    void Close();

    bool IsListening() const;
    // Whether the file at Path() is still this listener's socket.
    bool OwnsFile() const;
    QString Path() const;
    QString ErrorText() const;

signals:
    // A connection of this user. The socket is a child of the listener;
    // the receiver may take it, or close the listener, but not delete it.
    void Accepted(QLocalSocket* socket);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace vz
