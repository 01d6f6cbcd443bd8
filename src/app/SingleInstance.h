#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace app {

// One window per user and display: the first instance holds a lock file and listens
// on a local socket beside it; a later one hands its photo over and exits.
//
// The message is one line of JSON, {"open": "file:///..."} or {} to only come to the
// front, answered by "ok". Only processes of the same user may connect: the socket
// sits in the user's runtime folder, and the peer's user id is checked as well.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,    // this process shows the window and listens for others
        handedOver, // a running instance took the request; this process is done
        standalone, // the running instance did not answer; show a window of our own
    };

    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket for the current user and display session.
    [[nodiscard]] static QString defaultSocketPath();

    // Becomes the primary instance, or hands `photo` (possibly empty) to the one
    // running. Blocks for at most `timeoutMs` while a starting primary gets ready.
    [[nodiscard]] Role claim(const QUrl &photo, int timeoutMs = 5000);

    [[nodiscard]] QString socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // Another instance was started; `photo` is empty when it had none.
    void activationRequested(const QUrl &photo);

private:
    bool listen();
    bool handOver(const QUrl &photo, int timeoutMs);
    void serve(QLocalSocket *socket);

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace app
