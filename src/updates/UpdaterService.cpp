/*
 * Runs update checks one at a time and keeps the latest result for the dialogs. start() enables
 * checking and a timer that regularly asks whether a check is due; that path and the user's
 * request meet in beginCheck(), which fetches the feed and its signature in parallel. When both
 * replies are in, the feed is verified, then parsed, then compared with the running version, and
 * finishCheck() publishes the outcome. m_canCheck is the gate: it is false before start() and
 * while a check is in flight.
 */
#include "UpdaterService.h"

#include "FeedSignature.h"
#include "RelativeDate.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include <utility>

namespace {

const QString kAutomaticKey = QStringLiteral("updates.automatic");
const QString kLastCheckKey = QStringLiteral("updates.lastCheck");
constexpr int kTransferTimeoutMs = 30000;

// Not owned: whoever creates the service deletes it, and the destructor clears this pointer.
UpdaterService *g_shared = nullptr;

} // namespace

UpdaterService::UpdaterService(std::optional<UpdateConfiguration> configuration, QString currentVersion,
                               QString buildNumber, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_currentVersion(std::move(currentVersion))
    , m_buildNumber(std::move(buildNumber))
    , m_network(new QNetworkAccessManager(this))
{
    // Redirects may only lead to the places the feed itself may live.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    const QSettings preferences;
    // Automatic checks are on until the user has stored another choice.
    m_automaticallyChecks = preferences.value(kAutomaticKey, true).toBool();
    m_lastCheckDate = preferences.value(kLastCheckKey).toDateTime();
    connect(&m_schedule, &QTimer::timeout, this, &UpdaterService::lookForDueCheck);
}

UpdaterService::~UpdaterService()
{
    // Destroying some other instance must leave the registered one in place.
    if (g_shared == this)
        g_shared = nullptr;
}

UpdaterService *UpdaterService::shared()
{
    return g_shared;
}

void UpdaterService::setShared(UpdaterService *service)
{
    g_shared = service;
}

QString UpdaterService::builtVersion()
{
    return QStringLiteral(VELMORA_VERSION);
}

QString UpdaterService::builtBuildNumber()
{
    return QStringLiteral(VELMORA_BUILD_NUMBER);
}

void UpdaterService::start(std::chrono::milliseconds firstLook, std::chrono::milliseconds lookInterval)
{
    // A second call changes nothing. Without a configuration m_canCheck stays false, which keeps
    // beginCheck() from reading an empty optional.
    if (m_started || !m_configuration)
        return;
    m_started = true;
    setCanCheck(true);
    // The first look waits a little so that a check never competes with start-up.
    QTimer::singleShot(firstLook, this, &UpdaterService::lookForDueCheck);
    // This sets how often the due date is looked at, not how often a check runs. The timer keeps
    // going while automatic checks are off, so switching them on takes effect at the next look.
    m_schedule.start(lookInterval);
}

void UpdaterService::setAutomaticallyChecks(bool on)
{
    if (m_automaticallyChecks == on)
        return;
    m_automaticallyChecks = on;
    QSettings().setValue(kAutomaticKey, on);
    Q_EMIT automaticallyChecksChanged();
}

bool UpdaterService::isCheckDue(const QDateTime &now) const
{
    if (!m_automaticallyChecks)
        return false;
    if (!m_lastCheckDate.isValid())
        return true;
    // A check 23 hours ago gives 82800, below the 86400 of a day, so none is due. A negative value
    // means the stored date lies ahead of the clock; without that case checks would stop until the
    // clock caught up.
    const qint64 since = m_lastCheckDate.secsTo(now);
    return since < 0 || since >= std::chrono::seconds(kCheckInterval).count();
}

QString UpdaterService::lastCheckedText() const
{
    if (!m_lastCheckDate.isValid())
        return {};
    return relativeDateText(m_lastCheckDate, QDateTime::currentDateTime());
}

void UpdaterService::lookForDueCheck()
{
    if (m_canCheck && isCheckDue(QDateTime::currentDateTime()))
        checkInBackground();
}

void UpdaterService::checkForUpdates()
{
    beginCheck(true);
}

void UpdaterService::checkInBackground()
{
    beginCheck(false);
}

void UpdaterService::openDownloadPage() const
{
    // A feed is held only after a check that found a newer version; otherwise this does nothing.
    if (m_feed)
        QDesktopServices::openUrl(m_feed->downloadPage);
}

void UpdaterService::beginCheck(bool userInitiated)
{
    // A request made during a running check is dropped, not queued.
    if (!m_canCheck)
        return;
    setCanCheck(false);
    m_checkUserInitiated = userInitiated;
    const quint64 serial = ++m_checkSerial;
    m_feedReply = fetch(m_configuration->feedURL);
    m_signatureReply = fetch(m_configuration->signatureURL);
    for (QNetworkReply *reply : {m_feedReply.data(), m_signatureReply.data()})
        connect(reply, &QNetworkReply::finished, this, [this, serial] { replyFinished(serial); });
}

QNetworkReply *UpdaterService::fetch(const QUrl &url)
{
    QNetworkRequest request(url);
    // A stalled transfer is aborted and still emits finished, so the check ends and m_canCheck
    // comes back.
    request.setTransferTimeout(kTransferTimeoutMs);
    // Bypasses the cache, so that a stored copy cannot hide a new release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_network->get(request);
    // Under the user-verified policy the reply waits at each redirect until redirectAllowed is
    // emitted. An abort ends it with an error, which replyFinished() handles like any failed
    // transfer.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (isAllowedUpdateAddress(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    // A feed is a few kilobytes; anything far larger is not one.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaximumDownloadBytes)
            reply->abort();
    });
    return reply;
}

