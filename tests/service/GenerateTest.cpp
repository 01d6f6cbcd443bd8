/*
 * Drives generate calls end to end: the result URL and its expiry, refusals of bad payloads and
 * paths, and how connections are closed. The helpers build the inputs, including a PNG assembled
 * chunk by chunk, and poll for things that happen in the background. Most tests plug in
 * CountingEngine, so that the outcome depends on the service's own checks and not on real
 * rendering; one leaves the engines unset to reach the built-in sky renderer. Refusals are told
 * apart by errorStatus and message, because several share HTTP status 400.
 */
#include "ServiceHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <zlib.h>

using namespace ServiceTesting;
using Velmora::Service::ServiceConfig;

namespace {

// Only sky and upscale get an engine. Edit is left without one, which the edit test relies on.
// Each call makes new engines, so tests share no counters.
ServiceConfig withTestEngines()
{
    ServiceConfig config;
    config.skyEngine = std::make_shared<CountingEngine>();
    config.upscaleEngine = std::make_shared<CountingEngine>();
    return config;
}

// Writes one PNG chunk: data length, type, data, then a CRC. The length counts the data alone,
// while the CRC covers type and data; a 13-byte IHDR thus takes 25 bytes. The checksum has to be
// right, or a decoder may reject the file as corrupt before it considers the size in the header.
void appendChunk(QByteArray &png, const QByteArray &type, const QByteArray &data)
{
    // PNG stores integers with the highest byte first: 100000 is written as 00 01 86 A0.
    const auto appendBigEndian = [&png](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.append(char((v >> shift) & 0xff));
    };
    appendBigEndian(quint32(data.size()));
    const QByteArray typed = type + data;
    png.append(typed);
    appendBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
}

// A well-formed PNG whose header claims width × height over a few bytes of pixels.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray ihdr;
    for (quint32 v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(char((v >> shift) & 0xff));
    }
    // After width and height come bit depth 8, colour type 2 (RGB), and zeros for compression,
    // filter and interlace, which completes the 13 bytes of IHDR.
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", ihdr);
    appendChunk(png, "IDAT", qCompress(QByteArray(16, '\0')).mid(4)); // zlib stream without Qt's length prefix
    appendChunk(png, "IEND", {});
    return png;
}

QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Polls until the condition holds or the time runs out, driving nothing but the clock.
template <typename Condition>
bool eventually(Condition condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so it is evaluated at least once and a condition
    // that already holds returns without sleeping. A slow condition can overrun the timeout by its
    // own duration.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST(ServiceGenerate, ASkyCallReturnsAResultUrlThatServesTheImageWithoutCredentials)
{
    ServiceHarness harness(withTestEngines());
    const Reply reply = harness.generate(skyPayload());
    ASSERT_EQ(reply.status, 200) << reply.body;
    const QUrl url(imageUrlOf(reply));
    EXPECT_EQ(url.scheme(), QStringLiteral("http"));
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    // Section -1 is the last path segment, the result id.
    const QString id = url.path().section(QLatin1Char('/'), -1);
    EXPECT_TRUE(url.path().startsWith(QStringLiteral("/results/")));
    EXPECT_EQ(id.size(), 32); // 128 random bits in hex

    // Only the URL is passed, no token: knowing the random id is enough to fetch the image.
    const Reply image = harness.get(url.toString());
    ASSERT_EQ(image.status, 200);
    const auto decoded = decodeImageData(QByteArray::fromStdString(image.body));
    ASSERT_TRUE(decoded);
    // The photo in skyPayload is 64 pixels wide, so an 8 × 8 picture cannot be the upload handed
    // back.
    EXPECT_EQ(decoded->size(), QSize(8, 8));
}

// Each case spoils one field of an otherwise acceptable payload, so the message has to come from
// that field.
TEST(ServiceGenerate, InvalidPayloadsAreRefusedWithAMessageThatSaysWhatIsWrong)
{
    ServiceHarness harness(withTestEngines());
    const QString tinyPng = b64(pngBytes(4, 4));
    const QJsonObject sky = skyPayload();
    // Takes the payload by value, so the shared originals stay whole from case to case. An
    // undefined value removes the key, which is how a missing field is made.
    auto with = [](QJsonObject payload, const QString &key, const QJsonValue &value) {
        if (value.isUndefined())
            payload.remove(key);
        else
            payload.insert(key, value);
        return payload;
    };
    // The factor applies to both sides: 24 megapixels at 2 become 96, the limit, and at 2.01 about
    // 96.96, which is refused.
    QJsonObject upscale{{QStringLiteral("task"), QStringLiteral("upscale")},
                        {QStringLiteral("photo"), b64(jpegBytes(6000, 4000))},
                        {QStringLiteral("photoMime"), QStringLiteral("image/jpeg")},
                        {QStringLiteral("upscaleModel"), QStringLiteral("Standard MAX")},
                        {QStringLiteral("upscaleFactor"), 2.0}};
    QJsonObject edit{{QStringLiteral("task"), QStringLiteral("edit")},
                     {QStringLiteral("photo"), tinyPng},
                     {QStringLiteral("photoMime"), QStringLiteral("image/png")},
                     {QStringLiteral("prompt"), QStringLiteral("make it blue")}};
    // One more than the four allowed. No edit provider is configured here, so INVALID_ARGUMENT for
    // this case also shows that the count is checked before the provider.
    QJsonArray fiveReferences;
    for (int i = 0; i < 5; ++i)
        fiveReferences.append(QJsonObject{{QStringLiteral("data"), tinyPng}, {QStringLiteral("mime"), QStringLiteral("image/png")}});

    // The expected text is only a part of the message, so the rest of the wording may change. The
    // 100000 × 100000 header claims 10,000 megapixels with hardly any pixel data behind it, so the
    // size has to be judged from the header.
    struct Case {
        const char *name;
        QJsonObject payload;
        const char *messagePart;
    } cases[] = {
        {"unknown task", with(sky, QStringLiteral("task"), QStringLiteral("paint")), "Unknown task \"paint\""},
        {"missing photo", with(sky, QStringLiteral("photo"), QJsonValue::Undefined), "\"photo\" is missing"},
        {"bad Base64", with(sky, QStringLiteral("photo"), QStringLiteral("not base64!!")), "\"photo\" is not valid Base64"},
        {"not an image", with(sky, QStringLiteral("photo"), b64("hello, this is text")), "\"photo\" is not an image"},
        {"100k x 100k header", with(sky, QStringLiteral("photo"), b64(pngHeaderOnly(100000, 100000))),
         "\"photo\" has more than 100 megapixels"},
        {"sky not an image", with(sky, QStringLiteral("sky"), b64("GIF89a but not really")), "\"sky\" is not an image"},
        {"sky missing", with(sky, QStringLiteral("sky"), QJsonValue::Undefined), "needs \"sky\""},
        {"five references", with(edit, QStringLiteral("references"), fiveReferences), "at most 4"},
        {"upscale over 96 MP", with(upscale, QStringLiteral("upscaleFactor"), 2.01), "at most 96 megapixels"},
        {"unknown upscale model", with(upscale, QStringLiteral("upscaleModel"), QStringLiteral("Magic")), "Unknown upscale model"},
        {"unknown resolution", with(sky, QStringLiteral("resolution"), QStringLiteral("8K")), "Unknown resolution"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = harness.generate(c.payload);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(errorStatus(reply), QStringLiteral("INVALID_ARGUMENT"));
        EXPECT_TRUE(errorMessage(reply).contains(QString::fromUtf8(c.messagePart))) << errorMessage(reply).toStdString();
    }
    // 6000 × 4000 at 2 is exactly 96 MP: accepted.
    EXPECT_EQ(harness.generate(upscale).status, 200);

    // This body breaks off before any field can be read, so only the status code is compared.
    const Reply notJson = harness.generateRaw("{data:", harness.idToken());
    EXPECT_EQ(errorStatus(notJson), QStringLiteral("INVALID_ARGUMENT"));
}

TEST(ServiceGenerate, EditWithoutAProviderFailsWithFailedPrecondition)
{
    // The payload is complete and valid, which leaves the absent provider as the only ground for
    // refusal.
    ServiceHarness harness(withTestEngines());
    const Reply reply = harness.generate({{QStringLiteral("task"), QStringLiteral("edit")},
                                          {QStringLiteral("photo"), b64(pngBytes(4, 4))},
                                          {QStringLiteral("photoMime"), QStringLiteral("image/png")},
                                          {QStringLiteral("prompt"), QStringLiteral("make it blue")}});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(errorStatus(reply), QStringLiteral("FAILED_PRECONDITION"));
    EXPECT_EQ(errorMessage(reply), QStringLiteral("This render service has no image-editing model configured."));
}

TEST(ServiceGenerate, UnknownFunctionsAndResultIdsAreNotFound)
{
    ServiceHarness harness(withTestEngines());
    // Finishes one call first, so that a result and a job record exist on disk while the paths are
    // tried.
    EXPECT_EQ(harness.generate(skyPayload()).status, 200);
    // The store sits beside the results; no id reaches it.
    for (const char *path : {"/results/../service.sqlite", "/results/..%2Fservice.sqlite", "/results/%2e%2e/signing-key",
                             "/results/", "/results/0123456789abcdef0123456789abcdef",
                             "/results/0123456789ABCDEF0123456789ABCDEF", "/results/..%2F..%2Fetc%2Fpasswd"}) {
        // The paths cover plain and percent-encoded parent steps, an empty id, a well-formed id
        // that was not issued and one in capitals.
        SCOPED_TRACE(path);
        const Reply reply = harness.get(QString::fromLatin1(path));
        EXPECT_EQ(reply.status, 404);
        // An SQLite database begins with the text "SQLite format 3", so finding the name in a
        // reply would mean that the store was served.
        EXPECT_EQ(reply.body.find("SQLite"), std::string::npos);
    }
    const QByteArray body = R"({"data":{}})";
    auto client = harness.client();
    // The token and the JSON are valid; only the region in the path differs from the us-central1
    // that the service answers to.
    const Reply other = toReply(client->Post("/europe-west1/generate",
                                             {{"Authorization", "Bearer " + harness.idToken().toStdString()}},
                                             body.constData(), size_t(body.size()), "application/json"));
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(errorStatus(other), QStringLiteral("NOT_FOUND"));
}

TEST(ServiceGenerate, ResultsExpireAndTheirFilesAreDeleted)
{
    ServiceConfig config = withTestEngines();
    // A one-second lifetime and a sweep every 100 ms keep the wait short. The first fetch below
    // must come within that second.
    config.resultLifetimeSeconds = 1;
    config.resultSweepIntervalMs = 100;
    ServiceHarness harness(config);
    const QString url = imageUrlOf(harness.generate(skyPayload()));
    ASSERT_FALSE(url.isEmpty());
    EXPECT_EQ(harness.get(url).status, 200);
    const QDir results(harness.dataPath(QStringLiteral("results")));
    EXPECT_EQ(results.entryList(QDir::Files).size(), 1);
    // The URL may stop answering before the sweep removes the file, so the two are awaited
    // separately.
    EXPECT_TRUE(eventually([&] { return harness.get(url).status == 404; }));
    EXPECT_TRUE(eventually([&] { return results.entryList(QDir::Files).isEmpty(); }));
}

TEST(ServiceGenerate, HealthzAnswers)
{
    ServiceHarness harness(withTestEngines());
    // The probe answers 200 while the service runs. Once it is stopping the answer is 503, which a
    // test in JobsTest.cpp waits for.
    const Reply reply = harness.get(QStringLiteral("/healthz"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
}

TEST(ServiceGenerate, TheBuiltInSkyRendererSaysWhenAPhotoHasNoSky)
{
    ServiceHarness harness; // the service's own renderers
    // One flat colour in every pixel leaves nothing to take for sky. The sky picture of the
    // payload stays valid, so only the photo can be the cause.
    QImage wall(320, 240, QImage::Format_RGBX8888);
    wall.fill(QColor(70, 110, 40));
    QJsonObject payload = skyPayload();
    payload.insert(QStringLiteral("photo"), b64(encodeImage(wall, ImageFileType::jpeg, 0.9)));
    const Reply reply = harness.generate(payload);
    EXPECT_EQ(reply.status, 400) << reply.body;
    // The request is well formed but cannot be fulfilled, hence this code and not
    // INVALID_ARGUMENT.
    EXPECT_EQ(errorStatus(reply), QStringLiteral("FAILED_PRECONDITION"));
    EXPECT_EQ(errorMessage(reply), QStringLiteral("No sky was found in this photo."));
}

// The service inside the application closes each connection after its call, so that
// stopping it at quit never waits for the window's idle connection; operators' services
// keep connections open for their callers.
TEST(ServiceGenerate, ConnectionsStayOpenOnlyWhenConfiguredTo)
{
    for (const bool keepOpen : {true, false}) {
        SCOPED_TRACE(keepOpen ? "kept open" : "closed after each call");
        ServiceConfig config = withTestEngines();
        config.keepConnectionsOpen = keepOpen;
        ServiceHarness harness(config);
        const auto client = harness.client();
        // The client asks to keep the connection, so a "close" in the reply is the service's own
        // decision.
        client->set_keep_alive(true);
        const httplib::Result first = client->Get("/healthz");
        ASSERT_TRUE(first);
        EXPECT_EQ(first->status, 200);
        // Holds in both rounds: when kept open the header must not be "close", otherwise it must
        // be.
        EXPECT_EQ(first->get_header_value("Connection") == "close", !keepOpen);
        // The client still exists here, so in the first round the stop has to cope with a
        // connection that was left open.
        harness.service->stop(Service::StopMode::cancelRunning);
    }
}
