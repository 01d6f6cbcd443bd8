/*
 * Exercises the claim by which one start of the program becomes primary and later starts hand it
 * their photo over a local socket. The primary lives in the test's own thread and is served by its
 * event loop, while a competing start claims from a worker thread; a test must therefore keep
 * events running while it waits, or the two would block each other. Lock file and socket share a
 * temporary folder that is new for each test. The remaining tests set up leftovers of a dead
 * owner, a silent owner, malformed messages and a foreign user.
 */
#include "app/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using app::SingleInstance;
using Role = SingleInstance::Role;

namespace {

// Gives each test a socket path in a folder of its own, so no lock or socket carries over from one
// test to the next.
class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    [[nodiscard]] QString socketPath() const { return m_dir.filePath(QStringLiteral("velmora-test.socket")); }

    // A later start, in a thread of its own: its claim blocks until the primary,
    // served by this thread's event loop, answers.
    [[nodiscard]] QFuture<Role> startLater(const QUrl &photo, int timeoutMs = 5000) const
    {
        // The path and photo are captured by value, as the task runs on another thread. The
        // SingleInstance is built inside the task so that it belongs to the thread that blocks in
        // claim.
        return QtConcurrent::run([path = socketPath(), photo, timeoutMs] {
            SingleInstance later(path);
            return later.claim(photo, timeoutMs);
        });
    }

    // Waits for the claim while still serving events, which the primary in this thread needs to
    // answer. Calling result() straight away would block the thread and leave the later start to
    // run into its timeout.
    static Role awaitRole(const QFuture<Role> &future)
    {
        QFutureWatcher<Role> watcher;
        // The spy is connected before the future is set, so the finished signal cannot slip by.
        QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
        watcher.setFuture(future);
        if (!future.isFinished()) {
            EXPECT_TRUE(finished.wait(10000));
        }
        return future.result();
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SingleInstanceTest, FirstStartBecomesPrimaryAndListens)
{
    SingleInstance first(socketPath());
    EXPECT_EQ(first.claim(QUrl()), Role::primary);
    EXPECT_TRUE(QFileInfo::exists(socketPath()));
    // The lock lies beside the socket under the same name plus ".lock"; the tests further down
    // build that path by hand and depend on it.
    EXPECT_TRUE(QFileInfo::exists(socketPath() + QStringLiteral(".lock")));
}

TEST_F(SingleInstanceTest, LaterStartHandsItsPhotoToThePrimary)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.claim(QUrl()), Role::primary);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    // The space and the '#' would break a URL put together by hand: unescaped, everything from '#'
    // on would be read as a fragment and lost from the path.
    const QUrl photo = QUrl::fromLocalFile(QStringLiteral("/tmp/Summer 2024/#1 lake.jpg"));
    const QFuture<Role> later = startLater(photo);
    // This wait must come before awaitRole, which serves events too: QSignalSpy::wait looks for a
    // new emission, so a signal recorded earlier would leave it waiting until the timeout.
    ASSERT_TRUE(activated.wait(10000));
    EXPECT_EQ(awaitRole(later), Role::handedOver);
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).toUrl(), photo);
}

TEST_F(SingleInstanceTest, LaterStartWithoutPhotoOnlyActivates)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.claim(QUrl()), Role::primary);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    const QFuture<Role> later = startLater(QUrl());
    ASSERT_TRUE(activated.wait(10000));
    EXPECT_EQ(awaitRole(later), Role::handedOver);
    // The signal still comes without a photo, carrying an empty URL.
    EXPECT_TRUE(activated.at(0).at(0).toUrl().isEmpty());
}

TEST_F(SingleInstanceTest, ClosedPrimaryLetsTheNextStartTakeOver)
{
    {
        // The inner scope ends this primary before the next one claims the same path.
        SingleInstance first(socketPath());
        ASSERT_EQ(first.claim(QUrl()), Role::primary);
    }
    SingleInstance next(socketPath());
    EXPECT_EQ(next.claim(QUrl()), Role::primary);
}

