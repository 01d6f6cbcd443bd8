/*
 * Starts the built server program as a separate process and judges it from outside: by its exit
 * code, its output and its HTTP answers. The first two tests expect it to end by itself after
 * reading its options. The last one lets it serve, learns the port from its log, makes two
 * requests and then stops it with a signal.
 */
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>

TEST(ServerProgram, HelpDocumentsEveryFlag)
{
    QProcess server;
    server.start(QStringLiteral(VELMORA_SERVER_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(server.waitForFinished(30000));
    EXPECT_EQ(server.exitCode(), 0);
    const QString help = QString::fromUtf8(server.readAllStandardOutput());
    // SIGTERM is not a flag, but the help must mention it too. A missing entry is named in the
    // failure.
    for (const char *flag : {"--listen", "--data", "--api-key-file", "--workers", "--max-body", "--provider-url",
                             "--provider-key-file", "--help", "SIGTERM", "--database", "--role",
                             "--worker-name", "--lease", "--signing-key-file"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(flag))) << flag;
}

// Each list holds a single option and its value, so a refusal can rest on the value, as with 0
// workers, or on what was not given beside it. Exit code 2 is expected in each case, and the
// program must end rather than start serving.
TEST(ServerProgram, WrongOptionsAreRefused)
{
    for (const QStringList &arguments : {QStringList{QStringLiteral("--listen"), QStringLiteral("nowhere")},
                                         QStringList{QStringLiteral("--workers"), QStringLiteral("0")},
                                         QStringList{QStringLiteral("--provider-url"), QStringLiteral("http://x")},
                                         QStringList{QStringLiteral("--role"), QStringLiteral("worker")},
                                         QStringList{QStringLiteral("--role"), QStringLiteral("janitor")},
                                         QStringList{QStringLiteral("--database"), QStringLiteral("/tmp/x.sqlite")},
                                         QStringList{QStringLiteral("--lease"), QStringLiteral("0")}}) {
        QProcess server;
        server.start(QStringLiteral(VELMORA_SERVER_PROGRAM), arguments);
        ASSERT_TRUE(server.waitForFinished(30000));
        EXPECT_EQ(server.exitCode(), 2) << arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(ServerProgram, ServesUntilSigtermThenExitsCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // Waiting for readable data follows the current read channel, and the log arrives on standard
    // error.
    server.setReadChannel(QProcess::StandardError);
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    server.start(QStringLiteral(VELMORA_SERVER_PROGRAM),
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), dir.path(),
                  QStringLiteral("--workers"), QStringLiteral("1")});
    ASSERT_TRUE(server.waitForStarted(30000));
    QString log;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch match;
    // Output arrives in pieces, so the text is gathered and searched again after each read. If
    // nothing comes for 30 seconds, the test stops and shows the log so far.
    while (!(match = listening.match(log)).hasMatch()) {
        ASSERT_TRUE(server.waitForReadyRead(30000)) << log.toStdString();
        log += QString::fromUtf8(server.readAllStandardError());
    }
    const int port = match.captured(1).toInt();
    httplib::Client client("127.0.0.1", port);
    const auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    // A key was made for this data folder and is needed for sign-up.
    QFile keyFile(dir.filePath(QStringLiteral("api-key")));
    // The server was given no key, so this file in the data folder is where the test learns it.
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const std::string key = keyFile.readAll().trimmed().toStdString();
    const auto signUp = client.Post("/v1/accounts:signUp?key=" + key, "{}", "application/json");
    ASSERT_TRUE(signUp);
    EXPECT_EQ(signUp->status, 200);

    ::kill(pid_t(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(30000));
    // A normal exit means the program handled the signal and returned by itself; the default
    // action of SIGTERM would end it as a crash.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    // Picks up the lines written since the port was found, among them those of both requests.
    log += QString::fromUtf8(server.readAllStandardError());
    // One line per request, and no secret in any of them.
    EXPECT_TRUE(log.contains(QStringLiteral("GET /healthz 200")));
    // The status follows the path directly, so the query string, which carries the key, is left
    // out of the log line.
    EXPECT_TRUE(log.contains(QStringLiteral("POST /v1/accounts:signUp 200")));
    EXPECT_FALSE(log.contains(QString::fromStdString(key)));
    EXPECT_FALSE(log.contains(QStringLiteral("refreshToken")));
}
