/*
 * Runs the render command against a FakeRenderService instead of a real backend. writeBackendFile
 * puts the fake server's URLs and key into a JSON file, and the --backend option points the
 * command at it. After a successful run a test reads server.lastPayload() to see what was sent,
 * and it does so before the next run sends another request. The failure test sets the server's
 * reply first, then checks the exit code, the error text and that no output was written.
 */
#include "CliRunner.h"
#include "FakeRenderService.h"
#include "Fixtures.h"

#include "catalog/SkyCatalog.h"
#include "core/Resources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A backend.json that sends the command line to the service.
QString writeBackendFile(const QTemporaryDir &dir, const FakeRenderService &server)
{
    const QString base = server.baseUrl().toString();
    // The three URLs share the fake server's base, so sign-up, token refresh and function calls
    // all go to it. The {region} and {name} markers are written literally, for the reader of the
    // file to fill in.
    const QJsonObject config{{u"kind"_s, u"remote"_s},
                             {u"apiKey"_s, server.apiKey()},
                             {u"signUpUrl"_s, base + u"/v1/accounts:signUp"_s},
                             {u"refreshUrl"_s, base + u"/v1/token"_s},
                             {u"functionUrl"_s, base + u"/{region}/{name}"_s}};
    const QString path = dir.filePath(u"backend.json"_s);
    QFile file(path);
    // EXPECT_TRUE and not ASSERT_TRUE, because a fatal assertion returns without a value and this
    // function has to return a QString.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The data is flushed when file is destroyed at the end of the function, so the JSON is
    // complete before the caller can start the command with the returned path.
    file.write(QJsonDocument(config).toJson());
    return path;
}

TEST(CliRender, RendersASkyThroughTheBackendAndWritesAPng)
{
    const QList<Sky> skies = SkyCatalog(resourceDirectory()).allSkies();
    // The test takes whichever sky comes first and relies on no fixed id, but it needs at least
    // one; first() on an empty list is not allowed.
    if (skies.isEmpty())
        GTEST_SKIP() << "no bundled skies in this build";
    QTemporaryDir dir;
    FakeRenderService server;
    const QString photo = dir.filePath(u"Beach.jpg"_s);
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(640, 480), photo));
    const QString output = dir.filePath(u"out.png"_s);

    const CliResult run = runCli({u"render"_s, u"sky"_s, photo, u"--sky"_s, skies.first().id, u"--resolution"_s, u"2K"_s,
                                  u"--notes"_s, u"calm"_s, u"-o"_s, output, u"--backend"_s, writeBackendFile(dir, server)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Checks the first bytes of the content, since the .png ending of the path proves nothing
    // about the format.
    EXPECT_TRUE(written.read(4).startsWith("\x89PNG"));
    EXPECT_EQ(QImage(output).size(), QSize(640, 480));
    EXPECT_TRUE(run.out.contains(skies.first().name)) << run.out.toStdString();
    const QJsonObject payload = server.lastPayload();
    EXPECT_EQ(payload.value(u"task"_s).toString(), u"sky"_s);
    EXPECT_EQ(payload.value(u"resolution"_s).toString(), u"2K"_s);
    // No --aspect was given, so the ratio has to come from the photo: 640 x 480 reduces to 4:3.
    EXPECT_EQ(payload.value(u"aspectRatio"_s).toString(), u"4:3"_s);
    EXPECT_EQ(payload.value(u"notes"_s).toString(), u"calm"_s);
    EXPECT_TRUE(payload.contains(u"sky"_s));
}

TEST(CliRender, EditAndUpscaleSendTheirOwnKeys)
{
    QTemporaryDir dir;
    FakeRenderService server;
    const QString photo = dir.filePath(u"p.png"_s);
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(300, 200), photo));
    const QString reference = dir.filePath(u"r.jpg"_s);
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(100, 100, 9), reference));
    const QString backend = writeBackendFile(dir, server);

    // The spaces around the prompt must be gone in the payload. The same reference is passed twice
    // on purpose: both must be sent, so repeats are not merged.
    CliResult run = runCli({u"render"_s, u"edit"_s, photo, u"--prompt"_s, u" warmer light "_s, u"--ref"_s, reference,
                            u"--ref"_s, reference, u"--aspect"_s, u"16:9"_s, u"-o"_s, dir.filePath(u"e.png"_s),
                            u"--backend"_s, backend});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonObject payload = server.lastPayload();
    EXPECT_EQ(payload.value(u"prompt"_s).toString(), u"warmer light"_s);
    EXPECT_EQ(payload.value(u"references"_s).toArray().size(), 2);
    // The photo is 300 x 200, which is 3:2, so 16:9 shows that the option wins over the photo's
    // own ratio.
    EXPECT_EQ(payload.value(u"aspectRatio"_s).toString(), u"16:9"_s);

    run = runCli({u"render"_s, u"upscale"_s, photo, u"--approach"_s, u"faithful"_s, u"--factor"_s, u"3"_s, u"-o"_s,
                  dir.filePath(u"u.png"_s), u"--backend"_s, backend});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    payload = server.lastPayload();
    EXPECT_EQ(payload.value(u"upscaleFactor"_s).toDouble(), 3.0);
    // The photo is a PNG here, and the type sent must say so instead of assuming JPEG.
    EXPECT_EQ(payload.value(u"photoMime"_s).toString(), u"image/png"_s);
}

TEST(CliRender, FailsWithAClearMessage)
{
    QTemporaryDir dir;
    FakeRenderService server;
    const QString photo = dir.filePath(u"p.jpg"_s);
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(100, 80), photo));
    const QString backend = writeBackendFile(dir, server);
    const QString output = dir.filePath(u"o.png"_s);

    // Has to be set before the run, since the server answers while runCli is working.
    server.setReply(FakeRenderService::Reply::internal);
    CliResult run = runCli({u"render"_s, u"upscale"_s, photo, u"-o"_s, output, u"--backend"_s, backend});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains(FakeRenderService::kInternalMessage)) << run.err.toStdString();
    // A failed render must not leave a file at the output path.
    EXPECT_FALSE(QFile::exists(output));

    // In order: an unknown sky id, an edit without a prompt, a factor of 5 where 3 is accepted
    // above, a photo that does not exist, and a command without output or backend.
    const QStringList refused[] = {
        {u"render"_s, u"sky"_s, photo, u"--sky"_s, u"no/such-sky"_s, u"-o"_s, output, u"--backend"_s, backend},
        {u"render"_s, u"edit"_s, photo, u"-o"_s, output, u"--backend"_s, backend},
        {u"render"_s, u"upscale"_s, photo, u"--factor"_s, u"5"_s, u"-o"_s, output, u"--backend"_s, backend},
        {u"render"_s, u"upscale"_s, dir.filePath(u"missing.jpg"_s), u"-o"_s, output, u"--backend"_s, backend},
        {u"render"_s, u"upscale"_s, photo},
    };
    for (const QStringList &arguments : refused) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        run = runCli(arguments);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.startsWith(u"velmora-cli: "_s)) << run.err.toStdString();
    }
}

} // namespace
