// velmora-server: runs the render service until SIGTERM or SIGINT.

#include "ServerOptions.h"

#include "core/ImageMemory.h"
#include "core/Resources.h"
#include "service/IdTokens.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// The key from --api-key-file, or one made once and kept in the data folder.
bool loadApiKey(ServerOptions &options, const QString &dataDirectory, QString *message)
{
    QString path = options.apiKeyFile;
    if (path.isEmpty()) {
        path = QDir(dataDirectory).filePath(QStringLiteral("api-key"));
        // Only the default file is created when missing; a path given with --api-key-file that
        // does not exist fails at the open below.
        if (!QFile::exists(path)) {
            QDir().mkpath(dataDirectory);
            // QSaveFile writes to a temporary file and renames it in commit, so an early return
            // below leaves no partial key under the final name.
            QSaveFile out(path);
            if (!out.open(QIODevice::WriteOnly)) {
                *message = QStringLiteral("Cannot write %1.").arg(path);
                return false;
            }
            // Set before the key is written, so the bytes do not first sit in a file with wider
            // permissions.
            out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            QByteArray key(24, Qt::Uninitialized);
            QFile random(QStringLiteral("/dev/urandom"));
            if (!random.open(QIODevice::ReadOnly) || random.read(key.data(), key.size()) != key.size()) {
                *message = QStringLiteral("Cannot read random bytes for a new API key.");
                return false;
            }
            // The 24 bytes become 48 hex digits; the newline is trimmed again when the file is
            // read.
            out.write(key.toHex() + '\n');
            if (!out.commit()) {
                *message = QStringLiteral("Cannot write %1.").arg(path);
                return false;
            }
            std::fprintf(stderr, "velmora-server: made a new API key in %s\n", qPrintable(path));
        }
    }
    // A key made just now is read back here too, so new and existing files pass the same trimming
    // and empty check.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *message = QStringLiteral("Cannot read the API key file %1.").arg(path);
        return false;
    }
    options.config.apiKey = QString::fromUtf8(file.readAll().trimmed());
    if (options.config.apiKey.isEmpty()) {
        *message = QStringLiteral("The API key file %1 is empty.").arg(path);
        return false;
    }
    return true;
}

} // namespace

// Exits with 0 after --help, a key rotation or an orderly stop, with 2 for wrong options, and with
// 1 when the rotation, the API key or the start fails.
int main(int argc, char **argv)
{
    keepImageBuffersMapped();
    // The signals are taken by sigwait below; every thread started from here on
    // inherits the block, so none of them is interrupted by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // sigwait needs both signals blocked; otherwise their default action would end the process
    // before service.stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection that the peer has closed then fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-server"));

    QString message;
    bool helpShown = false;
    auto options = parseServerOptions(QCoreApplication::arguments(), &message, &helpShown);
    if (!options) {
        std::fputs(qPrintable(message + QLatin1Char('\n')), helpShown ? stdout : stderr);
        return helpShown ? 0 : 2;
    }
    auto &config = options->config;
    // With XDG_DATA_HOME unset or empty and a home of /home/a, this gives
    // /home/a/.local/share/velmora/service. It must be settled before the key paths below are
    // built from it.
    if (config.dataDirectory.isEmpty()) {
        const QByteArray xdg = qgetenv("XDG_DATA_HOME");
        config.dataDirectory = (xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : QFile::decodeName(xdg))
                               + QStringLiteral("/velmora/service");
    }
    if (config.resourceDirectory.isEmpty())
        config.resourceDirectory = resourceDirectory();
    // Rotation returns before an API key is loaded or the service is built, so it needs neither.
    if (options->rotateSigningKey) {
        const QString keyFile = config.signingKeyFile.isEmpty()
                                    ? QDir(config.dataDirectory).filePath(QStringLiteral("signing-key"))
                                    : config.signingKeyFile;
        try {
            const int kept = Velmora::Service::IdTokenSigner::rotateKeyFile(keyFile, QDateTime::currentSecsSinceEpoch());
            std::fprintf(stderr, "velmora-server: %s holds %d keys; the new one signs %s\n", qPrintable(keyFile), kept,
                         kept == 1 ? "now" : "in one hour");
            return 0;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "velmora-server: %s\n", error.what());
            return 1;
        }
    }
    // A worker loads no API key, so a missing or empty key file does not stop it from starting.
    const bool servesHttp = config.role != Velmora::Service::ServiceRole::worker;
    if (servesHttp && !loadApiKey(*options, config.dataDirectory, &message)) {
        std::fprintf(stderr, "velmora-server: %s\n", qPrintable(message));
        return 1;
    }

    Velmora::Service::RenderService service(config);
    if (!service.start(&message)) {
        std::fprintf(stderr, "velmora-server: %s\n", qPrintable(message));
        return 1;
    }
    if (servesHttp)
        std::fprintf(stderr, "velmora-server: listening on %s:%u with %d workers, data in %s\n",
                     qPrintable(service.config().listenAddress), unsigned(service.port()), service.config().workers,
                     qPrintable(service.config().dataDirectory));
    else
        std::fprintf(stderr, "velmora-server: worker %s rendering queued jobs with %d threads\n",
                     qPrintable(service.config().workerName), service.config().workers);
    std::fflush(stderr);

    int received = 0;
    // The main thread waits here and main does not call app.exec(), so queued calls or timers must
    // not rely on an event loop in this thread.
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "velmora-server: %s received; finishing running jobs\n",
                 received == SIGTERM ? "SIGTERM" : "SIGINT");
    // Both signals are still blocked, so a second one stays pending and does not cut this call
    // short.
    service.stop(Velmora::Service::StopMode::finishRunning);
    std::fprintf(stderr, "velmora-server: stopped\n");
    return 0;
}
