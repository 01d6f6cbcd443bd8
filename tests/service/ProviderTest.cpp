#include "ServiceHarness.h"

#include "engines/ProviderEngine.h"

#include <QFile>

using namespace ServiceTesting;
using Velmora::Engines::EngineError;
using Velmora::Engines::EngineJob;
using Velmora::Engines::ProviderSettings;

namespace {

// A local stand-in for a queue-style image-model provider: submit, status, response.
class ProviderStandIn
{
public:
    enum class Behaviour { completes, fails, refusesSubmit, neverFinishes, noImage };

    explicit ProviderStandIn(Behaviour behaviour) : m_behaviour(behaviour)
    {
        // The pattern takes any path, because the provider's model name is the path: a POST to
        // /fal-ai/nano-banana-2/edit captures fal-ai/nano-banana-2/edit.
        m_server.Post("/(.+)", [this](const httplib::Request &req, httplib::Response &res) {
            // Handlers run on the server's own threads while the test reads the recorded values
            // from its thread, hence the lock.
            std::lock_guard lock(m_mutex);
            m_authorization = QString::fromStdString(req.get_header_value("Authorization"));
            // The key file ends in a newline, which must not be part of the header. Only the
            // submit checks the key; the other routes answer without it.
            if (m_authorization != QStringLiteral("Key provider-secret")) {
                res.status = 401;
                res.set_content(R"({"detail":"Unauthorized"})", "application/json");
                return;
            }
            if (m_behaviour == Behaviour::refusesSubmit) {
                res.status = 422;
                res.set_content(R"({"detail":"image_urls: invalid data URI"})", "application/json");
                return;
            }
            // Recorded after both refusals above, so a refused submit leaves the model and input
            // as they were.
            m_model = QString::fromStdString(req.matches[1]);
            m_input = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            // The engine gets absolute URLs, so it has to follow what the reply says rather than
            // build the paths itself.
            const std::string base = "http://127.0.0.1:" + std::to_string(m_port) + "/requests/r1";
            res.set_content(R"({"request_id":"r1","status_url":")" + base + R"(/status","response_url":")" + base
                                + R"(","cancel_url":")" + base + R"(/cancel"})",
                            "application/json");
        });
        m_server.Get("/requests/([^/]+)/status", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard lock(m_mutex);
            ++m_polls;
            const bool done = m_polls >= 2 && m_behaviour != Behaviour::neverFinishes;
            const char *status = !done ? "IN_PROGRESS" : m_behaviour == Behaviour::fails ? "FAILED" : "COMPLETED";
            res.set_content(std::string(R"({"status":")") + status + R"(","queue_position":0})", "application/json");
        });
        m_server.Put("/requests/([^/]+)/cancel", [this](const httplib::Request &, httplib::Response &res) {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            res.set_content(R"({"status":"CANCELLATION_REQUESTED"})", "application/json");
        });
        // The segment pattern excludes slashes, so a status URL does not land here. No lock is
        // taken, since the behaviour and the port no longer change once the server thread runs.
        m_server.Get("/requests/([^/]+)", [this](const httplib::Request &, httplib::Response &res) {
            if (m_behaviour == Behaviour::noImage) {
                res.set_content(R"({"images":[]})", "application/json");
                return;
            }
            const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + "/files/out.png";
            res.set_content(R"({"images":[{"url":")" + url + R"(","content_type":"image/png"}],"description":""})",
                            "application/json");
        });
        m_server.Get("/files/out.png", [](const httplib::Request &, httplib::Response &res) {
            // 12 by 10 differs from the inputs the engine tests send, so the size shows that the
            // image came from this download.
            const QByteArray png = pngBytes(12, 10);
            res.set_content(png.toStdString(), "image/png");
        });
        // Binding comes before the thread starts, so the port is known to url() and to the
        // handlers before a request can arrive.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~ProviderStandIn()
    {
        // Stopping makes the listen call return; joining first would wait forever, and destroying
        // an unjoined thread ends the program.
        m_server.stop();
        m_thread.join();
    }
    [[nodiscard]] QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // Returns a copy of the last accepted submit, or an empty object before the first one.
    QJsonObject input()
    {
        std::lock_guard lock(m_mutex);
        return m_input;
    }
    QString model()
    {
        std::lock_guard lock(m_mutex);
        return m_model;
    }
    bool cancelled()
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

private:
    Behaviour m_behaviour;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Guards the recorded values below it, which handlers write and the accessors read.
    std::mutex m_mutex;
    QString m_authorization;
    QString m_model;
    QJsonObject m_input;
    int m_polls = 0;
    bool m_cancelled = false;
};

