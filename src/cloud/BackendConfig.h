#pragma once

// Where the render service is: the `backend.json` resource. Either the service the
// application starts inside itself ("embedded", the default) or one reached over the
// network ("remote") that speaks the same shapes.

#include <QString>
#include <QUrl>

#include <optional>

struct BackendEndpoints {
    QString apiKey;
    QUrl signUpUrl;
    QUrl refreshUrl;
    QUrl functionUrl; // the function "generate" in its region, placeholders filled

    friend bool operator==(const BackendEndpoints &, const BackendEndpoints &) = default;
};

struct BackendConfig {
    enum class Kind { embedded, remote };

    Kind kind = Kind::embedded;
    BackendEndpoints remote; // for Kind::remote
    QString error;           // set when the file could not be used; the embedded kind is used then

    // Names the account kept between launches: a user of one service means nothing to another.
    [[nodiscard]] QString accountKey() const;

    // Reads a backend.json file. A missing file means the embedded service; an unreadable
    // or malformed one too, with `error` saying why.
    [[nodiscard]] static BackendConfig fromFile(const QString &path);
    [[nodiscard]] static BackendConfig fromJson(const QByteArray &json);

    // backend.json in the resource folder, or the file $VELMORA_BACKEND names.
    [[nodiscard]] static QString defaultPath(const QString &resourceDirectory);

    // The endpoints of a service in the protocol's own layout at `baseUrl`.
    [[nodiscard]] static BackendEndpoints endpointsAt(const QUrl &baseUrl, const QString &apiKey);
};

// "https://{region}-fn.example.org/{name}" with the region and name put in.
[[nodiscard]] QUrl functionUrlFrom(const QString &pattern, const QString &region, const QString &name);

inline const QString kFunctionRegion = QStringLiteral("us-central1");
inline const QString kFunctionName = QStringLiteral("generate");
