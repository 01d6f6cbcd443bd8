/*
 * Tests the building blocks of the update check without a network: signatures, version order, feed
 * and configuration parsing, and the wording of past dates. Inputs are literal JSON and key pairs
 * made on the spot, so no key is stored with the tests. The parsers return an optional, and a
 * refused input must leave it empty rather than partly filled. Table-driven tests add a trace for
 * each row, so a failure names the case that broke.
 */
#include "updates/FeedSignature.h"
#include "updates/RelativeDate.h"
#include "updates/UpdateFeed.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(FeedSignature, AcceptsOnlyTheSignersKeyAndTheExactBytes)
{
    const auto signer = FeedSignature::generateKeyPair();
    const auto stranger = FeedSignature::generateKeyPair();
    const QByteArray feed = R"({"latestVersion":"1.2.0"})";
    const QByteArray signature = FeedSignature::sign(feed, signer.secretKey);
    ASSERT_EQ(signature.size(), FeedSignature::kSignatureBytes);

    EXPECT_TRUE(FeedSignature::verify(feed, signature, signer.publicKey));
    EXPECT_FALSE(FeedSignature::verify(feed, signature, stranger.publicKey));
    // One digit differs and the length stays the same, so the refusal can come from the content
    // alone.
    EXPECT_FALSE(FeedSignature::verify(R"({"latestVersion":"9.2.0"})", signature, signer.publicKey));
    // A signature or key of the wrong length has to give a plain false, including an empty
    // signature.
    EXPECT_FALSE(FeedSignature::verify(feed, signature.left(63), signer.publicKey));
    EXPECT_FALSE(FeedSignature::verify(feed, QByteArray(), signer.publicKey));
    EXPECT_FALSE(FeedSignature::verify(feed, signature, signer.publicKey.left(31)));
}

TEST(UpdateVersions, CompareNumericallyPartByPart)
{
    struct Case {
        const char *a;
        const char *b;
        int expected;
    };
    // Parts compare as numbers: 1.10.0 is above 1.9.9 because 10 > 9, although it sorts lower as
    // text. A missing part counts as zero, so 1.0 equals 1.0.0, and whatever follows "-" or "+" is
    // ignored, so 1.2.3-beta equals 1.2.3.
    const Case cases[] = {
        {"1.0.0", "1.0.0", 0},   {"1.0", "1.0.0", 0},    {"1.10.0", "1.9.9", 1},
        {"0.9", "0.10", -1},     {"2", "1.99.99", 1},    {"1.2.3-beta", "1.2.3", 0},
        {"1.2.3+45", "1.2.4", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Reduces the result to its sign, so the test does not depend on how large a difference is
        // returned.
        EXPECT_EQ(result < 0 ? -1 : (result > 0 ? 1 : 0), c.expected);
    }
    EXPECT_TRUE(isVersion(QStringLiteral("1.4.0")));
    EXPECT_FALSE(isVersion(QStringLiteral("latest")));
    EXPECT_FALSE(isVersion(QString()));
}

TEST(UpdateFeed, ReadsTheFourFieldsAndRefusesAFeedWithoutAVersionOrWebPage)
{
    const auto feed = UpdateFeed::fromJson(
        R"({"latestVersion":"1.4.0","releaseNotes":"Faster skies.","downloadPage":"https://velmora.app/download",
            "minimumSupportedVersion":"1.0.0"})");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->latestVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(feed->releaseNotes, QStringLiteral("Faster skies."));
    EXPECT_EQ(feed->downloadPage, QUrl(QStringLiteral("https://velmora.app/download")));
    EXPECT_EQ(feed->minimumSupportedVersion, QStringLiteral("1.0.0"));

    // Each entry breaks one rule: no JSON, no version, a version without numbers, no page, a page
    // that is not on the web, and a malformed minimum version. A feed may leave the minimum out,
    // but a bad one spoils the whole feed.
    const char *refused[] = {
        "not json",
        R"({"releaseNotes":"x","downloadPage":"https://velmora.app"})",
        R"({"latestVersion":"new","downloadPage":"https://velmora.app"})",
        R"({"latestVersion":"1.4.0"})",
        R"({"latestVersion":"1.4.0","downloadPage":"file:///etc/passwd"})",
        R"({"latestVersion":"1.4.0","downloadPage":"https://velmora.app","minimumSupportedVersion":"old"})",
    };
    for (const char *json : refused) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(UpdateFeed::fromJson(json));
    }
}

