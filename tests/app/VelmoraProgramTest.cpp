// The application program itself: its command line, and a second start handing its
// photo to the running window.

#include "Fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The exit code starts at -1, which none of the tests expects.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects both output channels. It suits only starts that finish
// by themselves; one that opens a window would run into the 60-second limit.
ProgramRun runVelmora(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELMORA_APP), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Polls the way QTRY_VERIFY does, serving events in between.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tried before the clock, so one that already holds returns at once, and it
    // is tried again after each pause before time can run out.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Runs the real program against a private runtime folder and keeps up to two windows alive for a
// test. Whether a photo was opened is read from the recent-files list, as the window itself cannot
// be looked into from here.
class VelmoraProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        ASSERT_TRUE(m_photos.isValid());
        // The test main already points HOME and the XDG folders at a temporary folder.
        m_environment = QProcessEnvironment::systemEnvironment();
        // A runtime folder for each test keeps its socket apart from other tests and from a
        // program the user has running.
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_environment.remove(QStringLiteral("DISPLAY"));
        m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The offscreen platform needs no display server and the software backend no graphics
        // hardware, so a window can start on a bare build machine.
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    }

    // Runs after a failed assertion in the test body as well, so no window is left behind. Waiting
    // after the kill makes sure the process has ended before its temporary folders are removed.
    void TearDown() override
    {
        for (QProcess *window : {&m_first, &m_next}) {
            if (window->state() != QProcess::NotRunning) {
                window->kill();
                window->waitForFinished(10000);
            }
        }
    }

    // The name expected when neither DISPLAY nor WAYLAND_DISPLAY is set, which SetUp takes care
    // of.
    [[nodiscard]] QString socketPath() const { return m_runtime.filePath(QStringLiteral("velmora-nodisplay.socket")); }

    QString writePhoto(const QString &name)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(90, 140, 200));
        const QString path = m_photos.filePath(name);
        EXPECT_TRUE(writeImageFile(image, path));
        return path;
    }

    // The freedesktop recent-files list, which the window notes every opened photo in.
    static bool noted(const QString &photo)
    {
        // Read from this process's own XDG_DATA_HOME, which the window inherits through
        // m_environment. The list may outlive a test, but photos lie in a new temporary folder
        // each time, so an old entry does not match.
        QFile recent(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("recently-used.xbel")));
        // The file may not exist yet; returning false lets waitUntil keep polling.
        if (!recent.open(QIODevice::ReadOnly))
            return false;
        // The list holds URLs, so the path is compared in encoded form: "first light.jpg" is
        // looked up as "first%20light.jpg".
        return QString::fromUtf8(recent.readAll()).contains(QUrl::fromLocalFile(photo).toString(QUrl::FullyEncoded));
    }

    // A failed assertion here returns only from this helper; the test that called it goes on.
    void startWindow(QProcess &window, const QStringList &arguments)
    {
        window.setProcessEnvironment(m_environment);
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(QStringLiteral(VELMORA_APP), arguments);
        ASSERT_TRUE(window.waitForStarted(30000));
    }

    QTemporaryDir m_runtime;
    QTemporaryDir m_photos;
    QProcessEnvironment m_environment;
    QProcess m_first;
    QProcess m_next;
};

} // namespace

TEST_F(VelmoraProgramTest, HelpAndVersionPrintWithoutAWindow)
{
    // No display at all, and a platform that needs one: a window would fail to start.
    QProcessEnvironment noDisplay = m_environment;
    // The xcb platform needs an X server, and SetUp has removed DISPLAY.
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    const ProgramRun help = runVelmora({QStringLiteral("--help")}, noDisplay);
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: velmora [OPTIONS] [PHOTO]"))) << help.out.toStdString();

    const ProgramRun version = runVelmora({QStringLiteral("--version")}, noDisplay);
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringLiteral("velmora %1\n").arg(QStringLiteral(VELMORA_VERSION)));
}

TEST_F(VelmoraProgramTest, WrongArgumentsFailWithAReason)
{
    const ProgramRun unknown = runVelmora({QStringLiteral("--fullscreen")}, m_environment);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("velmora: unknown option '--fullscreen'"))) << unknown.err.toStdString();

    const ProgramRun two = runVelmora({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}, m_environment);
    EXPECT_EQ(two.exitCode, 2);
    EXPECT_TRUE(two.err.contains(QStringLiteral("one photo at a time"))) << two.err.toStdString();
    // Neither refused start may leave a socket, or a later start would find a window that is not
    // there.
    EXPECT_FALSE(QFileInfo::exists(socketPath())) << "a refused start must not claim the window";
}

TEST_F(VelmoraProgramTest, PhotoOnTheCommandLineOpens)
{
    const QString photo = writePhoto(QStringLiteral("first light.jpg"));
    startWindow(m_first, {photo});
    EXPECT_TRUE(waitUntil([&] { return noted(photo); })) << "the photo was never opened";
    // A window that noted the photo and then crashed would pass the check above but not this one.
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

TEST_F(VelmoraProgramTest, SecondStartHandsItsPhotoToTheRunningWindow)
{
    startWindow(m_first, {});
    // The socket shows that the first window is ready. Without this wait the second start could
    // win the claim and open a window itself.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socketPath()); }));

    // Relative to the second start's own working folder, not the window's.
    const QString photo = writePhoto(QStringLiteral("harbour.png"));
    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.setWorkingDirectory(m_photos.path());
    // The bare name only leads to the right file if the second start makes it absolute before
    // handing it over, since the first window has another working folder.
    second.start(QStringLiteral(VELMORA_APP), {QStringLiteral("harbour.png")});
    ASSERT_TRUE(second.waitForFinished(60000));
    // Looked at separately, because an exit code means nothing after a crash.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    EXPECT_TRUE(waitUntil([&] { return noted(photo); })) << "the running window did not open the photo";
    EXPECT_EQ(m_first.state(), QProcess::Running);
}

TEST_F(VelmoraProgramTest, StartAfterACrashTakesOver)
{
    startWindow(m_first, {});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socketPath()); }));
    m_first.kill(); // leaves its lock and its socket behind
    ASSERT_TRUE(m_first.waitForFinished(10000));
    // Makes sure the stale socket is really there; otherwise the takeover below would prove
    // nothing.
    ASSERT_TRUE(QFileInfo::exists(socketPath()));

    const QString photo = writePhoto(QStringLiteral("after.jpg"));
    startWindow(m_next, {photo});
    EXPECT_TRUE(waitUntil([&] { return noted(photo); })) << "the new window did not open the photo";
    EXPECT_EQ(m_next.state(), QProcess::Running);
}
