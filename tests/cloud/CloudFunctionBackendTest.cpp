/*
 * Checks the cloud render backend in parts and then as a whole: the JSON payload it builds, the
 * reply addresses it accepts, its creation from DevSettings, and full runs against the fake render
 * service. For a full run the fixture's generate() scripts the server's reply, starts the backend
 * and folds the future into an Outcome; the cancellation test does this by hand to keep hold of
 * the future. A test signs in first unless it wants the refusal, because the backend does not sign
 * in by itself. The last two tests call downloadResult() directly, to reach the size limit and the
 * transport errors.
 */
#include "CloudHarness.h"

#include "cloud/CloudFunctionBackend.h"
#include "cloud/DevSettings.h"
#include "editor/ErrorText.h"
#include "imaging/ImageFiles.h"

#include "Fixtures.h"

#include <QJsonArray>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

// A full sky request that tests alter for their own task. The prompt is set on purpose, to show
// that the payload of a sky request leaves it out. The photo fits the aspect: 96 / 64 = 1.5, which
// is 3:2.
GenerationRequest skyRequest()
{
    GenerationRequest request;
    request.task = GenerationTask::sky;
    request.prompt = QStringLiteral("developer prompt");
    request.photoJPEG = encodeImage(makePhotoLikeImage(96, 64), ImageFileType::jpeg, 0.9);
    request.photoMIME = QStringLiteral("image/jpeg");
    request.sky = QByteArray("sky-bytes");
    request.skyMIME = QStringLiteral("image/png");
    request.aspect = NB2AspectRatio::r3x2;
    request.resolution = OutputResolution::two;
    return request;
}

// Guards describeError() against a null pointer: no error gives an empty string, so the result of
// errorOf() can be passed straight in.
QString describe(const std::exception_ptr &error)
{
    return error ? describeError(error) : QString();
}

} // namespace

// Whether a key is sent depends on the task as well as on the field being filled. The test
// therefore takes one request per task and adds or clears fields, checking after a change that
// just the matching keys come or go.
TEST(CloudPayload, CarriesEveryKeyOnlyUnderItsCondition)
{
    const CloudFunctionBackend backend(std::nullopt);

    GenerationRequest sky = skyRequest();
    QJsonObject payload = backend.payload(sky);
    EXPECT_EQ(payload.value(u"task"_s).toString(), u"sky"_s);
    // Decoding alone would not be enough: fromBase64() skips invalid characters by default and
    // would accept line breaks. The next check therefore compares the encoded text itself.
    EXPECT_EQ(QByteArray::fromBase64(payload.value(u"photo"_s).toString().toLatin1()), sky.photoJPEG);
    EXPECT_EQ(payload.value(u"photo"_s).toString(), QString::fromLatin1(sky.photoJPEG.toBase64()));
    EXPECT_EQ(payload.value(u"photoMime"_s).toString(), u"image/jpeg"_s);
    EXPECT_EQ(payload.value(u"aspectRatio"_s).toString(), u"3:2"_s);
    EXPECT_EQ(payload.value(u"resolution"_s).toString(), u"2K"_s);
    EXPECT_EQ(payload.value(u"sky"_s).toString(), u"c2t5LWJ5dGVz"_s);
    EXPECT_EQ(payload.value(u"skyMime"_s).toString(), u"image/png"_s);
    EXPECT_FALSE(payload.contains(u"prompt"_s)) << "a sky request never sends its prompt";
    EXPECT_FALSE(payload.contains(u"model"_s));
    EXPECT_FALSE(payload.contains(u"notes"_s));

    // The sky and its type travel as a pair. The sky bytes are still set here, yet without the
    // type neither key is sent.
    sky.skyMIME.reset();
    payload = backend.payload(sky);
    EXPECT_FALSE(payload.contains(u"sky"_s));
    EXPECT_FALSE(payload.contains(u"skyMime"_s));

    sky.notes = QStringLiteral(" ");
    EXPECT_EQ(backend.payload(sky).value(u"notes"_s).toString(), u" "_s) << "only empty notes are left out";
    sky.notes = QString();
    EXPECT_FALSE(backend.payload(sky).contains(u"notes"_s));

    GenerationRequest edit = skyRequest();
    edit.task = GenerationTask::edit;
    edit.sky.reset();
    edit.skyMIME.reset();
    payload = backend.payload(edit);
    EXPECT_EQ(payload.value(u"prompt"_s).toString(), u"developer prompt"_s);
    // No references means no key at all, rather than an empty array.
    EXPECT_FALSE(payload.contains(u"references"_s));
    edit.references = {{QByteArray("one"), QStringLiteral("image/jpeg")}, {QByteArray("two"), QStringLiteral("image/png")}};
    const QJsonArray references = backend.payload(edit).value(u"references"_s).toArray();
    // The order of the list is kept: index 0 must hold the data of the first reference and index 1
    // the type of the second.
    ASSERT_EQ(references.size(), 2);
    EXPECT_EQ(references[0].toObject().value(u"data"_s).toString(), u"b25l"_s);
    EXPECT_EQ(references[1].toObject().value(u"mime"_s).toString(), u"image/png"_s);

    GenerationRequest upscale = skyRequest();
    upscale.task = GenerationTask::upscale;
    upscale.upscaleModel = QStringLiteral("clarity");
    payload = backend.payload(upscale);
    EXPECT_EQ(payload.value(u"upscaleModel"_s).toString(), u"clarity"_s);
    // The factor has a condition of its own, so naming a model does not bring it in. The prompt
    // from skyRequest() stays out of an upscale too.
    EXPECT_FALSE(payload.contains(u"upscaleFactor"_s));
    EXPECT_FALSE(payload.contains(u"prompt"_s));
    upscale.upscaleFactor = 1.5;
    EXPECT_EQ(backend.payload(upscale).value(u"upscaleFactor"_s).toDouble(), 1.5);

    // Here the optional holds a text, so the key is sent. With std::nullopt, as in the backend
    // above, it is left out.
    const CloudFunctionBackend emptyModel(QString(u""_s));
    ASSERT_TRUE(emptyModel.payload(sky).contains(u"model"_s));
    EXPECT_EQ(emptyModel.payload(sky).value(u"model"_s).toString(), u""_s);
}