TEST(UpdateConfiguration, NeedsASafeAddressAndAWholeKey)
{
    const QByteArray key = FeedSignature::generateKeyPair().publicKey.toBase64();
    // No signatureUrl is given, so the address is derived by adding ".sig" to the feed's.
    const auto config = UpdateConfiguration::fromJson(
        QByteArray(R"({"feedUrl":"https://velmora.app/updates/feed.json","publicKey":")") + key + "\"}");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->signatureURL, QUrl(QStringLiteral("https://velmora.app/updates/feed.json.sig")));
    EXPECT_EQ(config->publicKey.size(), FeedSignature::kPublicKeyBytes);

    struct Case {
        const char *feedUrl;
        bool allowed;
    };
    const Case cases[] = {
        {"https://velmora.app/feed.json", true},  {"http://127.0.0.1:8080/feed.json", true},
        {"http://localhost/feed.json", true},     {"http://[::1]:9/feed.json", true},
        {"http://velmora.app/feed.json", false},  {"ftp://velmora.app/feed.json", false},
        {"file:///tmp/feed.json", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.feedUrl);
        const QByteArray json = QByteArray(R"({"feedUrl":")") + c.feedUrl + R"(","publicKey":")" + key + "\"}";
        EXPECT_EQ(UpdateConfiguration::fromJson(json).has_value(), c.allowed);
    }
    // "AAAA" is valid Base64 but decodes to three bytes, too few for a public key.
    EXPECT_FALSE(UpdateConfiguration::fromJson(R"({"feedUrl":"https://velmora.app/f","publicKey":"AAAA"})"));
}

TEST(UpdateConfiguration, LoadsUpdatesJsonFromTheResourceFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The folder is still empty: a missing updates.json gives no configuration.
    EXPECT_FALSE(UpdateConfiguration::load(folder.path()));
    QFile file(folder.filePath(QStringLiteral("updates.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(R"({"feedUrl":"https://velmora.app/f.json","signatureUrl":"https://velmora.app/s","publicKey":")")
               + FeedSignature::generateKeyPair().publicKey.toBase64() + "\"}");
    // Closing flushes the buffered bytes; load() opens the file by its path and could otherwise
    // find it incomplete.
    file.close();
    const auto config = UpdateConfiguration::load(folder.path());
    ASSERT_TRUE(config);
    // An explicit signatureUrl wins over the derived f.json.sig.
    EXPECT_EQ(config->signatureURL, QUrl(QStringLiteral("https://velmora.app/s")));
}

TEST(RelativeDate, NamesDaysAndSpellsUnitsOut)
{
    // A fixed afternoon hour keeps the rows independent of when the test runs; three hours earlier
    // is still the same day.
    const QDateTime now(QDate(2026, 12, 16), QTime(14, 0));
    struct Case {
        QDateTime then;
        const char *expected;
    };
    // A time slightly in the future reads "just now". 23:00 the day before is only 15 hours back,
    // yet it is "yesterday" because the calendar day decides. Larger units round down: 20 days are
    // 2 full weeks, 70 days 2 months and 800 days 2 years.
    const Case cases[] = {
        {now.addSecs(-20), "just now"},
        {now.addSecs(30), "just now"},
        {now.addSecs(-60), "1 minute ago"},
        {now.addSecs(-5 * 60), "5 minutes ago"},
        {now.addSecs(-3 * 3600), "3 hours ago"},
        {QDateTime(QDate(2026, 12, 15), QTime(23, 0)), "yesterday"},
        {now.addDays(-3), "3 days ago"},
        {now.addDays(-8), "last week"},
        {now.addDays(-20), "2 weeks ago"},
        {now.addDays(-70), "2 months ago"},
        {now.addDays(-400), "last year"},
        {now.addDays(-800), "2 years ago"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(relativeDateText(c.then, now), QString::fromLatin1(c.expected));
    }
}
