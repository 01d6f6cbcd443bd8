/*
 * Works out from a JSON file which backend to use, and derives service addresses and the name the
 * account is stored under. fromFile() leaves the parsing to fromJson(); neither throws, and a
 * problem is returned as text in the config's `error`, which callers must check. functionUrlFrom()
 * fills in the function address for both configured and derived endpoints.
 */
#include "BackendConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// The same address and key give the same name at each launch; changing either one leads to a
// different stored account.
QString BackendConfig::accountKey() const
{
    if (kind == Kind::embedded)
        return QStringLiteral("embedded");
    // The sign-up address and key identify the accounts of one remote service.
    const QByteArray identity = (remote.signUpUrl.toString() + QLatin1Char('\n') + remote.apiKey).toUtf8();
    // The first 16 hex digits are 64 bits of the digest, giving a name of 23 characters.
    return QStringLiteral("remote-")
           + QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16));
}

BackendConfig BackendConfig::fromFile(const QString &path)
{
    QFile file(path);
    // A missing file is no error and gives the default config; one that exists but cannot be
    // opened is reported.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        BackendConfig config;
        config.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return config;
    }
    BackendConfig config = fromJson(file.readAll());
    // Both texts go into one arg() call, so a "%2" within the path is not taken for a placeholder.
    if (!config.error.isEmpty())
        config.error = QStringLiteral("%1: %2").arg(path, config.error);
    return config;
}

BackendConfig BackendConfig::fromJson(const QByteArray &json)
{
    BackendConfig config;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        // Valid JSON such as [1] has no parse error to quote and gets its own text.
        config.error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                    : QStringLiteral("not a JSON object");
        return config;
    }
    const QJsonObject object = document.object();
    // A "kind" that is absent or not a string counts as "embedded".
    const QString kind = object.value(QStringLiteral("kind")).toString(QStringLiteral("embedded"));
    if (kind == QLatin1String("embedded"))
        return config;
    if (kind != QLatin1String("remote")) {
        config.error = QStringLiteral("unknown kind \"%1\"").arg(kind);
        return config;
    }

    BackendEndpoints remote;
    remote.apiKey = object.value(QStringLiteral("apiKey")).toString();
    remote.signUpUrl = QUrl(object.value(QStringLiteral("signUpUrl")).toString(), QUrl::StrictMode);
    remote.refreshUrl = QUrl(object.value(QStringLiteral("refreshUrl")).toString(), QUrl::StrictMode);
    remote.functionUrl =
        functionUrlFrom(object.value(QStringLiteral("functionUrl")).toString(), kFunctionRegion, kFunctionName);
    // All three addresses are checked before `config` changes, so a rejected one leaves the
    // default kind in place. An absent address becomes an empty URL and fails here.
    for (const QUrl &url : {remote.signUpUrl, remote.refreshUrl, remote.functionUrl}) {
        const QString scheme = url.scheme();
        if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            || url.host().isEmpty()) {
            config.error = QStringLiteral("a remote backend needs http(s) signUpUrl, refreshUrl and functionUrl");
            return config;
        }
    }
    config.kind = Kind::remote;
    config.remote = remote;
    return config;
}

QString BackendConfig::defaultPath(const QString &resourceDirectory)
{
    // The environment variable wins over the resource folder; set but empty, it counts as unset.
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_BACKEND");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(resourceDirectory).filePath(QStringLiteral("backend.json"));
}

BackendEndpoints BackendConfig::endpointsAt(const QUrl &baseUrl, const QString &apiKey)
{
    QString base = baseUrl.toString();
    // Trailing slashes are dropped so that exactly one separates the base from each path added
    // below.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    BackendEndpoints endpoints;
    endpoints.apiKey = apiKey;
    endpoints.signUpUrl = QUrl(base + QStringLiteral("/v1/accounts:signUp"));
    endpoints.refreshUrl = QUrl(base + QStringLiteral("/v1/token"));
    endpoints.functionUrl = functionUrlFrom(base + QStringLiteral("/{region}/{name}"), kFunctionRegion, kFunctionName);
    return endpoints;
}

// A pattern without placeholders passes through unchanged. Strict parsing turns a malformed
// address into an invalid URL, which fromJson() then rejects.
QUrl functionUrlFrom(const QString &pattern, const QString &region, const QString &name)
{
    QString text = pattern;
    text.replace(QStringLiteral("{region}"), region).replace(QStringLiteral("{name}"), name);
    return QUrl(text, QUrl::StrictMode);
}
