/*
 * Renders a job through a hosted image model: it submits the job, polls its status, reads the
 * response and fetches the resulting image. run() drives these steps in that order under one
 * deadline. The submit reply supplies the addresses the later requests use, and the final response
 * names the image. Failed requests and unusable replies become EngineError with a status code. The
 * settings are the only state an engine keeps between jobs; key, deadline and addresses are local
 * to each run.
 */
#include "ProviderEngine.h"

#include "imaging/ImageFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

#include <thread>

namespace Velmora::Engines {

namespace {

using Clock = std::chrono::steady_clock;

// Being noreturn, it lets a function with a result end in a failing branch without a return value.
// The status text is read as Latin-1, so pass plain ASCII codes.
[[noreturn]] void fail(const char *status, const QString &message)
{
    throw EngineError(QString::fromLatin1(status), message);
}

// Packs an image into the JSON body itself, so the provider need not fetch it from anywhere. An
// input without a MIME type is labelled JPEG. Base64 adds about a third: 3 MB of image becomes 4
// MB of text.
QString dataUri(const EncodedInput &image)
{
    const QString mime = image.mime.isEmpty() ? QStringLiteral("image/jpeg") : image.mime;
    return QStringLiteral("data:%1;base64,%2").arg(mime, QString::fromLatin1(image.bytes.toBase64()));
}

class UnconfiguredEditEngine final : public Engine
{
public:
    EngineOutput run(const EngineJob &, const EngineContext &) override
    {
        fail("FAILED_PRECONDITION", QStringLiteral("This render service has no image-editing model configured."));
    }
};

// One provider address split into what the HTTP client needs.
struct Address {
    std::string origin; // scheme://host:port
    std::string target; // path and query
};

// Throws unless the address is absolute, HTTP or HTTPS, and names a host. A path "/a b" with query
// "x=1" gives the target "/a%20b?x=1"; it stays fully encoded because it goes into the request as
// it stands.
Address addressOf(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || (parsed.scheme() != QStringLiteral("https") && parsed.scheme() != QStringLiteral("http"))
        || parsed.host().isEmpty())
        fail("INTERNAL", QStringLiteral("The image-model provider gave an address that is not an HTTP URL."));
    QString target = parsed.path(QUrl::FullyEncoded);
    // A request needs a path even when the address has none.
    if (target.isEmpty())
        target = QStringLiteral("/");
    if (parsed.hasQuery())
        target += QLatin1Char('?') + parsed.query(QUrl::FullyEncoded);
    // Only scheme, host and port may remain here, since the client is built from the origin and
    // gets the path with each request. A fragment is dropped altogether.
    return {parsed.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                .toString()
                .toStdString(),
            target.toStdString()};
}

class ProviderEngine final : public Engine
{
public:
    explicit ProviderEngine(ProviderSettings settings) : m_settings(std::move(settings)) {}

