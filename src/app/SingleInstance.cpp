#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace app {

namespace {

// A path and a few keys; anything longer is not one of ours.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
const QByteArray kAccepted = QByteArrayLiteral("ok\n");

// The socket folder is the user's own, but a socket that an earlier process of
// another user left behind, or a folder with loose permissions, must not let
// someone else open files in this user's window.
bool peerIsSameUser(const QLocalSocket &socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

// One instance per display session, the way a session bus would scope it: a second
// login or a test display on the same machine gets a window of its own.
QString sessionName()
{
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("nodisplay");
    QString name;
    for (const QChar c : display)
        name.append(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') ? c : QLatin1Char('_'));
    return name;
}

QByteArray message(const QUrl &photo)
{
    QJsonObject object;
    if (!photo.isEmpty())
        object.insert(QStringLiteral("open"), photo.toString(QUrl::FullyEncoded));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// The photo a message asks for: nullopt when the message is not understood.
std::optional<QUrl> photoOf(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue open = document.object().value(QStringLiteral("open"));
    if (open.isUndefined())
        return QUrl();
    const QUrl photo(open.toString(), QUrl::StrictMode);
    if (!photo.isValid() || !photo.isLocalFile())
        return std::nullopt;
    return photo;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server != nullptr)
        m_server->close(); // removes the socket file before the lock is released
}

QString SingleInstance::defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).absoluteFilePath(QStringLiteral("velmora-%1.socket").arg(sessionName()));
}

SingleInstance::Role SingleInstance::claim(const QUrl &photo, int timeoutMs)
{
    m_lock = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".lock"));
    // A window may stay open for weeks: only a dead owner makes the lock stale.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        if (!listen())
            qWarning("velmora: cannot listen on %s; later starts open windows of their own",
                     qPrintable(m_socketPath));
        return Role::primary;
    }
    if (m_lock->error() == QLockFile::LockFailedError && handOver(photo, timeoutMs))
        return Role::handedOver;
    // No lock to be had (a read-only folder) or an owner that never answers: the user
    // still gets the photo, in a window of this process.
    return Role::standalone;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock makes any socket file left here a dead instance's.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsSameUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const auto readMessage = [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxMessageBytes)
                socket->abort();
            return;
        }
        const std::optional<QUrl> photo = photoOf(socket->readLine(kMaxMessageBytes));
        if (!photo) {
            socket->abort();
            return;
        }
        socket->write(kAccepted);
        socket->disconnectFromServer();
        Q_EMIT activationRequested(*photo);
    };
    connect(socket, &QLocalSocket::readyRead, this, readMessage);
    if (socket->bytesAvailable() > 0)
        readMessage();
}

bool SingleInstance::handOver(const QUrl &photo, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto remaining = [&] { return int(qMax<qint64>(0, timeoutMs - clock.elapsed())); };
    do {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(remaining())) {
            socket.write(message(photo));
            if (!socket.waitForBytesWritten(remaining()))
                return false;
            QByteArray reply;
            while (!reply.endsWith('\n') && reply.size() < 16 && socket.waitForReadyRead(remaining()))
                reply += socket.readAll();
            reply += socket.readAll();
            return reply == kAccepted;
        }
        // The owner takes the lock a moment before it listens; a start at the same
        // instant lands here and tries again shortly.
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

} // namespace app