void UpdaterService::replyFinished(quint64 serial)
{
    // Stale-reply guard: only the check in flight may finish.
    if (serial != m_checkSerial || !m_feedReply || !m_signatureReply)
        return;
    // The replies may finish in either order: the first one returns here and the second carries
    // on.
    if (!m_feedReply->isFinished() || !m_signatureReply->isFinished())
        return;
    QNetworkReply *feedReply = m_feedReply;
    QNetworkReply *signatureReply = m_signatureReply;
    // Clearing the members makes a further call for this check stop at the guard above. The local
    // pointers stay usable below because deleteLater() waits for the event loop.
    m_feedReply.clear();
    m_signatureReply.clear();
    feedReply->deleteLater();
    signatureReply->deleteLater();

    if (feedReply->error() != QNetworkReply::NoError) {
        finishCheck(Outcome::failed, std::nullopt,
                    QStringLiteral("Couldn't check for updates: %1").arg(feedReply->errorString()));
        return;
    }
    const QByteArray feedBytes = feedReply->readAll();
    // A missing or unreadable signature leaves the feed just as unverified as a wrong one.
    const QByteArray signature = signatureReply->error() == QNetworkReply::NoError
                                     ? QByteArray::fromBase64(signatureReply->readAll().trimmed(),
                                                              QByteArray::AbortOnBase64DecodingErrors)
                                     : QByteArray();
    // Verification covers the bytes exactly as received and comes before parsing, so no field of
    // an unverified feed is used.
    if (!FeedSignature::verify(feedBytes, signature, m_configuration->publicKey)) {
        finishCheck(Outcome::failed, std::nullopt, unverifiedMessage());
        return;
    }
    auto feed = UpdateFeed::fromJson(feedBytes);
    if (!feed) {
        finishCheck(Outcome::failed, std::nullopt, QStringLiteral("The update information could not be read."));
        return;
    }
    // An older feed replayed to us (a downgrade) offers nothing: only a newer version counts.
    if (compareVersions(feed->latestVersion, m_currentVersion) > 0)
        finishCheck(Outcome::updateAvailable, std::move(feed), {});
    else
        finishCheck(Outcome::upToDate, std::nullopt, {});
}

void UpdaterService::finishCheck(Outcome outcome, std::optional<UpdateFeed> feed, const QString &failure)
{
    m_outcome = outcome;
    // Worked out before the feed is moved from. With 1.0.0 running and a minimum of 1.2.0 it is
    // true; outcomes that pass no feed reset it to false.
    m_updateRequired = feed && !feed->minimumSupportedVersion.isEmpty()
                       && compareVersions(m_currentVersion, feed->minimumSupportedVersion) < 0;
    m_feed = std::move(feed);
    m_failureMessage = failure;
    Q_EMIT resultChanged();

    // Set whatever the outcome, so after a failure too the next automatic check waits the full
    // interval.
    m_lastCheckDate = QDateTime::currentDateTime();
    QSettings().setValue(kLastCheckKey, m_lastCheckDate);
    Q_EMIT lastCheckDateChanged();

    // Reopened before resultReady, so a handler of that signal can already start another check.
    setCanCheck(true);
    if (m_checkUserInitiated || outcome == Outcome::updateAvailable)
        Q_EMIT resultReady();
}

void UpdaterService::setCanCheck(bool canCheck)
{
    if (m_canCheck == canCheck)
        return;
    m_canCheck = canCheck;
    Q_EMIT canCheckChanged();
}