    EngineOutput run(const EngineJob &job, const EngineContext &context) override
    {
        // Read before anything is sent, so a missing or empty key ends the job without a request.
        const std::string key = readKey();
        // An absent and an empty model both mean the default. The name becomes part of the submit
        // path.
        const QString model = job.model.has_value() && !job.model->isEmpty() ? *job.model : m_settings.defaultModel;
        // One point in time for submitting, polling and downloading together; each request derives
        // its timeouts from what is left of it.
        const Clock::time_point deadline = Clock::now() + m_settings.timeout;

        QString base = m_settings.baseUrl;
        // Leaves exactly one slash between the base address and the model, however many the
        // setting ends with.
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        const QJsonObject submitted =
            requestJson("POST", base + QLatin1Char('/') + model, key, providerInput(job, m_settings), deadline);
        const QString statusUrl = submitted.value(QStringLiteral("status_url")).toString();
        const QString responseUrl = submitted.value(QStringLiteral("response_url")).toString();
        const QString cancelUrl = submitted.value(QStringLiteral("cancel_url")).toString();
        // Without these two addresses the job can be neither followed nor read. The cancel address
        // may be missing; cancelling then does nothing.
        if (statusUrl.isEmpty() || responseUrl.isEmpty())
            fail("INTERNAL", QStringLiteral("The image-model provider did not accept the job: its reply names no "
                                            "status address."));

        for (;;) {
            // The provider is told before the exception leaves the loop, because afterwards nobody
            // holds the cancel address any more.
            if (context.isCancelled()) {
                cancelQuietly(cancelUrl, key);
                context.throwIfCancelled();
            }
            const QJsonObject status = requestJson("GET", statusUrl, key, {}, deadline);
            const QString state = status.value(QStringLiteral("status")).toString();
            // Only the end states leave the loop. Any other text, or a reply without a status,
            // counts as still running and is polled again until the deadline.
            if (state == QStringLiteral("COMPLETED"))
                break;
            if (state == QStringLiteral("FAILED") || state == QStringLiteral("CANCELED")
                || state == QStringLiteral("CANCELLED"))
                fail("INTERNAL", QStringLiteral("The image-model provider reports the job as %1.").arg(state.toLower()));
            // Gives up when the next poll would fall on or after the deadline, rather than
            // sleeping towards it. With the default 280 s timeout and 1 s interval, that is once
            // 279 s have passed.
            if (Clock::now() + m_settings.pollInterval >= deadline) {
                cancelQuietly(cancelUrl, key);
                fail("UNAVAILABLE",
                     QStringLiteral("The image-model provider did not finish within %1 seconds.")
                         .arg(std::chrono::duration_cast<std::chrono::seconds>(m_settings.timeout).count()));
            }
            waitWhileNotCancelled(context, m_settings.pollInterval);
        }

        const QJsonObject response = requestJson("GET", responseUrl, key, {}, deadline);
        const QJsonArray images = response.value(QStringLiteral("images")).toArray();
        // Only the first image is used, matching the single one that providerInput() asks for. A
        // missing list, an empty list and an entry without an address all end as an empty string
        // and fail below.
        const QString imageUrl = images.isEmpty() ? QString()
                                                  : images.first().toObject().value(QStringLiteral("url")).toString();
        if (imageUrl.isEmpty())
            fail("INTERNAL", QStringLiteral("The image-model provider finished without an image."));
        context.throwIfCancelled();
        return normalised(download(imageUrl, deadline));
    }

private:
    std::string readKey() const
    {
        QFile file(m_settings.keyFile);
        if (m_settings.keyFile.isEmpty() || !file.open(QIODevice::ReadOnly))
            fail("FAILED_PRECONDITION",
                 QStringLiteral("The image-model provider's key file %1 cannot be read.").arg(m_settings.keyFile));
        // Key files often end in a line break, which must not get into the Authorization header.
        const QByteArray key = file.readAll().trimmed();
        if (key.isEmpty())
            fail("FAILED_PRECONDITION",
                 QStringLiteral("The image-model provider's key file %1 is empty.").arg(m_settings.keyFile));
        return key.toStdString();
    }

    // Makes a client whose connect and read timeouts shrink as the deadline nears. With 200 s left
    // they are 15 s and 120 s; with 10 s left both are about 10 s. Whole seconds are used, so 2.9
    // s counts as 2.
    static std::unique_ptr<httplib::Client> clientFor(const Address &address, Clock::time_point deadline)
    {
        auto client = std::make_unique<httplib::Client>(address.origin);
        // The floor of one second keeps a timeout from becoming zero or negative when the deadline
        // is already past.
        const auto left = std::max(std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()),
                                   std::chrono::seconds(1));
        client->set_connection_timeout(std::min<std::chrono::seconds>(left, std::chrono::seconds(15)));
        client->set_read_timeout(std::min<std::chrono::seconds>(left, std::chrono::seconds(120)));
        client->set_write_timeout(std::chrono::seconds(120));
        // A redirect comes back as a plain 3xx reply, which requestJson() and download() both
        // treat as a failure.
        client->set_follow_location(false);
        return client;
    }

