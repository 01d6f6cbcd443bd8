/*
 * Runs the built-in render service through CloudServices, from its start to a finished sky image.
 * The start happens away from the caller: the connection is pending until it turns ready or
 * failed, and a sign-in asked for meanwhile waits for that outcome. A build may lack the service,
 * so tests ask EmbeddedService::available(): start-up then has to fail with a reason, and the
 * image test is skipped.
 */
#include "CloudHarness.h"

#include "catalog/SkyCatalog.h"
#include "cloud/CloudFunctionBackend.h"
#include "cloud/EmbeddedService.h"
#include "core/Resources.h"
#include "imaging/ImageFiles.h"

#include "Fixtures.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// Does not build on CloudHarness, since the real service takes the place of the fake one. The
// folder is a fixture member, so it outlives the CloudServices that a test keeps in a local
// variable.
class EmbeddedServiceTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // Builds the services, unlike CloudServices::startEmbedded(), which starts the render service.
    // With later set to true the start is left to that call.
    std::unique_ptr<CloudServices> startEmbedded(bool later = false)
    {
        CloudServices::Options options;
        options.config = BackendConfig{};
        options.secrets = std::make_unique<FileSecretStore>(home.filePath(u"secrets"_s));
        options.serviceDataDirectory = home.filePath(u"service"_s);
        options.resourceDirectory = resourceDirectory();
        options.startEmbeddedLater = later;
        return std::make_unique<CloudServices>(std::move(options));
    }

    QTemporaryDir home;
};

TEST_F(EmbeddedServiceTest, StartingNeverHoldsUpTheCaller)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<CloudServices> cloud = startEmbedded();
    // The clock covers construction alone. The service itself gets up to 30 seconds below.
    EXPECT_LT(clock.elapsed(), 200) << "the service starts on a worker";
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud->connection()->state() != BackendConnection::State::pending; },
                                30000));
    if (!EmbeddedService::available()) {
        // Without the service a run says why, and nothing waits forever.
        EXPECT_EQ(cloud->connection()->state(), BackendConnection::State::failed);
        const QFuture<QString> signIn = cloud->auth()->ensureSignedIn();
        ASSERT_TRUE(settles(signIn));
        EXPECT_FALSE(errorText(signIn).isEmpty());
        return;
    }
    ASSERT_EQ(cloud->connection()->state(), BackendConnection::State::ready) << cloud->connection()->failure().toStdString();
    // The configuration named no address, so the endpoints are read from the connection, after it
    // has been found ready.
    const QUrl function = cloud->connection()->endpoints().functionUrl;
    EXPECT_EQ(function.host(), u"127.0.0.1"_s);
    EXPECT_EQ(function.path(), u"/us-central1/generate"_s);
}

TEST_F(EmbeddedServiceTest, AServiceHeldBackStartsWhenAskedAndASignInWaitsForIt)
{
    std::unique_ptr<CloudServices> cloud = startEmbedded(true);
    const QFuture<QString> signIn = cloud->auth()->ensureSignedIn();
    // Lets queued work run first, so that an unwanted start would have a chance to show in the
    // state.
    QCoreApplication::processEvents();
    EXPECT_EQ(cloud->connection()->state(), BackendConnection::State::pending) << "nothing starts by itself";
    EXPECT_FALSE(signIn.isFinished());

    cloud->startEmbedded();
    cloud->startEmbedded(); // a second call changes nothing
    // The sign-in finishes either way, with a user or with an error, so one wait serves both
    // branches below.
    ASSERT_TRUE(settles(signIn, 60000));
    if (!EmbeddedService::available()) {
        EXPECT_EQ(cloud->connection()->state(), BackendConnection::State::failed);
        EXPECT_FALSE(errorText(signIn).isEmpty());
        return;
    }
    ASSERT_EQ(signIn.resultCount(), 1) << errorText(signIn).toStdString();
    EXPECT_EQ(cloud->connection()->state(), BackendConnection::State::ready);
}

TEST_F(EmbeddedServiceTest, AServiceHeldBackAndNeverStartedQuitsCleanly)
{
    std::unique_ptr<CloudServices> cloud = startEmbedded(true);
    EXPECT_EQ(cloud->connection()->state(), BackendConnection::State::pending);
    // Destruction is the actual check: it must return although the service never started and the
    // connection is still pending.
    cloud.reset();
}

TEST_F(EmbeddedServiceTest, ASkyRunThroughTheBuiltInServiceGivesAnImage)
{
    if (!EmbeddedService::available())
        GTEST_SKIP() << "this build has no built-in render service";
    std::unique_ptr<CloudServices> cloud = startEmbedded();
    const QFuture<QString> signIn = cloud->auth()->ensureSignedIn();
    // Serves two needs: it waits until the service is up, and it provides the user without whom a
    // run is refused.
    ASSERT_TRUE(settles(signIn, 60000));
    ASSERT_EQ(signIn.resultCount(), 1) << errorText(signIn).toStdString();

    const QList<Sky> skies = SkyCatalog(resourceDirectory()).allSkies();
    ASSERT_FALSE(skies.isEmpty());
    QFile skyFile(skies.first().previewURL.toLocalFile());
    ASSERT_TRUE(skyFile.open(QIODevice::ReadOnly));

    GenerationRequest request;
    request.task = GenerationTask::sky;
    // 640 / 427 is about 1.499, which fits the 3:2 asked for below.
    request.photoJPEG = encodeImage(makePhotoLikeImage(640, 427, 5), ImageFileType::jpeg, 0.9);
    request.photoMIME = u"image/jpeg"_s;
    request.sky = skyFile.readAll();
    // The type follows the file name: .png gives image/png, and any other ending counts as JPEG.
    request.skyMIME = skies.first().previewURL.fileName().endsWith(u".png"_s) ? u"image/png"_s : u"image/jpeg"_s;
    request.aspect = NB2AspectRatio::r3x2;
    request.resolution = OutputResolution::half;

    CloudFunctionBackend backend(std::nullopt);
    QList<GenerationPhase> phases;
    const QFuture<GenerationResult> run =
        backend.generate(request, [&](const GenerationPhase &phase) { phases.append(phase); });
    ASSERT_TRUE(settles(run, 120000));
    ASSERT_EQ(run.resultCount(), 1) << errorText(run).toStdString();
    EXPECT_FALSE(run.result().image.isNull());
    EXPECT_EQ(run.result().modelID, u"server-default"_s);
    // Only the last phase is fixed. It is downloading because the backend does not report done
    // itself.
    EXPECT_EQ(phases.last(), GenerationPhase::downloading());
}

} // namespace
