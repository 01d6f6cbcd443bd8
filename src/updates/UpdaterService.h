#pragma once

#include "UpdateFeed.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The application's updater: reads the signed update feed named by updates.json,
// checks once a day on its own while automatic checks are on, and says whether a
// check can be started now. A check's result is kept for the update dialogs;
// resultReady asks for a dialog (every user-initiated check, and an automatic check
// that found a newer version). Lives on the GUI thread.
class UpdaterService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool automaticallyChecks READ automaticallyChecks WRITE setAutomaticallyChecks
                   NOTIFY automaticallyChecksChanged)
    // Invalid until a check has finished once.
    Q_PROPERTY(QDateTime lastCheckDate READ lastCheckDate NOTIFY lastCheckDateChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)
    Q_PROPERTY(Outcome outcome READ outcome NOTIFY resultChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY resultChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY resultChanged)
    Q_PROPERTY(QUrl downloadPage READ downloadPage NOTIFY resultChanged)
    // The running version is older than the oldest the feed still supports.
    Q_PROPERTY(bool updateRequired READ updateRequired NOTIFY resultChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY resultChanged)

public:
    enum class Outcome { none, upToDate, updateAvailable, failed };
    Q_ENUM(Outcome)

    static constexpr std::chrono::hours kCheckInterval{24};
    static constexpr qint64 kMaximumDownloadBytes = 1 << 20;

    // Without a configuration the service never checks and canCheck stays false.
    UpdaterService(std::optional<UpdateConfiguration> configuration, QString currentVersion,
                   QString buildNumber = QString(), QObject *parent = nullptr);
    ~UpdaterService() override;

    // The application's one updater, set at start-up.
    [[nodiscard]] static UpdaterService *shared();
    static void setShared(UpdaterService *service);
    // The version and build number this program was built as.
    [[nodiscard]] static QString builtVersion();
    [[nodiscard]] static QString builtBuildNumber();

    // Starts the updater: checks become possible and the daily schedule runs.
    void start(std::chrono::milliseconds firstLook = std::chrono::seconds(10),
               std::chrono::milliseconds lookInterval = std::chrono::hours(1));

    [[nodiscard]] bool canCheck() const { return m_canCheck; }
    [[nodiscard]] bool automaticallyChecks() const { return m_automaticallyChecks; }
    void setAutomaticallyChecks(bool on);
    [[nodiscard]] QDateTime lastCheckDate() const { return m_lastCheckDate; }
    [[nodiscard]] QString currentVersion() const { return m_currentVersion; }
    [[nodiscard]] QString buildNumber() const { return m_buildNumber; }
    [[nodiscard]] Outcome outcome() const { return m_outcome; }
    [[nodiscard]] QString availableVersion() const { return m_feed ? m_feed->latestVersion : QString(); }
    [[nodiscard]] QString releaseNotes() const { return m_feed ? m_feed->releaseNotes : QString(); }
    [[nodiscard]] QUrl downloadPage() const { return m_feed ? m_feed->downloadPage : QUrl(); }
    [[nodiscard]] bool updateRequired() const { return m_updateRequired; }
    [[nodiscard]] QString failureMessage() const { return m_failureMessage; }

    // Whether an automatic check is due at now: automatic checks on, and no check yet
    // or the last one a day or more ago (or in the future, the clock having moved).
    [[nodiscard]] bool isCheckDue(const QDateTime &now) const;

    // "Last checked" wording of the last check relative to now; empty without one.
    Q_INVOKABLE [[nodiscard]] QString lastCheckedText() const;

    // A check the user asked for; its result is always presented.
    Q_INVOKABLE void checkForUpdates();
    // A scheduled check; its result is presented only when a newer version exists.
    void checkInBackground();
    // Opens the newer version's download page in the browser.
    Q_INVOKABLE void openDownloadPage() const;

    static QString unverifiedMessage() { return QStringLiteral("The update information could not be verified."); }

Q_SIGNALS:
    void canCheckChanged();
    void automaticallyChecksChanged();
    void lastCheckDateChanged();
    void resultChanged();
    // A finished check whose result the user should see.
    void resultReady();

private:
    void beginCheck(bool userInitiated);
    QNetworkReply *fetch(const QUrl &url);
    void replyFinished(quint64 serial);
    void finishCheck(Outcome outcome, std::optional<UpdateFeed> feed, const QString &failure);
    void setCanCheck(bool canCheck);
    void lookForDueCheck();

    std::optional<UpdateConfiguration> m_configuration;
    QString m_currentVersion;
    QString m_buildNumber;
    QNetworkAccessManager *m_network = nullptr;
    QTimer m_schedule;
    bool m_started = false;
    bool m_canCheck = false;
    bool m_automaticallyChecks = true;
    QDateTime m_lastCheckDate;
    Outcome m_outcome = Outcome::none;
    std::optional<UpdateFeed> m_feed;
    bool m_updateRequired = false;
    QString m_failureMessage;
    // The check in flight; a reply of an older check finds another serial and is ignored.
    quint64 m_checkSerial = 0;
    bool m_checkUserInitiated = false;
    QPointer<QNetworkReply> m_feedReply;
    QPointer<QNetworkReply> m_signatureReply;
};
