/*
 * Turns a generation request into an image by way of the render service. generate() chains four
 * asynchronous steps: encoding on a worker, the function call, the download, and decoding on a
 * worker. Each continuation looks for cancellation first, then for an error, and only then starts
 * the next step. Every path ends by settling one shared promise, whose future the caller received
 * at the start. downloadResult() has a promise of its own and applies the same URL rule to the
 * first address and to each redirect.
 */
#include "CloudFunctionBackend.h"

#include "net/TrustedAddress.h"

#include "core/Async.h"
#include "cloud/CloudServices.h"
#include "imaging/ImageFiles.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kUnexpectedResponse = QStringLiteral("Unexpected response from server.");
const QString kNotDecodable = QStringLiteral("Result was not a decodable image.");

QString base64(const QByteArray &bytes)
{
    // Base64 output is plain ASCII, so Latin-1 loses nothing. It grows the data by a third: 3 MB
    // of photo becomes 4 MB of text.
    return QString::fromLatin1(bytes.toBase64());
}

// What a failed function call becomes for the editor.
std::exception_ptr mapCallError(std::exception_ptr error)
{
    // An exception_ptr does not show its type, so the error is rethrown here to let the catch
    // clauses sort it.
    try {
        std::rethrow_exception(error);
    } catch (const FunctionsError &functionsError) {
        if (functionsError.code() == FunctionsError::kUnauthenticated)
            return std::make_exception_ptr(GenerationError::notSignedIn());
        return std::make_exception_ptr(GenerationError::server(functionsError.localizedDescription()));
    } catch (...) {
        return error; // any other kind is passed on unchanged
    }
}

} // namespace

CloudFunctionBackend::CloudFunctionBackend(std::optional<QString> modelID, QString region, FunctionsClient *functions,
                                           QNetworkAccessManager *network)
    : m_modelID(std::move(modelID))
    , m_region(std::move(region))
    , m_functions(functions)
    , m_network(network)
{
}

QJsonObject CloudFunctionBackend::payload(const GenerationRequest &request) const
{
    return payloadFor(request, m_modelID);
}

QJsonObject CloudFunctionBackend::payloadFor(const GenerationRequest &request, const std::optional<QString> &modelID)
{
    QJsonObject payload;
    payload.insert(QStringLiteral("task"), rawValue(request.task));
    payload.insert(QStringLiteral("photo"), base64(request.photoJPEG));
    payload.insert(QStringLiteral("photoMime"), request.photoMIME);
    payload.insert(QStringLiteral("aspectRatio"), rawValue(request.aspect));
    payload.insert(QStringLiteral("resolution"), rawValue(request.resolution));
    // The sky goes in only when both its bytes and its type are present; one without the other is
    // left out altogether.
    if (request.sky && request.skyMIME) {
        payload.insert(QStringLiteral("sky"), base64(*request.sky));
        payload.insert(QStringLiteral("skyMime"), *request.skyMIME);
    }
    // Prompt and references belong to the edit task alone; for other tasks they are dropped even
    // when the request carries them.
    if (request.task == GenerationTask::edit) {
        payload.insert(QStringLiteral("prompt"), request.prompt);
        if (!request.references.isEmpty()) {
            QJsonArray references;
            for (const EncodedImage &reference : request.references) {
                references.append(QJsonObject{{QStringLiteral("data"), base64(reference.data)},
                                              {QStringLiteral("mime"), reference.mime}});
            }
            payload.insert(QStringLiteral("references"), references);
        }
    }
    if (request.task == GenerationTask::upscale) {
        if (request.upscaleModel)
            payload.insert(QStringLiteral("upscaleModel"), *request.upscaleModel);
        if (request.upscaleFactor)
            payload.insert(QStringLiteral("upscaleFactor"), *request.upscaleFactor);
    }
    // Without this key the request names no model, and generate() then reports "server-default" as
    // the model of the result.
    if (modelID)
        payload.insert(QStringLiteral("model"), *modelID);
    if (request.notes && !request.notes->isEmpty())
        payload.insert(QStringLiteral("notes"), *request.notes);
    return payload;
}

