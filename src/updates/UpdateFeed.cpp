/*
 * Parses the updater's two JSON inputs, its configuration and its feed, and compares dotted
 * version numbers. Both parsers read fields leniently, a missing one becoming an empty string, and
 * then validate the filled struct as a whole, so a caller gets either a usable value or nothing.
 * No signature is checked here: the feed's bytes must be verified before they are parsed.
 */
#include "UpdateFeed.h"

#include "net/TrustedAddress.h"

#include "FeedSignature.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// "1.10.2-beta.1" is cut at the '-' and gives 1, 10, 2. A piece that is not a number, or does not
// fit an int, counts as 0, so text from outside should pass isVersion() first.
QList<int> versionParts(const QString &text)
{
    QString core = text.trimmed();
    const qsizetype suffix = core.indexOf(QRegularExpression(QStringLiteral("[-+]")));
    if (suffix >= 0)
        core.truncate(suffix);
    QList<int> parts;
    for (const QString &piece : core.split(QLatin1Char('.')))
        parts.append(piece.toInt());
    return parts;
}

std::optional<QJsonObject> jsonObject(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

bool isVersion(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d+(\\.\\d+){0,3}([-+][0-9A-Za-z.+-]*)?$"));
    return pattern.match(text.trimmed()).hasMatch();
}

int compareVersions(const QString &a, const QString &b)
{
    const QList<int> left = versionParts(a);
    const QList<int> right = versionParts(b);
    // The first differing part decides, compared as a number: "1.10" is newer than "1.9.5" because
    // 10 > 9. "1.4" equals "1.4.0", the missing part being read as 0.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const int l = i < left.size() ? left[i] : 0;
        const int r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool isAllowedUpdateAddress(const QUrl &url)
{
    return isHttpsOrLoopbackHttp(url);
}

std::optional<UpdateConfiguration> UpdateConfiguration::fromJson(const QByteArray &json)
{
    const auto object = jsonObject(json);
    if (!object)
        return std::nullopt;
    UpdateConfiguration configuration;
    configuration.feedURL = QUrl(object->value(QLatin1String("feedUrl")).toString());
    const QString signature = object->value(QLatin1String("signatureUrl")).toString();
    configuration.signatureURL = signature.isEmpty()
                                     ? QUrl(configuration.feedURL.toString() + QLatin1String(".sig"))
                                     : QUrl(signature);
    // Invalid Base64 decodes to an empty array, which the size test below then rejects.
    configuration.publicKey =
        QByteArray::fromBase64(object->value(QLatin1String("publicKey")).toString().toLatin1(),
                               QByteArray::AbortOnBase64DecodingErrors);
    if (!isAllowedUpdateAddress(configuration.feedURL) || !isAllowedUpdateAddress(configuration.signatureURL)
        || configuration.publicKey.size() != FeedSignature::kPublicKeyBytes)
        return std::nullopt;
    return configuration;
}

// An unreadable file and rejected contents both give nothing, so the caller cannot tell them
// apart.
std::optional<UpdateConfiguration> UpdateConfiguration::load(const QString &resourceDirectory)
{
    QString path = qEnvironmentVariable("VELMORA_UPDATES");
    if (path.isEmpty())
        path = QDir(resourceDirectory).filePath(QStringLiteral("updates.json"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromJson(file.readAll());
}

std::optional<UpdateFeed> UpdateFeed::fromJson(const QByteArray &json)
{
    const auto object = jsonObject(json);
    if (!object)
        return std::nullopt;
    UpdateFeed feed;
    feed.latestVersion = object->value(QLatin1String("latestVersion")).toString().trimmed();
    feed.releaseNotes = object->value(QLatin1String("releaseNotes")).toString();
    feed.downloadPage = QUrl(object->value(QLatin1String("downloadPage")).toString());
    feed.minimumSupportedVersion = object->value(QLatin1String("minimumSupportedVersion")).toString().trimmed();
    const QString scheme = feed.downloadPage.scheme().toLower();
    // The scheme test limits what can later be opened in the browser: a "file:" address fails the
    // whole feed.
    if (!isVersion(feed.latestVersion) || feed.downloadPage.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    // A malformed minimum rejects the feed, since compareVersions() would read its bad parts as 0.
    if (!feed.minimumSupportedVersion.isEmpty() && !isVersion(feed.minimumSupportedVersion))
        return std::nullopt;
    return feed;
}