TEST_F(SingleInstanceTest, LockAndSocketOfADeadOwnerAreTakenOver)
{
    // The pid of a process that has ended.
    QProcess shell;
    // The shell prints its own process id. Once waitForFinished has returned, the process is ended
    // and reaped, so the id belongs to nobody.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ASSERT_TRUE(shell.waitForFinished(10000));
    const QByteArray deadPid = shell.readAllStandardOutput().trimmed();
    ASSERT_FALSE(deadPid.isEmpty());

    QFile lock(socketPath() + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // These are the lines QLockFile writes: process id, application name, host name. The host must
    // be this machine, because a process id can only be looked up on the host it came from.
    lock.write(deadPid + "\nvelmora\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();

    // A socket file nobody listens on any more, as a killed owner leaves it.
    const QByteArray path = QFile::encodeName(socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that at least one zero byte of the cleared address remains to end the
    // path.
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Binding creates the socket file, and closing the descriptor does not remove it. As listen is
    // never called, the file stays behind with nobody to connect to.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);

    SingleInstance next(socketPath());
    ASSERT_EQ(next.claim(QUrl()), Role::primary);
    QSignalSpy activated(&next, &SingleInstance::activationRequested);
    // Becoming primary is not enough: a real handover shows that the stale socket was replaced by
    // one that listens.
    const QFuture<Role> later = startLater(QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")));
    ASSERT_TRUE(activated.wait(10000));
    EXPECT_EQ(awaitRole(later), Role::handedOver);
}

TEST_F(SingleInstanceTest, OwnerThatNeverAnswersLeavesAWindowOfOurOwn)
{
    // Holds the lock without opening a socket, like an owner that is alive but does not answer. It
    // must stay in scope until the claim has returned.
    QLockFile held(socketPath() + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));

    SingleInstance later(socketPath());
    // The short timeout of 300 ms bounds the claim, which ends as standalone instead of failing or
    // waiting on.
    EXPECT_EQ(later.claim(QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")), 300), Role::standalone);
}

TEST_F(SingleInstanceTest, MessagesThatAreNotOursAreRefused)
{
    SingleInstance first(socketPath());
    ASSERT_EQ(first.claim(QUrl()), Role::primary);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    const struct {
        const char *name;
        QByteArray bytes;
    } messages[] = {
        {"not JSON", "open /etc/passwd\n"},
        {"not an object", "[\"file:///tmp/a.jpg\"]\n"},
        {"a remote URL", "{\"open\":\"https://example.com/a.jpg\"}\n"},
        {"a path instead of a URL", "{\"open\":\"/tmp/a.jpg\"}\n"},
        {"endless without a line end", QByteArray(200 * 1024, 'x')},
    };
    for (const auto &message : messages) {
        SCOPED_TRACE(message.name);
        QLocalSocket client;
        QSignalSpy disconnected(&client, &QLocalSocket::disconnected);
        client.connectToServer(socketPath());
        // Works without the event loop, since the system completes a local connection as soon as
        // the socket is listening.
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write(message.bytes);
        // Client and primary share this thread, so this one wait both sends the bytes and lets the
        // primary read them and hang up.
        ASSERT_TRUE(disconnected.wait(10000));
        EXPECT_FALSE(client.readAll().startsWith("ok"));
    }
    EXPECT_EQ(activated.size(), 0);
}

TEST_F(SingleInstanceTest, AnotherUsersProcessCannotHandOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";

    SingleInstance first(socketPath());
    ASSERT_EQ(first.claim(QUrl()), Role::primary);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);
    // Open the folder and the socket to everyone, so that only the peer check stands.
    QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7777));
    // Qt uses one hex digit each for owner, user, group and others, so 0x7777 is read, write and
    // execute for all. Connecting to a local socket needs write permission on its file.
    QFile::setPermissions(socketPath(), QFileDevice::Permissions(0x7777));

    QProcess stranger;
    // Runs in the child between fork and exec. Groups and group id go first, because after setuid
    // the process no longer has the right to change them. On failure _exit leaves without running
    // the exit handlers copied from the test.
    stranger.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
    });
    stranger.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QStringLiteral("import socket, sys\n"
                                                         "s = socket.socket(socket.AF_UNIX)\n"
                                                         "s.connect(sys.argv[1])\n"
                                                         "try:\n"
                                                         "    s.sendall(b'{\"open\":\"file:///tmp/a.jpg\"}\\n')\n"
                                                         "    print('answer', repr(s.recv(16)))\n"
                                                         "except OSError:\n"
                                                         "    print('dropped')\n"),
                    socketPath()});
    ASSERT_TRUE(stranger.waitForStarted(10000));
    // Waits through the event loop rather than with waitForFinished, because the primary has to be
    // served while the script talks to it.
    QSignalSpy finished(&stranger, &QProcess::finished);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(stranger.exitCode(), 0) << stranger.readAllStandardError().toStdString();
    // It gets through to the socket (python fails otherwise), and is dropped unanswered.
    const QByteArray reply = stranger.readAllStandardOutput().trimmed();
    // Both endings count as a refusal: an orderly close makes recv return no bytes, printed as
    // "answer b''", while a connection cut during sending or receiving raises OSError and prints
    // "dropped".
    EXPECT_TRUE(reply == "answer b''" || reply == "dropped") << reply.toStdString();
    EXPECT_EQ(activated.size(), 0);
}