bool CloudFunctionBackend::isAllowedResultUrl(const QUrl &url)
{
    return isHttpsOrLoopbackHttp(url);
}

std::optional<QUrl> CloudFunctionBackend::imageUrlFrom(const QJsonValue &reply)
{
    if (!reply.isObject())
        return std::nullopt;
    const QJsonValue value = reply.toObject().value(QStringLiteral("imageUrl"));
    if (!value.isString())
        return std::nullopt;
    // Strict mode rejects a malformed address, where the default tolerant mode would try to repair
    // it.
    const QUrl url(value.toString(), QUrl::StrictMode);
    // A relative address such as "out/1.png" parses as valid but has an empty scheme, so validity
    // alone is not enough.
    if (!url.isValid() || url.scheme().isEmpty() || !isAllowedResultUrl(url))
        return std::nullopt;
    return url;
}

QFuture<GenerationResult> CloudFunctionBackend::generate(const GenerationRequest &request, ProgressHandler progress)
{
    auto promise = startedPromise<GenerationResult>();
    // Fetched even when both clients were given to the constructor, so a CloudServices must exist
    // before any call.
    CloudServices &services = CloudServices::shared();
    // The members are QPointers: a client that was destroyed since construction reads as null, and
    // the shared one takes its place.
    FunctionsClient *functions = m_functions ? m_functions.data() : services.functions();
    QNetworkAccessManager *network = m_network ? m_network.data() : services.downloads();
    // One short-lived object carries the call's continuations on the main thread.
    auto *call = new QObject(functions);
    // Settles the promise first and then drops the context object. Deletion is deferred because
    // this runs inside a continuation bound to that very object.
    const auto finish = [call](auto &&apply) {
        apply();
        call->deleteLater();
    };

    // Started before encoding, so the reported time covers all four steps. It is shared because
    // the nested lambdas each hold a copy of the pointer.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // The lambdas use this copy instead of the member, so the backend object may be destroyed
    // while its call is still running.
    const std::optional<QString> modelID = m_modelID;

    // Base64 of a large photo and its serialisation take long enough to stall the window.
    whenFinished(QtConcurrent::run([modelID, request] { return FunctionsClient::encodeCall(payloadFor(request, modelID)); }),
                 call, [=](QFuture<QByteArray> encoded) {
        // Cancelled during encoding: nothing has been sent yet, so there is no reply to cancel.
        if (promise->isCanceled())
            return finish([&] { promise->finish(); });
        progress(GenerationPhase::running());
        QFuture<QJsonValue> reply = functions->call(encoded.result(), kCallTimeoutMs);
        // Passes a cancellation by the caller on to the function call; the download below is wired
        // the same way.
        whenCancelled(promise->future(), call, [reply]() mutable { reply.cancel(); });
        whenFinished(reply, call, [=](QFuture<QJsonValue> answered) {
            // A future that holds an exception also counts as cancelled in Qt. The errorOf() test
            // keeps such a failure from ending as a silent cancellation. When the reply was
            // cancelled by itself, the promise is cancelled too, so that the caller does not see a
            // finished future without a result or reason.
            if (promise->isCanceled() || (answered.isCanceled() && !errorOf(answered)))
                return finish([&] { promise->future().cancel(); promise->finish(); });
            if (const std::exception_ptr error = errorOf(answered))
                return finish([&] { reject(*promise, mapCallError(error)); });
            const std::optional<QUrl> imageUrl = imageUrlFrom(answered.result());
            if (!imageUrl)
                return finish([&] { reject(*promise, std::make_exception_ptr(GenerationError::server(kUnexpectedResponse))); });

            progress(GenerationPhase::downloading());
            QFuture<QByteArray> download = downloadResult(*network, *imageUrl, kMaxResultBytes);
            whenCancelled(promise->future(), call, [download]() mutable { download.cancel(); });
            whenFinished(download, call, [=](QFuture<QByteArray> fetched) {
                if (promise->isCanceled() || (fetched.isCanceled() && !errorOf(fetched)))
                    return finish([&] { promise->future().cancel(); promise->finish(); });
                // Passed on without mapCallError(), since downloadResult() already rejects with
                // the errors meant for the caller.
                if (const std::exception_ptr error = errorOf(fetched))
                    return finish([&] { reject(*promise, error); });
                // Decoding a large result would stall the window as well.
                whenFinished(QtConcurrent::run([bytes = fetched.result()] { return decodeImageData(bytes); }), call,
                             [=](QFuture<std::optional<QImage>> decoded) {
                    // Decoding is not interrupted by a cancellation; its image is simply discarded
                    // here.
                    if (promise->isCanceled())
                        return finish([&] { promise->finish(); });
                    const std::optional<QImage> image = decoded.result();
                    if (!image)
                        return finish([&] { reject(*promise, std::make_exception_ptr(GenerationError::server(kNotDecodable))); });
                    GenerationResult result;
                    result.image = *image;
                    result.remoteURL = *imageUrl;
                    // Nanoseconds to seconds: 2,500,000,000 becomes 2.5.
                    result.elapsed = double(started->nsecsElapsed()) / 1e9;
                    result.modelID = modelID.value_or(QStringLiteral("server-default"));
                    finish([&] { fulfil(*promise, result); });
                });
            });
        });
    });
    return promise->future();
}