// Gives each test a fresh temporary folder with a key file, plus ready-made settings and an edit
// job.
class ProviderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_keyFile = m_dir.filePath(QStringLiteral("provider-key"));
        QFile file(m_keyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The newline imitates a key file saved by an editor. The data reaches the disk when the
        // file object closes at the end of this method.
        file.write("provider-secret\n");
    }

    ProviderSettings settings(const ProviderStandIn &standIn) const
    {
        ProviderSettings s;
        s.baseUrl = standIn.url();
        s.keyFile = m_keyFile;
        s.pollInterval = std::chrono::milliseconds(20);
        s.timeout = std::chrono::milliseconds(1500);
        return s;
    }

    // The photo is a PNG and the reference a JPEG, so their order can be told from the data URIs.
    // No model is set, which leaves the choice to the engine's default.
    static EngineJob editJob()
    {
        EngineJob job;
        job.task = QStringLiteral("edit");
        job.photo = {pngBytes(6, 6), QStringLiteral("image/png")};
        job.prompt = QStringLiteral("make the sky stormy");
        job.aspectRatio = QStringLiteral("16:9");
        job.resolution = QStringLiteral("2K");
        job.references.append({jpegBytes(5, 5), QStringLiteral("image/jpeg")});
        return job;
    }

    // Returns the error so the caller can check its status and text. If the job succeeds, the
    // failure is recorded and an empty error returned, because a fatal assertion cannot be used in
    // a function that returns a value. Other exception types pass through to the test framework.
    static EngineError runExpectingError(Velmora::Engines::Engine &engine, const EngineJob &job)
    {
        std::atomic<bool> cancelled{false};
        Velmora::Engines::EngineContext context;
        context.cancelled = &cancelled;
        try {
            (void)engine.run(job, context);
        } catch (const EngineError &error) {
            return error;
        }
        ADD_FAILURE() << "the job succeeded";
        return EngineError(QString(), QString());
    }

    QTemporaryDir m_dir;
    QString m_keyFile;
};

} // namespace

TEST_F(ProviderTest, AnEditIsSubmittedPolledAndItsImageFetched)
{
    ProviderStandIn standIn(ProviderStandIn::Behaviour::completes);
    auto engine = Velmora::Engines::makeProviderEngine(settings(standIn));
    // The context holds a pointer to this flag, so the flag has to live until the run has ended.
    std::atomic<bool> cancelled{false};
    Velmora::Engines::EngineContext context;
    context.cancelled = &cancelled;
    const auto output = engine->run(editJob(), context);
    EXPECT_EQ(output.mime, QStringLiteral("image/png"));
    const auto image = decodeImageData(output.bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(12, 10));

    // The job names no model, so this is the default taken from the settings.
    EXPECT_EQ(standIn.model(), QStringLiteral("fal-ai/nano-banana-2/edit"));
    const QJsonObject input = standIn.input();
    EXPECT_EQ(input.value(QStringLiteral("prompt")).toString(), QStringLiteral("make the sky stormy"));
    EXPECT_EQ(input.value(QStringLiteral("aspect_ratio")).toString(), QStringLiteral("16:9"));
    EXPECT_EQ(input.value(QStringLiteral("resolution")).toString(), QStringLiteral("2K"));
    const QJsonArray images = input.value(QStringLiteral("image_urls")).toArray();
    // One photo plus one reference gives two entries, the photo first.
    ASSERT_EQ(images.size(), 2);
    EXPECT_TRUE(images[0].toString().startsWith(QStringLiteral("data:image/png;base64,")));
    EXPECT_TRUE(images[1].toString().startsWith(QStringLiteral("data:image/jpeg;base64,")));
}

TEST_F(ProviderTest, TheCallersModelChoiceNamesTheProviderModel)
{
    ProviderStandIn standIn(ProviderStandIn::Behaviour::completes);
    auto engine = Velmora::Engines::makeProviderEngine(settings(standIn));
    EngineJob job = editJob();
    // A model in the job takes the place of the default, and its slash must survive in the request
    // path.
    job.model = QStringLiteral("acme/other-model");
    std::atomic<bool> cancelled{false};
    Velmora::Engines::EngineContext context;
    context.cancelled = &cancelled;
    (void)engine->run(job, context);
    EXPECT_EQ(standIn.model(), QStringLiteral("acme/other-model"));
}

// Builds the request body directly, so no server or key is involved.
TEST_F(ProviderTest, ASkyJobCarriesTheSkyInstructionFollowedByTheNotes)
{
    EngineJob job;
    job.task = QStringLiteral("sky");
    job.photo = {jpegBytes(4, 4), QStringLiteral("image/jpeg")};
    job.sky = Velmora::Engines::EncodedInput{pngBytes(4, 4), QStringLiteral("image/png")};
    job.notes = QStringLiteral("keep the boat");
    job.prompt = QStringLiteral("ignored for a sky");
    const QJsonObject input = QJsonDocument::fromJson(Velmora::Engines::providerInput(job, ProviderSettings())).object();
    const QString prompt = input.value(QStringLiteral("prompt")).toString();
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Replace first image sky with second image sky.")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("keep the boat")));
    // The photo comes first and the sky second, the order that the instruction text relies on.
    EXPECT_EQ(input.value(QStringLiteral("image_urls")).toArray().size(), 2);
}