TEST(CloudReply, TakesOnlyAnImageUrlThatMayBeFetched)
{
    const struct {
        QString name;
        QJsonValue reply;
        bool accepted;
    } cases[] = {
        {u"a list"_s, QJsonArray{QStringLiteral("https://example.org/a.png")}, false},
        {u"no imageUrl"_s, QJsonObject{}, false},
        {u"a numeric imageUrl"_s, QJsonObject{{u"imageUrl"_s, 42}}, false},
        {u"text that is no URL"_s, QJsonObject{{u"imageUrl"_s, u"::not a url"_s}}, false},
        {u"a file URL"_s, QJsonObject{{u"imageUrl"_s, u"file:///etc/passwd"_s}}, false},
        {u"ftp"_s, QJsonObject{{u"imageUrl"_s, u"ftp://example.org/a.png"_s}}, false},
        {u"http elsewhere"_s, QJsonObject{{u"imageUrl"_s, u"http://example.org/a.png"_s}}, false},
        {u"http to 10.0.0.1"_s, QJsonObject{{u"imageUrl"_s, u"http://10.0.0.1/a.png"_s}}, false},
        {u"http to 127.0.0.1"_s, QJsonObject{{u"imageUrl"_s, u"http://127.0.0.1:8080/results/x"_s}}, true},
        {u"http to 127.1.2.3"_s, QJsonObject{{u"imageUrl"_s, u"http://127.1.2.3/results/x"_s}}, true},
        {u"http to [::1]"_s, QJsonObject{{u"imageUrl"_s, u"http://[::1]:8080/results/x"_s}}, true},
        {u"http to localhost"_s, QJsonObject{{u"imageUrl"_s, u"http://localhost/results/x"_s}}, true},
        {u"https"_s, QJsonObject{{u"imageUrl"_s, u"https://results.example.org/x.png"_s}}, true},
    };
    for (const auto &c : cases) {
        // Adds the row's name to a failure, since all rows share the same source line.
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(CloudFunctionBackend::imageUrlFrom(c.reply).has_value(), c.accepted);
    }
}