QFuture<QByteArray> downloadResult(QNetworkAccessManager &network, const QUrl &url, qint64 maxBytes)
{
    auto promise = startedPromise<QByteArray>();
    // Checked here as well as in imageUrlFrom(), because this function can be called directly with
    // any URL.
    if (!CloudFunctionBackend::isAllowedResultUrl(url)) {
        reject(*promise, std::make_exception_ptr(GenerationError::server(kUnexpectedResponse)));
        return promise->future();
    }
    QNetworkRequest request(url);
    // With this policy Qt holds each redirect until redirectAllowed() is emitted, which gives the
    // handler below the chance to refuse the target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = network.get(request);
    // Why this side aborted, if it did. It is set before abort(), because the finished handler
    // reads it to tell a refusal from a network failure.
    auto refusal = std::make_shared<std::optional<GenerationError>>();

    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, refusal](const QUrl &target) {
        if (CloudFunctionBackend::isAllowedResultUrl(target)) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        *refusal = GenerationError::server(kUnexpectedResponse);
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, refusal, maxBytes](qint64 received, qint64 total) {
        // The total is -1 when the server does not announce a length, so the received count is
        // checked too. An announced length over the limit stops the download at the first report;
        // a body of exactly maxBytes passes.
        if (received > maxBytes || total > maxBytes) {
            *refusal = GenerationError::server(QStringLiteral("The result image is larger than 512 MiB."));
            reply->abort();
        }
    });
    whenCancelled(promise->future(), reply, [reply] { reply->abort(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, refusal, promise] {
        reply->deleteLater();
        // Cancellation is tested before the refusal and the network errors, since an abort on the
        // caller's behalf is not a failure to report.
        if (promise->isCanceled()) {
            promise->finish();
            return;
        }
        if (*refusal) {
            reject(*promise, std::make_exception_ptr(**refusal));
            return;
        }
        // A redirect the network would not follow (another scheme) is refused like one
        // this side refuses.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if ((status >= 300 && status < 400) || reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
            reject(*promise, std::make_exception_ptr(GenerationError::server(kUnexpectedResponse)));
            return;
        }
        // The HTTP status is not looked at: an error page fails later, as an image.
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            // No status means that no HTTP response arrived at all, for example when the host
            // could not be reached.
            reject(*promise, std::make_exception_ptr(TransportError(reply->errorString())));
            return;
        }
        fulfil(*promise, reply->readAll());
    });
    return promise->future();
}
