/*
 * Checks sign-up and token refresh by talking to a running service over HTTP. Each test starts a
 * harness, takes the user id and tokens from a sign-up reply and feeds them to a refresh or a
 * generate call. Two tests also reach under HTTP into the SQLite store: one searches its files for
 * plain tokens, the other changes a user's row. Refusals of sign-up and refresh carry their code
 * in error.message, while generate calls are judged with errorStatus.
 */
#include "ServiceHarness.h"

#include "service/IdTokens.h"

#include <QFile>

#include <sqlite3.h>

using namespace ServiceTesting;

namespace {

// Decodes one dot-separated part of a token: index 0 is the header, 1 the claims. The signature is
// not checked here. A missing part or broken JSON gives an empty object, so the caller's
// comparison fails instead of the test crashing.
QJsonObject jwtPart(const QString &token, int index)
{
    const QByteArray part = token.toLatin1().split('.').value(index);
    return QJsonDocument::fromJson(QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding)).object();
}

} // namespace

TEST(ServiceAccounts, SignUpAnswersWithAnEdDsaTokenForANewUser)
{
    ServiceHarness harness;
    const Reply reply = harness.signUp();
    ASSERT_EQ(reply.status, 200) << reply.body;
    const QString uid = reply.json.value(QStringLiteral("localId")).toString();
    const QString idToken = reply.json.value(QStringLiteral("idToken")).toString();
    EXPECT_FALSE(uid.isEmpty());
    // The lifetime is a string of seconds: toString() on a JSON number would give an empty string
    // and fail here.
    EXPECT_EQ(reply.json.value(QStringLiteral("expiresIn")).toString(), QStringLiteral("3600"));
    // 256 random bits, Base64url without padding.
    EXPECT_EQ(QByteArray::fromBase64(reply.json.value(QStringLiteral("refreshToken")).toString().toLatin1(),
                                     QByteArray::Base64UrlEncoding)
                  .size(),
              32);
    EXPECT_EQ(jwtPart(idToken, 0).value(QStringLiteral("alg")).toString(), QStringLiteral("EdDSA"));
    const QJsonObject claims = jwtPart(idToken, 1);
    EXPECT_EQ(claims.value(QStringLiteral("sub")).toString(), uid);
    // Comparing the two claims with each other keeps the test independent of the clock.
    EXPECT_EQ(claims.value(QStringLiteral("exp")).toInteger() - claims.value(QStringLiteral("iat")).toInteger(), 3600);
    EXPECT_FALSE(claims.value(QStringLiteral("iss")).toString().isEmpty());
    EXPECT_FALSE(claims.value(QStringLiteral("aud")).toString().isEmpty());

    // Sign-up takes no identity from the caller, so a second one must create another user and not
    // return the first.
    const Reply second = harness.signUp();
    EXPECT_NE(second.json.value(QStringLiteral("localId")).toString(), uid);
}

TEST(ServiceAccounts, AWrongApiKeyIsRefused)
{
    ServiceHarness harness;
    // The key is wrong at sign-up, wrong at refresh, then null. The refresh token "x" is bogus
    // too, so the expected message also shows that the key is judged before the token.
    for (const Reply &reply : {harness.signUp(QStringLiteral("wrong")), harness.refresh(QStringLiteral("x"), QStringLiteral("wrong")),
                               harness.signUp(QString())}) {
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString(),
                  QStringLiteral("INVALID_API_KEY"));
    }
}

TEST(ServiceAccounts, RefreshRotatesTheTokenAndRefusesTheOldOne)
{
    ServiceHarness harness;
    const Reply signUp = harness.signUp();
    const QString uid = signUp.json.value(QStringLiteral("localId")).toString();
    const QString first = signUp.json.value(QStringLiteral("refreshToken")).toString();

    // Refresh replies use snake_case names (user_id, id_token), unlike the camelCase of sign-up.
    const Reply refreshed = harness.refresh(first);
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    EXPECT_EQ(refreshed.json.value(QStringLiteral("user_id")).toString(), uid);
    EXPECT_EQ(refreshed.json.value(QStringLiteral("expires_in")).toString(), QStringLiteral("3600"));
    EXPECT_EQ(jwtPart(refreshed.json.value(QStringLiteral("id_token")).toString(), 1).value(QStringLiteral("sub")).toString(), uid);
    const QString second = refreshed.json.value(QStringLiteral("refresh_token")).toString();
    EXPECT_NE(second, first);

    // The first token was spent by the refresh above. Presenting it again must fail, yet must not
    // revoke its successor, which is used next.
    const Reply reused = harness.refresh(first);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString(),
              QStringLiteral("INVALID_REFRESH_TOKEN"));
    EXPECT_EQ(harness.refresh(second).status, 200);
    EXPECT_EQ(harness.refresh(QStringLiteral("never-issued")).status, 400);
}