// A stored model reaches the backend only if it differs from the default; a missing or default one
// becomes std::nullopt, which leaves the choice to the server. A prompt counts if it can be read
// as one text: the number 42 becomes "42", while a list falls back to the default prompt.
TEST(DevSettingsTest, ChoosesTheBackendsModelAndPrompt)
{
    const struct {
        QString name;
        QVariant modelID;
        QVariant prompt;
        std::optional<QString> backendModel;
        QString expectedPrompt;
    } cases[] = {
        {u"nothing stored"_s, {}, {}, std::nullopt, DevSettings::kDefaultPrompt},
        {u"the default model"_s, DevSettings::kDefaultModelID, {}, std::nullopt, DevSettings::kDefaultPrompt},
        {u"an empty model"_s, QString(u""_s), {}, QString(u""_s), DevSettings::kDefaultPrompt},
        {u"another model"_s, QStringLiteral("acme/sky-1"), QStringLiteral("Swap it."), QStringLiteral("acme/sky-1"), u"Swap it."_s},
        {u"a list prompt"_s, {}, QStringList{u"a"_s, u"b"_s}, std::nullopt, DevSettings::kDefaultPrompt},
        {u"a number prompt"_s, {}, 42, std::nullopt, u"42"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QSettings settings;
        // QSettings outlives the object, so values from the previous row would otherwise leak into
        // this one.
        settings.clear();
        // An invalid QVariant stands for a key that is not stored at all, which is a different
        // case from a key holding an empty value.
        if (c.modelID.isValid())
            settings.setValue(u"dev.modelID"_s, c.modelID);
        if (c.prompt.isValid())
            settings.setValue(u"dev.prompt"_s, c.prompt);
        settings.sync();
        const DevSettings dev;
        EXPECT_EQ(dev.prompt(), c.expectedPrompt);
        const std::unique_ptr<GenerationBackend> backend = dev.makeBackend();
        // makeBackend() hands out the base type. The cast gives access to the model and region and
        // also proves which backend was made.
        const auto *cloud = dynamic_cast<const CloudFunctionBackend *>(backend.get());
        ASSERT_NE(cloud, nullptr);
        EXPECT_EQ(cloud->modelID(), c.backendModel);
        EXPECT_EQ(cloud->region(), u"us-central1"_s);
        // Clears after the last row too, so that later tests do not find its model or prompt.
        settings.clear();
    }
}

// Adds a complete run to the harness. The server belongs to the fixture, so a test can read its
// counters and last payload before and after the run.
class CloudGenerate : public CloudHarness
{
protected:
    // A run ends in one of three ways: result is set, error holds a text, or cancelled is true.
    // The phases are collected in the order reported, whichever way it ends.
    struct Outcome {
        std::optional<GenerationResult> result;
        QString error;
        bool cancelled = false;
        QList<GenerationPhase> phases;
    };

    // Sets the reply, runs the backend to its end and sorts the finished future: an error comes
    // first, then a result, and a future with neither counts as cancelled.
    Outcome generate(FakeRenderService::Reply reply, std::optional<QString> modelID = std::nullopt)
    {
        server.setReply(reply);
        // Connects only when the test has not, because connecting again would replace the services
        // the test signed in with. A test that relies on this line runs without a user.
        if (!services)
            connectToFake();
        Outcome outcome;
        CloudFunctionBackend backend(modelID);
        QFuture<GenerationResult> future =
            backend.generate(skyRequest(), [&](const GenerationPhase &phase) { outcome.phases.append(phase); });
        // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which does not
        // compile in a function that returns an Outcome.
        EXPECT_TRUE(settles(future));
        // The error is looked at before result(), because result() throws the stored exception
        // again.
        if (const std::exception_ptr error = errorOf(future))
            outcome.error = describe(error);
        else if (future.resultCount() > 0)
            outcome.result = future.result();
        else
            outcome.cancelled = true;
        return outcome;
    }
};

TEST_F(CloudGenerate, RefusesACallWithoutSignIn)
{
    const Outcome outcome = generate(FakeRenderService::Reply::image);
    EXPECT_EQ(outcome.error, u"Sign in required."_s);
    EXPECT_EQ(server.signUps(), 0) << "the backend does not sign in by itself";
}

TEST_F(CloudGenerate, DownloadsAndDecodesTheResult)
{
    connectToFake();
    ASSERT_TRUE(settles(services->auth()->ensureSignedIn()));
    const Outcome outcome = generate(FakeRenderService::Reply::image);
    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    EXPECT_EQ(outcome.result->image.size(), QSize(96, 64));
    EXPECT_EQ(outcome.result->modelID, u"server-default"_s);
    EXPECT_EQ(outcome.result->remoteURL.path(), u"/results/abc"_s);
    EXPECT_GT(outcome.result->elapsed, 0.0);
    // The whole list is compared, so a repeated phase or an extra done from the backend would fail
    // here.
    EXPECT_EQ(outcome.phases, (QList<GenerationPhase>{GenerationPhase::running(), GenerationPhase::downloading()}));
}

TEST_F(CloudGenerate, ReportsAnOverriddenModel)
{
    CloudServices &cloud = connectToFake();
    ASSERT_TRUE(settles(cloud.auth()->ensureSignedIn()));
    const Outcome outcome = generate(FakeRenderService::Reply::image, QStringLiteral("acme/sky-1"));
    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    // The name matches the request instead of the server-default of a run without a model. The
    // payload check below proves that the model also reached the server.
    EXPECT_EQ(outcome.result->modelID, u"acme/sky-1"_s);
    EXPECT_EQ(server.lastPayload().value(u"model"_s).toString(), u"acme/sky-1"_s);
}

// Redirects are judged by their target: this one stays on loopback and is followed, while the
// table in the next test has one to ftp that is refused.
TEST_F(CloudGenerate, FollowsALoopbackRedirect)
{
    connectToFake();
    ASSERT_TRUE(settles(services->auth()->ensureSignedIn()));
    const Outcome outcome = generate(FakeRenderService::Reply::redirectToResult);
    ASSERT_TRUE(outcome.result) << outcome.error.toStdString();
    EXPECT_EQ(outcome.result->image.size(), QSize(96, 64));
}

// The downloads column tells when a reply is found out. A bad address is refused before the result
// is requested, so the counter stands still; the HTML page and the oversized image are noticed
// only once the download has begun.
TEST_F(CloudGenerate, TurnsEveryBrokenReplyIntoItsMessage)
{
    const struct {
        QString name;
        FakeRenderService::Reply reply;
        QString message;
        bool downloads;
    } cases[] = {
        {u"a list"_s, FakeRenderService::Reply::list, u"Unexpected response from server."_s, false},
        {u"no imageUrl"_s, FakeRenderService::Reply::missingUrl, u"Unexpected response from server."_s, false},
        {u"a numeric imageUrl"_s, FakeRenderService::Reply::numericUrl, u"Unexpected response from server."_s, false},
        {u"text that is no URL"_s, FakeRenderService::Reply::notAUrl, u"Unexpected response from server."_s, false},
        {u"a file URL"_s, FakeRenderService::Reply::fileUrl, u"Unexpected response from server."_s, false},
        {u"an HTML page"_s, FakeRenderService::Reply::htmlPage, u"Result was not a decodable image."_s, true},
        {u"a redirect to ftp"_s, FakeRenderService::Reply::redirectToFtp, u"Unexpected response from server."_s, false},
        {u"over 512 MiB"_s, FakeRenderService::Reply::oversized, u"The result image is larger than 512 MiB."_s, true},
        {u"code 16"_s, FakeRenderService::Reply::unauthenticated, u"Sign in required."_s, false},
        {u"code 13"_s, FakeRenderService::Reply::internal, FakeRenderService::kInternalMessage, false},
        {u"an unreadable error"_s, FakeRenderService::Reply::garbage, u"The render service replied with HTTP status 502."_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Gives the row new services. The secrets folder stays the same, so later rows can restore
        // the stored user instead of signing up.
        connectToFake();
        ASSERT_TRUE(settles(services->auth()->ensureSignedIn()));
        // The counter runs on over all rows, so a row is compared with its own starting value.
        const int downloadsBefore = server.downloads();
        const Outcome outcome = generate(c.reply);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.error, c.message);
        EXPECT_EQ(server.downloads() > downloadsBefore, c.downloads);
    }
}

TEST_F(CloudGenerate, RefreshesTheTokenOnceAfterUnauthenticated)
{
    connectToFake();
    ASSERT_TRUE(settles(services->auth()->ensureSignedIn()));
    const int callsBefore = server.calls();
    const int refreshesBefore = server.refreshes();
    const Outcome once = generate(FakeRenderService::Reply::unauthenticatedOnce);
    ASSERT_TRUE(once.result) << once.error.toStdString();
    // The first call is refused, the token is refreshed and the call is repeated: 2 calls and 1
    // refresh.
    EXPECT_EQ(server.calls() - callsBefore, 2);
    EXPECT_EQ(server.refreshes() - refreshesBefore, 1);

    const int callsBeforeRefusal = server.calls();
    const Outcome always = generate(FakeRenderService::Reply::unauthenticated);
    EXPECT_EQ(always.error, u"Sign in required."_s);
    EXPECT_EQ(server.calls() - callsBeforeRefusal, 2) << "no retries beyond the one refresh";
}

TEST_F(CloudGenerate, CancellingMidDownloadAbortsIt)
{
    // The fixture's generate() waits for the end and leaves no moment to cancel, so this test sets
    // the reply and holds the future itself.
    server.setReply(FakeRenderService::Reply::slowDownload);
    connectToFake();
    ASSERT_TRUE(settles(services->auth()->ensureSignedIn()));
    CloudFunctionBackend backend(std::nullopt);
    bool downloading = false;
    QFuture<GenerationResult> future = backend.generate(skyRequest(), [&](const GenerationPhase &phase) {
        downloading = phase == GenerationPhase::downloading();
    });
    // Both conditions are needed: the phase shows that the client has reached the download, the
    // counter that the server has received the request. Only then does cancel() hit an open
    // transfer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloading && server.downloads() > 0; }, 20000));
    future.cancel();
    ASSERT_TRUE(settles(future, 3000)) << "the download stops at once";
    EXPECT_TRUE(future.isCanceled());
    // The fixture's generate() relies on this too: if a cancellation carried an error, its
    // cancelled branch would not be reached.
    EXPECT_EQ(errorOf(future), nullptr) << "a cancellation is no failure";
    // Looks from the server's side: the connection must really be dropped, not just its data
    // ignored.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.slowDownloadAbandoned(); }, 5000));
}

TEST_F(CloudGenerate, DownloadStopsPastItsLimitWithoutALengthHeader)
{
    connectToFake();
    QNetworkAccessManager network;
    QUrl url = server.baseUrl();
    url.setPath(u"/chunked"_s);
    // With no length announced, the size shows only as bytes arrive. The limit passed is 1 << 20,
    // or 1,048,576 bytes, so little data is needed; the message names 512 MiB all the same, as its
    // text does not follow this argument.
    const QFuture<QByteArray> download = downloadResult(network, url, 1 << 20);
    ASSERT_TRUE(settles(download));
    EXPECT_EQ(describe(errorOf(download)), u"The result image is larger than 512 MiB."_s);
}

TEST_F(CloudGenerate, TransportErrorsPassUnchanged)
{
    connectToFake();
    QNetworkAccessManager network;
    const QFuture<QByteArray> download = downloadResult(network, QUrl(u"http://127.0.0.1:1/results/x"_s), 1 << 20);
    ASSERT_TRUE(settles(download));
    const QString message = describe(errorOf(download));
    EXPECT_FALSE(message.isEmpty());
    // The cause must survive in the text instead of giving way to a general message. Only one word
    // is looked for, in any case, so the exact wording may vary.
    EXPECT_TRUE(message.contains(u"refused"_s, Qt::CaseInsensitive)) << message.toStdString();
}