// Each row pairs a behaviour with the status and a piece of the message it must produce. The
// refused submit looks for the provider's own detail text, which shows that the cause is passed
// on.
TEST_F(ProviderTest, FailuresComeBackWithTheirCauseAndNeverTheKey)
{
    struct Case {
        const char *name;
        ProviderStandIn::Behaviour behaviour;
        const char *status;
        const char *messagePart;
    } cases[] = {
        {"job failed", ProviderStandIn::Behaviour::fails, "INTERNAL", "reports the job as failed"},
        {"submit refused", ProviderStandIn::Behaviour::refusesSubmit, "INTERNAL", "invalid data URI"},
        {"time-out", ProviderStandIn::Behaviour::neverFinishes, "UNAVAILABLE", "did not finish within"},
        {"no image", ProviderStandIn::Behaviour::noImage, "INTERNAL", "without an image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProviderStandIn standIn(c.behaviour);
        auto engine = Velmora::Engines::makeProviderEngine(settings(standIn));
        const EngineError error = runExpectingError(*engine, editJob());
        EXPECT_EQ(error.status(), QString::fromLatin1(c.status));
        EXPECT_TRUE(error.message().contains(QString::fromLatin1(c.messagePart))) << error.message().toStdString();
        EXPECT_FALSE(error.message().contains(QStringLiteral("provider-secret")));
        // Giving up must also cancel the job at the provider, and before run() returns, since the
        // flag is read straight afterwards.
        if (c.behaviour == ProviderStandIn::Behaviour::neverFinishes) {
            EXPECT_TRUE(standIn.cancelled());
        }
    }
}

TEST_F(ProviderTest, AWrongKeyAndAnUnreachableProviderAreReported)
{
    ProviderStandIn standIn(ProviderStandIn::Behaviour::completes);
    QFile file(m_keyFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("wrong-secret");
    // Closing flushes the new key before the engine is made; the file object itself lives until
    // the test ends.
    file.close();
    auto engine = Velmora::Engines::makeProviderEngine(settings(standIn));
    const EngineError refused = runExpectingError(*engine, editJob());
    // A refused key counts as INTERNAL, while a provider that cannot be reached counts as
    // UNAVAILABLE, checked further down.
    EXPECT_EQ(refused.status(), QStringLiteral("INTERNAL"));
    EXPECT_TRUE(refused.message().contains(QStringLiteral("refused the service's key")));
    EXPECT_FALSE(refused.message().contains(QStringLiteral("wrong-secret")));

    ProviderSettings nowhere = settings(standIn);
    // Nothing is expected to listen on port 1, so the connection fails before any HTTP exchange.
    nowhere.baseUrl = QStringLiteral("http://127.0.0.1:1");
    auto unreachable = Velmora::Engines::makeProviderEngine(nowhere);
    const EngineError error = runExpectingError(*unreachable, editJob());
    EXPECT_EQ(error.status(), QStringLiteral("UNAVAILABLE"));
    EXPECT_TRUE(error.message().contains(QStringLiteral("could not be reached")));
}

TEST_F(ProviderTest, TheServiceForwardsEditsAndOptionallySkiesToTheProvider)
{
    ProviderStandIn standIn(ProviderStandIn::Behaviour::completes);
    Velmora::Service::ServiceConfig config;
    config.providerUrl = standIn.url();
    config.providerKeyFile = m_keyFile;
    // With this set, sky jobs go to the provider as well as edits.
    config.providerRendersSky = true;
    ServiceHarness harness(config);
    const Reply edit = harness.generate({{QStringLiteral("task"), QStringLiteral("edit")},
                                         {QStringLiteral("photo"), QString::fromLatin1(pngBytes(4, 4).toBase64())},
                                         {QStringLiteral("photoMime"), QStringLiteral("image/png")},
                                         {QStringLiteral("prompt"), QStringLiteral("add a rainbow")}});
    ASSERT_EQ(edit.status, 200) << edit.body;
    EXPECT_EQ(harness.get(imageUrlOf(edit)).status, 200);
    EXPECT_EQ(standIn.input().value(QStringLiteral("prompt")).toString(), QStringLiteral("add a rainbow"));

    QJsonObject sky = skyPayload();
    sky.insert(QStringLiteral("notes"), QStringLiteral("warm light"));
    const Reply skyReply = harness.generate(sky);
    ASSERT_EQ(skyReply.status, 200) << skyReply.body;
    EXPECT_TRUE(standIn.input().value(QStringLiteral("prompt")).toString().endsWith(QStringLiteral("warm light")));
}
