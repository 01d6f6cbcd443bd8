#include "SharedPostgres.h"

#include "service/IdTokens.h"
#include "service/PostgresStore.h"
#include "service/ResultFiles.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

using namespace Velmora::Service;

TEST(PostgresStore, ProcessesStartingTogetherMigrateOnce)
{
    VELMORA_NEW_DATABASE(url);
    std::atomic<int> failures{0};
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i)
        starters.emplace_back([&] {
            try {
                PostgresStore store(url, 1);
            } catch (const std::exception &) {
                ++failures;
            }
        });
    for (auto &t : starters)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    PostgresStore store(url, 1);
    EXPECT_EQ(store.schemaVersion(), PostgresStore::latestSchemaVersion());
}

TEST(PostgresStore, ADatabaseFromANewerBuildIsNotTouched)
{
    VELMORA_NEW_DATABASE(url);
    {
        PostgresStore store(url, 1);
        store.pool().with([](PgConnection &db) { db.run("UPDATE velmora_schema SET version = 999"); });
    }
    EXPECT_THROW(PostgresStore store(url, 1), PgError);
}

TEST(PostgresStore, AnUnreachableDatabaseIsReportedWithoutItsPassword)
{
    try {
        PostgresStore store(QStringLiteral("postgresql://velmora:s3cret-word@127.0.0.1:%1/none?connect_timeout=5")
                                .arg(freeLocalPort()),
                            1);
        FAIL() << "connected to nothing";
    } catch (const PgError &error) {
        EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QStringLiteral("s3cret-word")));
    }
}

TEST(PostgresStore, AccountsAndRefreshTokensRoundTrip)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 2);
    store.createUser({QStringLiteral("u1"), 100, false});
    const auto user = store.user(QStringLiteral("u1"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->createdAt, 100);
    EXPECT_FALSE(user->disabled);
    store.setUserDisabled(QStringLiteral("u1"), true);
    EXPECT_TRUE(store.user(QStringLiteral("u1"))->disabled);
    EXPECT_FALSE(store.user(QStringLiteral("nobody")));

    // The hashes are arbitrary bytes, including NUL.
    const QByteArray h1("\x00\x01hash-one", 10);
    store.addRefreshToken(h1, QStringLiteral("u1"), 1);
    EXPECT_FALSE(store.rotateRefreshToken("unknown", "h2", 2));
    EXPECT_EQ(store.rotateRefreshToken(h1, "h2", 2), QStringLiteral("u1"));
    EXPECT_FALSE(store.rotateRefreshToken(h1, "h3", 3));
    EXPECT_EQ(store.rotateRefreshToken("h2", "h3", 3), QStringLiteral("u1"));
}

TEST(PostgresStore, OfTwoRefreshesWithOneTokenOnlyOneWins)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 8);
    store.createUser({QStringLiteral("u"), 1, false});
    store.addRefreshToken("shared", QStringLiteral("u"), 1);
    std::atomic<int> winners{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i)
        racers.emplace_back([&, i] {
            if (store.rotateRefreshToken("shared", QByteArray("next-") + QByteArray::number(i), 2))
                ++winners;
        });
    for (auto &t : racers)
        t.join();
    EXPECT_EQ(winners.load(), 1);
}

// API processes behind one balancer share the count: two stores on one database stand
// for two processes, racing for the last sign-ups of one address.
TEST(PostgresStore, SignUpsPerAddressAreCountedForEveryProcess)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore first(url, 4);
    PostgresStore second(url, 4);
    std::atomic<int> admitted{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&, i] {
            if ((i % 2 ? first : second).admitSignUp(QStringLiteral("203.0.113.5"), 1000, 5, 3600))
                ++admitted;
        });
    for (auto &t : callers)
        t.join();
    EXPECT_EQ(admitted.load(), 5);
    EXPECT_FALSE(first.admitSignUp(QStringLiteral("203.0.113.5"), 1001, 5, 3600));
    EXPECT_TRUE(second.admitSignUp(QStringLiteral("198.51.100.7"), 1001, 5, 3600)) << "each address has its own count";
    // The window slides: an hour after the first five, the address may sign up again.
    EXPECT_TRUE(first.admitSignUp(QStringLiteral("203.0.113.5"), 1000 + 3600, 5, 3600));

    // Sign-ups of many addresses at once, with old rows for all of them to clear,
    // neither wait on nor fail one another.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(first.admitSignUp(QStringLiteral("198.51.100.%1").arg(i), 5000, 5, 3600));
    std::atomic<int> later{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i)
        racers.emplace_back([&, i] {
            if ((i % 2 ? first : second).admitSignUp(QStringLiteral("192.0.2.%1").arg(i), 5000 + 3600, 5, 3600))
                ++later;
        });
    for (auto &t : racers)
        t.join();
    EXPECT_EQ(later.load(), 8);
}

TEST(PostgresStore, JobRecordsKeepStartAndEnd)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 1);
    const auto first = store.recordJobStart({QStringLiteral("u"), QStringLiteral("sky"), QString(), 10, 640, 480, 5});
    const auto second = store.recordJobStart({QStringLiteral("u"), QStringLiteral("upscale"), QStringLiteral("m"), 20, 1, 2, 6});
    store.recordJobEnd(first, {QStringLiteral("OK"), QString(), 99, 8});
    const auto records = store.jobs(10);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, second);
    EXPECT_FALSE(records[0].end);
    EXPECT_EQ(records[1].start.photoWidth, 640);
    ASSERT_TRUE(records[1].end);
    EXPECT_EQ(records[1].end->outputBytes, 99);
}

TEST(PostgresStore, ResultsKeepTheirBytesUntilTheyExpire)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 1);
    QTemporaryDir unused;
    ASSERT_TRUE(unused.isValid());
    ResultFiles results(store, unused.filePath(QStringLiteral("results")), 3600);
    QByteArray image(300000, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    const QString id = results.put(image, QStringLiteral("image/png"), 1000);
    const auto found = results.find(id, 1000 + 3599);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->path.isEmpty());
    EXPECT_EQ(found->size, image.size());
    EXPECT_EQ(found->mime, QStringLiteral("image/png"));
    // Read in pieces, as it is served: a piece may run past the end, and none starts past it.
    QByteArray joined;
    for (std::int64_t offset = 0; offset < found->size; offset += 65536) {
        const auto piece = results.read(id, 1000 + 3599, offset, 65536);
        ASSERT_TRUE(piece);
        joined += *piece;
    }
    EXPECT_EQ(joined, image);
    EXPECT_EQ(results.read(id, 1000, image.size(), 10), QByteArray());
    EXPECT_FALSE(results.read(id, 1000 + 3600, 0, 10));
    EXPECT_FALSE(results.find(id, 1000 + 3600));
    EXPECT_FALSE(results.find(QStringLiteral("../../etc/passwd"), 1000));
    EXPECT_EQ(results.sweep(1000 + 3600), 1);
    EXPECT_FALSE(store.result(id));
    // Nothing was written beside the store: every process reads the database.
    EXPECT_TRUE(QDir(unused.filePath(QStringLiteral("results"))).isEmpty());
}