TEST(ServiceAccounts, RefreshTokensAreStoredOnlyAsHashes)
{
    ServiceHarness harness;
    const QString token = harness.signUp().json.value(QStringLiteral("refreshToken")).toString();
    const QString rotated = harness.refresh(token).json.value(QStringLiteral("refresh_token")).toString();
    // Stopped first, so that the service is no longer writing while the files are read.
    harness.service->stop(Velmora::Service::StopMode::cancelRunning);

    // Neither token appears anywhere in the store's files.
    for (const QString &name : {QStringLiteral("service.sqlite"), QStringLiteral("service.sqlite-wal")}) {
        QFile file(harness.dataPath(name));
        // SQLite normally removes the write-ahead log when the last connection closes; while it
        // exists, it can hold rows that are not yet in the main file.
        if (!file.exists())
            continue;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains(token.toLatin1())) << name.toStdString();
        EXPECT_FALSE(bytes.contains(rotated.toLatin1())) << name.toStdString();
    }
}

TEST(ServiceAccounts, SignUpsAreLimitedPerClientAddress)
{
    Velmora::Service::ServiceConfig config;
    config.signUpsPerAddressPerHour = 3;
    ServiceHarness harness(config);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(harness.signUp().status, 200);
    // The fourth sign-up within the hour exceeds the limit of 3. The status is 400, not the 429 of
    // a full render queue, so the message tells the reason.
    const Reply refused = harness.signUp();
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString(),
              QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"));
}

// Behind a balancer every connection comes from the balancer; the caller is the address
// it appended to X-Forwarded-For, but only the operator's named balancers are believed.
TEST(ServiceAccounts, SignUpsBehindATrustedBalancerAreCountedPerCaller)
{
    Velmora::Service::ServiceConfig config;
    config.signUpsPerAddressPerHour = 2;
    // The test itself connects over loopback, so this makes it play the balancer.
    config.trustedProxies = {QStringLiteral("127.0.0.1")};
    ServiceHarness behind(config);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(behind.signUpForwardedFor({"203.0.113.5"}).status, 200);
    EXPECT_EQ(behind.signUpForwardedFor({"203.0.113.5"}).status, 400);
    // Another caller has its own count; what a caller wrote before the balancer's own
    // entry (here "203.0.113.5, …" and a line of its own) changes nothing.
    EXPECT_EQ(behind.signUpForwardedFor({"203.0.113.5, 198.51.100.7"}).status, 200);
    EXPECT_EQ(behind.signUpForwardedFor({"203.0.113.5", "198.51.100.7"}).status, 200);
    EXPECT_EQ(behind.signUpForwardedFor({"198.51.100.7"}).status, 400);
    // A header that is no address falls back to the connection's.
    EXPECT_EQ(behind.signUpForwardedFor({"not-an-address"}).status, 200);

    // Without trust the header is the caller's own claim: the connection counts.
    config.trustedProxies.clear();
    // Three different claimed addresses now share one connection address, so the third call is
    // over the limit of 2.
    ServiceHarness direct(config);
    EXPECT_EQ(direct.signUpForwardedFor({"203.0.113.1"}).status, 200);
    EXPECT_EQ(direct.signUpForwardedFor({"203.0.113.2"}).status, 200);
    EXPECT_EQ(direct.signUpForwardedFor({"203.0.113.3"}).status, 400);
}

TEST(ServiceAccounts, ADisabledUserCanNeitherRefreshNorCall)
{
    ServiceHarness harness;
    const Reply signUp = harness.signUp();
    const QString uid = signUp.json.value(QStringLiteral("localId")).toString();
    {
        // The flag is set directly in the store while the service runs, so the service has to
        // notice a change it did not make.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(harness.dataPath(QStringLiteral("service.sqlite"))).constData(), &db),
                  SQLITE_OK);
        // The service has the same database open; this waits up to five seconds for its lock
        // instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        const QByteArray sql = "UPDATE users SET disabled = 1 WHERE uid = '" + uid.toLatin1() + "'";
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const Reply refused = harness.refresh(signUp.json.value(QStringLiteral("refreshToken")).toString());
    EXPECT_EQ(refused.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString(),
              QStringLiteral("USER_DISABLED"));
    // The ID token was issued before the user was disabled and has not expired, so a 403 shows
    // that a call looks at the user's present state and not only at the token.
    const Reply call = harness.generate(skyPayload(), signUp.json.value(QStringLiteral("idToken")).toString());
    EXPECT_EQ(call.status, 403);
    EXPECT_EQ(errorStatus(call), QStringLiteral("PERMISSION_DENIED"));
}

TEST(ServiceAccounts, TokensSurviveARestartOnTheSameData)
{
    // Declared before both harnesses, so the directory outlives them.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Velmora::Service::ServiceConfig config;
    config.dataDirectory = dir.filePath(QStringLiteral("data"));
    config.skyEngine = std::make_shared<CountingEngine>();
    QString refreshToken;
    QString idToken;
    {
        // The first service ends with this block, before the second opens the same data.
        ServiceHarness first(config);
        const Reply signUp = first.signUp();
        refreshToken = signUp.json.value(QStringLiteral("refreshToken")).toString();
        idToken = signUp.json.value(QStringLiteral("idToken")).toString();
    }
    ServiceHarness second(config);
    // Accepting the old ID token means that what verifies it was kept with the data and not made
    // anew at each start.
    EXPECT_EQ(second.generate(skyPayload(), idToken).status, 200);
    EXPECT_EQ(second.refresh(refreshToken).status, 200);
}
