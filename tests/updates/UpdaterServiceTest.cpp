/*
 * Runs the updater service against a local feed server, from the download to the outcome it
 * reports. A typical test publishes a feed with its signature, builds an updater that points at
 * both, runs a check and reads the result. Replies arrive through Qt's event loop, which runs
 * while a signal spy waits. The service keeps its state in QSettings, so the fixture clears that
 * store around each test, and building a second updater stands for a relaunch.
 */
#include "FeedServer.h"

#include "updates/FeedSignature.h"
#include "updates/UpdaterService.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Newer than the 1.2.0 that makeUpdater() uses by default. The minimum of 1.0.0 lies below that
// version but above the 0.9.5 of the required-update test.
const QByteArray kNewerFeed =
    R"({"latestVersion":"1.4.0","releaseNotes":"Sharper horizons.","downloadPage":"https://velmora.app/download",
        "minimumSupportedVersion":"1.0.0"})";

class UpdaterServiceTest : public testing::Test
{
public:
    void SetUp() override
    {
        // A check time or switch left by an earlier test would change what this one finds due.
        QSettings().clear();
        m_keys = FeedSignature::generateKeyPair();
    }
    void TearDown() override { QSettings().clear(); }

    // Publishes a feed signed with the given secret key (the updater's own by default).
    void publish(const QByteArray &feed, const QByteArray &secretKey = {})
    {
        m_server.put(QStringLiteral("/feed.json"), feed);
        // An empty key selects the fixture's own, the one whose public half makeUpdater() hands to
        // the updater.
        const QByteArray signature = FeedSignature::sign(feed, secretKey.isEmpty() ? m_keys.secretKey : secretKey);
        // The signature covers the feed's exact bytes and is served as Base64 text. The newline at
        // its end has to be tolerated by the updater.
        m_server.put(QStringLiteral("/feed.json.sig"), signature.toBase64() + "\n");
    }

    std::unique_ptr<UpdaterService> makeUpdater(const QString &version = QStringLiteral("1.2.0"))
    {
        UpdateConfiguration configuration;
        configuration.feedURL = m_server.url(QStringLiteral("/feed.json"));
        configuration.signatureURL = m_server.url(QStringLiteral("/feed.json.sig"));
        configuration.publicKey = m_keys.publicKey;
        auto updater = std::make_unique<UpdaterService>(configuration, version, QStringLiteral("7"));
        // No automatic look during the test unless the test asks for one.
        updater->start(std::chrono::hours(1), std::chrono::hours(1));
        return updater;
    }

    // Runs a user-initiated check to its end.
    static void check(UpdaterService &updater)
    {
        // The spy is attached before the check starts, so the result cannot be missed. wait() runs
        // the event loop for at most ten seconds.
        QSignalSpy ready(&updater, &UpdaterService::resultReady);
        updater.checkForUpdates();
        ASSERT_TRUE(ready.wait(10000));
    }

    // The updaters are locals of the test bodies, so they are gone before this server stops.
    FeedServer m_server;
    FeedSignature::KeyPair m_keys;
};

} // namespace

TEST_F(UpdaterServiceTest, ANewerSignedVersionIsOfferedWithItsNotesAndPage)
{
    publish(kNewerFeed);
    auto updater = makeUpdater();
    check(*updater);
    EXPECT_EQ(updater->outcome(), UpdaterService::Outcome::updateAvailable);
    EXPECT_EQ(updater->availableVersion(), QStringLiteral("1.4.0"));
    EXPECT_EQ(updater->releaseNotes(), QStringLiteral("Sharper horizons."));
    EXPECT_EQ(updater->downloadPage(), QUrl(QStringLiteral("https://velmora.app/download")));
    // The running 1.2.0 is not below the feed's minimum of 1.0.0.
    EXPECT_FALSE(updater->updateRequired());
}