    // Sends one request with the key and returns the reply's JSON object, or throws. Any method
    // other than "POST" is sent as GET, and the body is then ignored.
    QJsonObject requestJson(const char *method, const QString &url, const std::string &key, const QByteArray &body,
                            Clock::time_point deadline) const
    {
        const Address address = addressOf(url);
        auto client = clientFor(address, deadline);
        const httplib::Headers headers{{"Authorization", "Key " + key}, {"Accept", "application/json"}};
        const httplib::Result result =
            std::string(method) == "POST"
                ? client->Post(address.target, headers, body.constData(), size_t(body.size()), "application/json")
                : client->Get(address.target, headers);
        // An empty result means no HTTP reply arrived, so this must come before the result is
        // read.
        if (!result)
            fail("UNAVAILABLE", QStringLiteral("The image-model provider could not be reached (%1).")
                                    .arg(QString::fromStdString(httplib::to_string(result.error()))));
        const int status = result->status;
        // Parsed ahead of the status checks because an error reply may carry a "detail" to quote.
        // Text that is not JSON gives an empty document, which the lookups below tolerate.
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
        if (status == 401 || status == 403)
            fail("INTERNAL", QStringLiteral("The image-model provider refused the service's key (HTTP %1).").arg(status));
        // Must precede the general check below, which would report an overloaded provider as
        // INTERNAL instead of UNAVAILABLE.
        if (status >= 500 || status == 429)
            fail("UNAVAILABLE", QStringLiteral("The image-model provider is failing (HTTP %1).").arg(status));
        if (status >= 300) {
            // A plain string converts directly. A list converts to an empty string, so it is
            // written out as compact JSON instead.
            QString detail = document.object().value(QStringLiteral("detail")).toVariant().toString();
            if (detail.isEmpty() && document.object().value(QStringLiteral("detail")).isArray())
                detail = QString::fromUtf8(QJsonDocument(document.object().value(QStringLiteral("detail")).toArray())
                                               .toJson(QJsonDocument::Compact));
            // The detail is inserted last, so a "%1" inside the provider's text is not taken for a
            // placeholder. It is cut to 300 characters.
            fail("INTERNAL", QStringLiteral("The image-model provider refused the job (HTTP %1)%2")
                                 .arg(status)
                                 .arg(detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail.left(300)));
        }
        if (!document.isObject())
            fail("INTERNAL", QStringLiteral("The image-model provider answered with something other than JSON."));
        return document.object();
    }

    // The reply is not looked at, and a malformed address is swallowed, so that the caller's own
    // cancellation or timeout error is the one reported.
    void cancelQuietly(const QString &cancelUrl, const std::string &key) const
    {
        if (cancelUrl.isEmpty())
            return;
        try {
            const Address address = addressOf(cancelUrl);
            auto client = clientFor(address, Clock::now() + std::chrono::seconds(5));
            client->Put(address.target, httplib::Headers{{"Authorization", "Key " + key}}, std::string(), "");
        } catch (const EngineError &) {
            // Best effort: the provider ends abandoned jobs on its own.
        }
    }

