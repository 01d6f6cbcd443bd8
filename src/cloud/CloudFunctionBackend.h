#pragma once

#include "cloud/FunctionsClient.h"
#include "cloud/GenerationBackend.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

// The backend that calls the render service's function "generate" and downloads the
// image its reply points to.
class CloudFunctionBackend : public GenerationBackend
{
public:
    // The whole call, the model run included, may take this long.
    static constexpr int kCallTimeoutMs = 300 * 1000;
    // A result larger than this is not downloaded further.
    static constexpr qint64 kMaxResultBytes = qint64(512) << 20;

    // With the application's function client and download network unless given others.
    explicit CloudFunctionBackend(std::optional<QString> modelID, QString region = QStringLiteral("us-central1"),
                                  FunctionsClient *functions = nullptr, QNetworkAccessManager *network = nullptr);

    [[nodiscard]] const std::optional<QString> &modelID() const { return m_modelID; }
    [[nodiscard]] const QString &region() const { return m_region; }

    [[nodiscard]] QFuture<GenerationResult> generate(const GenerationRequest &request,
                                                     ProgressHandler progress) override;

    // The function's payload for a request. Safe on any thread.
    [[nodiscard]] QJsonObject payload(const GenerationRequest &request) const;
    [[nodiscard]] static QJsonObject payloadFor(const GenerationRequest &request,
                                                const std::optional<QString> &modelID);

    // Whether a result may be fetched from the URL: https, or http to this machine.
    [[nodiscard]] static bool isAllowedResultUrl(const QUrl &url);

    // The image URL of the function's reply, or nothing when the reply does not follow the
    // contract or names a URL that may not be fetched.
    [[nodiscard]] static std::optional<QUrl> imageUrlFrom(const QJsonValue &reply);

private:
    std::optional<QString> m_modelID;
    QString m_region;
    QPointer<FunctionsClient> m_functions;
    QPointer<QNetworkAccessManager> m_network;
};

// Fetches a result image: a plain GET that follows redirects only to allowed URLs and
// stops past `maxBytes`. The body whatever the HTTP status; TransportError when nothing
// arrived; GenerationError for a refused redirect or a body over the limit.
[[nodiscard]] QFuture<QByteArray> downloadResult(QNetworkAccessManager &network, const QUrl &url, qint64 maxBytes);