TEST_F(UpdaterServiceTest, TheSameOrAnOlderVersionIsUpToDate)
{
    // An older feed, even one properly signed, is a downgrade and offers nothing.
    for (const char *latest : {"1.2.0", "1.1.9", "0.9"}) {
        SCOPED_TRACE(latest);
        publish(QByteArray(R"({"latestVersion":")") + latest + R"(","downloadPage":"https://velmora.app/old"})");
        auto updater = makeUpdater();
        check(*updater);
        EXPECT_EQ(updater->outcome(), UpdaterService::Outcome::upToDate);
        EXPECT_TRUE(updater->availableVersion().isEmpty());
        // The feed does name a page, but it must not be passed on when there is nothing to offer.
        EXPECT_TRUE(updater->downloadPage().isEmpty());
    }
}

TEST_F(UpdaterServiceTest, AFeedThatDoesNotVerifyOffersNothing)
{
    struct Case {
        const char *name;
        // Brings the server into the state the row describes. The rows share one server, so each
        // sets or removes both files instead of relying on what the row before it left.
        std::function<void(UpdaterServiceTest &)> serve;
    };
    const Case cases[] = {
        {"signed with another key",
         [](UpdaterServiceTest &t) { t.publish(kNewerFeed, FeedSignature::generateKeyPair().secretKey); }},
        {"changed after signing",
         [](UpdaterServiceTest &t) {
             t.publish(kNewerFeed);
             QByteArray tampered = kNewerFeed;
             tampered.replace("velmora.app/download", "evil.example/download");
             // Replaces the feed alone; the signature still belongs to the bytes published first.
             t.m_server.put(QStringLiteral("/feed.json"), tampered);
         }},
        {"signature missing",
         [](UpdaterServiceTest &t) {
             t.m_server.put(QStringLiteral("/feed.json"), kNewerFeed);
             // The row before left a signature at this path; removing it turns the request into a
             // 404.
             t.m_server.remove(QStringLiteral("/feed.json.sig"));
         }},
        {"signature not Base64",
         [](UpdaterServiceTest &t) {
             t.publish(kNewerFeed);
             // The spaces and the "!" are outside the Base64 alphabet. The feed itself is intact.
             t.m_server.put(QStringLiteral("/feed.json.sig"), "not a signature!");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.serve(*this);
        auto updater = makeUpdater();
        check(*updater);
        EXPECT_EQ(updater->outcome(), UpdaterService::Outcome::failed);
        // A missing signature gives the same message as a wrong one: it counts as a failed
        // verification, not as a network error.
        EXPECT_EQ(updater->failureMessage(), QStringLiteral("The update information could not be verified."));
        EXPECT_TRUE(updater->availableVersion().isEmpty());
        EXPECT_TRUE(updater->downloadPage().isEmpty());
    }
}

TEST_F(UpdaterServiceTest, AnUnreachableFeedFailsTheCheck)
{
    auto updater = makeUpdater(); // nothing published: the feed is a 404
    check(*updater);
    EXPECT_EQ(updater->outcome(), UpdaterService::Outcome::failed);
    // Only the fixed beginning is compared; the reason after it is left open and printed if the
    // test fails.
    EXPECT_TRUE(updater->failureMessage().startsWith(QStringLiteral("Couldn't check for updates: ")))
        << updater->failureMessage().toStdString();
    // A failed check must leave the updater free for another try.
    EXPECT_TRUE(updater->canCheck());
}

TEST_F(UpdaterServiceTest, AnOutdatedVersionIsToldTheUpdateIsRequired)
{
    publish(kNewerFeed);
    // 0.9.5 is below the feed's minimum of 1.0.0, so the offer becomes a requirement.
    auto updater = makeUpdater(QStringLiteral("0.9.5"));
    check(*updater);
    EXPECT_EQ(updater->outcome(), UpdaterService::Outcome::updateAvailable);
    EXPECT_TRUE(updater->updateRequired());
}

TEST_F(UpdaterServiceTest, CannotCheckWhileACheckRuns)
{
    publish(kNewerFeed);
    auto updater = makeUpdater();
    ASSERT_TRUE(updater->canCheck());
    QSignalSpy canCheck(updater.get(), &UpdaterService::canCheckChanged);
    QSignalSpy ready(updater.get(), &UpdaterService::resultReady);
    updater->checkForUpdates();
    // The check must count as running as soon as the call returns, before the event loop has
    // delivered anything.
    EXPECT_FALSE(updater->canCheck());
    updater->checkForUpdates(); // refused: one check at a time
    ASSERT_TRUE(ready.wait(10000));
    EXPECT_TRUE(updater->canCheck());
    // One change to false at the start and one back to true at the end; the refused call adds
    // none.
    EXPECT_EQ(canCheck.count(), 2);
    EXPECT_EQ(ready.count(), 1);
    // One check costs two requests, the feed and its signature. A second check would have made it
    // four.
    EXPECT_EQ(m_server.requests(), 2);
}

TEST_F(UpdaterServiceTest, WithoutConfigurationNothingCanBeChecked)
{
    UpdaterService updater(std::nullopt, QStringLiteral("1.0.0"));
    updater.start();
    EXPECT_FALSE(updater.canCheck());
    updater.checkForUpdates();
    // A check that never began leaves "none", which keeps it apart from one that failed.
    EXPECT_EQ(updater.outcome(), UpdaterService::Outcome::none);
}

TEST_F(UpdaterServiceTest, TheLastCheckTimeIsKeptAcrossLaunches)
{
    publish(kNewerFeed);
    {
        // The block destroys this updater before the next is built, so the date found afterwards
        // can only come from the stored settings.
        auto updater = makeUpdater();
        EXPECT_FALSE(updater->lastCheckDate().isValid());
        EXPECT_TRUE(updater->lastCheckedText().isEmpty());
        check(*updater);
        EXPECT_TRUE(updater->lastCheckDate().isValid());
        EXPECT_EQ(updater->lastCheckedText(), QStringLiteral("just now"));
    }
    auto relaunched = makeUpdater();
    EXPECT_TRUE(relaunched->lastCheckDate().isValid());
}

TEST_F(UpdaterServiceTest, AutomaticChecksAreOnByDefaultAndTheSwitchIsKept)
{
    {
        auto updater = makeUpdater();
        EXPECT_TRUE(updater->automaticallyChecks());
        QSignalSpy changed(updater.get(), &UpdaterService::automaticallyChecksChanged);
        updater->setAutomaticallyChecks(false);
        // Setting the same value again must not signal a change, hence the count of one.
        updater->setAutomaticallyChecks(false);
        EXPECT_EQ(changed.count(), 1);
    }
    // A new updater has to read the switch from the settings instead of starting with the default.
    EXPECT_FALSE(makeUpdater()->automaticallyChecks());
}

TEST_F(UpdaterServiceTest, AnAutomaticCheckIsDueOnceADay)
{
    auto updater = makeUpdater();
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_TRUE(updater->isCheckDue(now)); // never checked
    publish(kNewerFeed);
    check(*updater);
    // The times below are measured from the stored check, so the result does not depend on how
    // long the check took.
    const QDateTime last = updater->lastCheckDate();
    EXPECT_FALSE(updater->isCheckDue(last.addSecs(60)));
    EXPECT_FALSE(updater->isCheckDue(last.addSecs(23 * 3600)));
    // The limit is inclusive: 23 hours are too few, exactly 24 are enough.
    EXPECT_TRUE(updater->isCheckDue(last.addSecs(24 * 3600)));
    // Here the last check lies an hour in the future. If that did not count as due, a clock set
    // back would hold up checks until it caught up.
    EXPECT_TRUE(updater->isCheckDue(last.addSecs(-3600))); // the clock went back
    updater->setAutomaticallyChecks(false);
    // Three days are well past the limit, so only the switch can explain the refusal.
    EXPECT_FALSE(updater->isCheckDue(last.addDays(3)));
}

TEST_F(UpdaterServiceTest, AScheduledCheckRunsByItselfAndPresentsOnlyANewerVersion)
{
    publish(R"({"latestVersion":"1.2.0","downloadPage":"https://velmora.app"})");
    // Built here because makeUpdater() would put the first automatic check off by an hour.
    UpdateConfiguration configuration;
    configuration.feedURL = m_server.url(QStringLiteral("/feed.json"));
    configuration.signatureURL = m_server.url(QStringLiteral("/feed.json.sig"));
    configuration.publicKey = m_keys.publicKey;
    UpdaterService updater(configuration, QStringLiteral("1.2.0"));
    QSignalSpy ready(&updater, &UpdaterService::resultReady);
    QSignalSpy checked(&updater, &UpdaterService::lastCheckDateChanged);
    updater.start(std::chrono::milliseconds(10), std::chrono::hours(1));
    // An automatic check that finds nothing new sends no resultReady, so the changed check date
    // marks its end.
    ASSERT_TRUE(checked.wait(10000));
    EXPECT_EQ(updater.outcome(), UpdaterService::Outcome::upToDate);
    EXPECT_EQ(ready.count(), 0); // up to date: nothing to tell

    publish(kNewerFeed);
    // The next scheduled check is an hour away, so the test starts one itself. It runs in the
    // background too, but a newer version does get announced.
    updater.checkInBackground();
    ASSERT_TRUE(ready.wait(10000));
    EXPECT_EQ(updater.outcome(), UpdaterService::Outcome::updateAvailable);
}