    // Sleeps in slices of at most 50 ms, so a cancelled job is noticed about that soon instead of
    // after the whole interval. The default 1000 ms takes some 20 slices.
    static void waitWhileNotCancelled(const EngineContext &context, std::chrono::milliseconds interval)
    {
        const Clock::time_point until = Clock::now() + interval;
        while (Clock::now() < until && !context.isCancelled())
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(interval, std::chrono::milliseconds(50)));
    }

    QByteArray download(const QString &url, Clock::time_point deadline) const
    {
        // The provider may return the image inline; then there is nothing to request and only the
        // part after the comma is decoded.
        if (url.startsWith(QStringLiteral("data:"))) {
            const qsizetype comma = url.indexOf(QLatin1Char(','));
            if (comma < 0 || !url.left(comma).endsWith(QStringLiteral(";base64")))
                fail("INTERNAL", QStringLiteral("The image-model provider's image is an unreadable data URI."));
            return QByteArray::fromBase64(url.mid(comma + 1).toLatin1());
        }
        const Address address = addressOf(url);
        auto client = clientFor(address, deadline);
        QByteArray bytes;
        bool tooLarge = false;
        // Returning false stops the transfer. The size is tested before appending, so the buffer
        // never grows past the limit, while an image of exactly that size still passes.
        const httplib::Result result = client->Get(address.target, [&](const char *data, size_t length) {
            if (bytes.size() + qsizetype(length) > m_settings.maxDownloadBytes) {
                tooLarge = true;
                return false;
            }
            bytes.append(data, qsizetype(length));
            return true;
        });
        // A stopped transfer also leaves a failed result, so the size must be tested first or it
        // would be reported as a connection error.
        if (tooLarge)
            fail("INTERNAL", QStringLiteral("The image-model provider's image is larger than %1 MiB.")
                                 .arg(m_settings.maxDownloadBytes >> 20));
        if (!result)
            fail("UNAVAILABLE", QStringLiteral("The image-model provider's image could not be downloaded (%1).")
                                    .arg(QString::fromStdString(httplib::to_string(result.error()))));
        if (result->status != 200)
            fail("UNAVAILABLE",
                 QStringLiteral("The image-model provider's image could not be downloaded (HTTP %1).").arg(result->status));
        return bytes;
    }

    // The provider's bytes as PNG or JPEG, after the same checks as a caller's image.
    static EngineOutput normalised(const QByteArray &bytes)
    {
        const ImageDataHeader header = inspectImageData(bytes);
        if (header.check != ImageDataCheck::ok)
            fail("INTERNAL", QStringLiteral("The image-model provider's result is not an image the service reads."));
        // PNG and JPEG are recognised by their leading bytes and passed on unchanged, without loss
        // from encoding again. Other readable formats are decoded and rewritten as PNG.
        if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
            return {bytes, QStringLiteral("image/png")};
        if (bytes.startsWith("\xff\xd8\xff"))
            return {bytes, QStringLiteral("image/jpeg")};
        const auto image = decodeImageData(bytes);
        if (!image)
            fail("INTERNAL", QStringLiteral("The image-model provider's result could not be decoded."));
        return {encodeImage(*image, ImageFileType::png, 1.0), QStringLiteral("image/png")};
    }

    ProviderSettings m_settings;
};

} // namespace

QByteArray providerInput(const EngineJob &job, const ProviderSettings &settings)
{
    // The order matters: the photo comes first and the sky second, because the default sky
    // instruction speaks of the first and second image.
    QJsonArray images{dataUri(job.photo)};
    QString prompt;
    if (job.task == QStringLiteral("sky")) {
        if (job.sky)
            images.append(dataUri(*job.sky));
        prompt = settings.skyInstruction;
        // Notes of nothing but white space are left out; others follow the instruction after a
        // blank line.
        if (!job.notes.trimmed().isEmpty())
            prompt += QStringLiteral("\n\n") + job.notes;
    } else {
        // Every task other than "sky" takes the caller's prompt, with the references after the
        // photo in their given order.
        prompt = job.prompt;
        for (const EncodedInput &reference : job.references)
            images.append(dataUri(reference));
    }
    QJsonObject input{{QStringLiteral("prompt"), prompt},
                      {QStringLiteral("image_urls"), images},
                      {QStringLiteral("num_images"), 1},
                      {QStringLiteral("output_format"), QStringLiteral("png")}};
    // An empty setting is left out of the JSON rather than sent as an empty string.
    if (!job.aspectRatio.isEmpty())
        input.insert(QStringLiteral("aspect_ratio"), job.aspectRatio);
    if (!job.resolution.isEmpty())
        // The provider's smallest size is 1K; a half-size call is made at 1K.
        input.insert(QStringLiteral("resolution"),
                     job.resolution == QStringLiteral("0.5K") ? QStringLiteral("1K") : job.resolution);
    return QJsonDocument(input).toJson(QJsonDocument::Compact);
}

std::unique_ptr<Engine> makeProviderEngine(ProviderSettings settings)
{
    return std::make_unique<ProviderEngine>(std::move(settings));
}

std::unique_ptr<Engine> makeUnconfiguredEditEngine()
{
    return std::make_unique<UnconfiguredEditEngine>();
}

} // namespace Velmora::Engines
