/*
 * Checks that a signed identity token is accepted by a signer with the right key and audience
 * until it expires, and that the generate endpoint answers 401 to missing, forged, expired or
 * unknown-user tokens. Signers come from a new key in memory or from a key file; signers on the
 * same file share its keys and notice later changes to it, which the rotation and damage tests
 * depend on. Times are mostly passed in as plain seconds, so expiry and key takeover are tested
 * without waiting. The endpoint test takes the real clock instead, because a running service
 * judges its tokens.
 */
#include "ServiceHarness.h"

#include "service/IdTokens.h"

#include <QDateTime>
#include <QDir>

#include <optional>
#include <thread>
#include <vector>

using namespace ServiceTesting;
using Velmora::Service::IdTokenSigner;
using Velmora::Service::TokenProblem;

namespace {

// Swaps the sub claim but keeps the header and signature as they were, so the token still parses
// while its signature no longer matches its contents. Needs a token with at least two
// dot-separated parts.
QString tamperedClaims(const QString &token, const QString &otherUid)
{
    QList<QByteArray> parts = token.toLatin1().split('.');
    QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
    claims.insert(QStringLiteral("sub"), otherUid);
    // Base64url without padding is the form JWTs use; keeping to it means the signature is the one
    // thing wrong with the result.
    parts[1] = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding
                                                                             | QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(parts.join('.'));
}

} // namespace

TEST(ServiceTokens, SignerAcceptsItsOwnTokensUntilTheyExpire)
{
    const IdTokenSigner signer = IdTokenSigner::withNewKey(QStringLiteral("svc"));
    const QString token = signer.issue(QStringLiteral("u1"), 1000);
    // A token lives 3600 seconds from its issue: made at 1000, it still passes at 4599 and is
    // refused at 4600, so the moment of expiry itself counts as expired.
    const auto claims = signer.verify(token, 1000 + 3599);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->uid, QStringLiteral("u1"));
    TokenProblem problem{};
    EXPECT_FALSE(signer.verify(token, 1000 + 3600, &problem));
    EXPECT_EQ(problem, TokenProblem::expired);
}

TEST(ServiceTokens, SignerRefusesForgedAndForeignTokens)
{
    const IdTokenSigner signer = IdTokenSigner::withNewKey(QStringLiteral("svc"));
    // The same issuer name with a different key, so nothing but the signature can tell the two
    // signers apart.
    const IdTokenSigner otherKey = IdTokenSigner::withNewKey(QStringLiteral("svc"));
    const QString token = signer.issue(QStringLiteral("u1"), 1000);
    // Each case names the problem that verify must report, so a token refused for the wrong reason
    // still fails. "no signature" keeps the final dot and so has three parts, the last one empty,
    // which makes it a bad signature; "a.b" has two parts and is malformed. "alg none" changes the
    // header under an old signature, yet must be reported as the wrong algorithm, so the algorithm
    // is judged before the signature.
    struct Case {
        const char *name;
        QString token;
        TokenProblem problem;
    } cases[] = {
        {"other key", otherKey.issue(QStringLiteral("u1"), 1000), TokenProblem::badSignature},
        {"altered claims", tamperedClaims(token, QStringLiteral("u2")), TokenProblem::badSignature},
        {"no signature", token.section(QLatin1Char('.'), 0, 1) + QLatin1Char('.'), TokenProblem::badSignature},
        {"garbage", QStringLiteral("a.b"), TokenProblem::malformed},
        {"alg none",
         QString::fromLatin1(QByteArray(R"({"alg":"none"})").toBase64(QByteArray::Base64UrlEncoding))
             + QLatin1Char('.') + token.section(QLatin1Char('.'), 1),
         TokenProblem::wrongAlgorithm},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TokenProblem problem{};
        // One second after issue, so expiry cannot be what refuses these tokens.
        EXPECT_FALSE(signer.verify(c.token, 1001, &problem));
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(ServiceTokens, ATokenOfAnotherServiceWithTheSameKeyIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keyFile = dir.filePath(QStringLiteral("key"));
    // The first call creates the key file and the second reads it, so both signers hold one key
    // and differ in audience alone.
    const IdTokenSigner ours = IdTokenSigner::fromKeyFile(keyFile, QStringLiteral("ours"));
    const IdTokenSigner theirs = IdTokenSigner::fromKeyFile(keyFile, QStringLiteral("theirs"));
    TokenProblem problem{};
    EXPECT_FALSE(ours.verify(theirs.issue(QStringLiteral("u"), 10), 11, &problem));
    EXPECT_EQ(problem, TokenProblem::wrongAudience);
    EXPECT_TRUE(ours.verify(ours.issue(QStringLiteral("u"), 10), 11));
    // The mask leaves just the read bits for group and others; an empty result means neither may
    // read the key.
    EXPECT_EQ(QFile::permissions(keyFile) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST(ServiceTokens, GenerateRefusesBadTokensAsUnauthenticated)
{
    Velmora::Service::ServiceConfig config;
    config.skyEngine = std::make_shared<CountingEngine>();
    ServiceHarness harness(config);
    const Reply signUp = harness.signUp();
    const QString uid = signUp.json.value(QStringLiteral("localId")).toString();
    const QString good = signUp.json.value(QStringLiteral("idToken")).toString();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Reads the service's own key file, so tokens made here have a valid signature and issuer. The
    // "expired" and "unknown user" cases can then fail only for the reason they are named after.
    const IdTokenSigner sameKey =
        IdTokenSigner::fromKeyFile(harness.dataPath(QStringLiteral("signing-key")), harness.service->config().issuer);
    const IdTokenSigner otherService = IdTokenSigner::withNewKey(harness.service->config().issuer);

    // The expired token is issued two hours back and lives one hour, so it ran out an hour ago,
    // well clear of any delay in the test.
    struct Case {
        const char *name;
        QString token;
    } cases[] = {
        {"none", QString()},
        {"forged", tamperedClaims(good, QStringLiteral("someone-else"))},
        {"expired", sameKey.issue(uid, now - 2 * 3600)},
        {"other service", otherService.issue(uid, now)},
        {"unknown user", sameKey.issue(QStringLiteral("nobody"), now)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = harness.generate(skyPayload(), c.token);
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(errorStatus(reply), QStringLiteral("UNAUTHENTICATED"));
        EXPECT_FALSE(errorMessage(reply).isEmpty());
    }
    // The untouched token succeeds with the same payload, which shows that the refusals above were
    // caused by the tokens.
    EXPECT_EQ(harness.generate(skyPayload(), good).status, 200);
}

TEST(ServiceTokens, ProcessesStartingTogetherOnOneMissingKeyFileShareOneKey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The "keys" folder does not exist yet either, so the signers have to create it as well as the
    // file.
    const QString keyFile = dir.filePath(QStringLiteral("keys/signing-key"));
    // Optionals let the six slots exist before there are signers to put in them. Each thread
    // writes its own slot and the vector is not resized meanwhile, so no lock is needed.
    std::vector<std::optional<IdTokenSigner>> signers(6);
    std::vector<std::thread> starters;
    for (auto &signer : signers)
        starters.emplace_back([&] { signer = IdTokenSigner::fromKeyFile(keyFile, QStringLiteral("svc")); });
    // Joining comes before any slot is read, as it makes the threads' writes visible here.
    for (auto &t : starters)
        t.join();
    // Each signer checks the tokens of all six, itself included. If two threads had kept different
    // keys, some pair would fail.
    for (const auto &issuer : signers) {
        ASSERT_TRUE(issuer);
        const QString token = issuer->issue(QStringLiteral("u"), 1000);
        for (const auto &verifier : signers)
            EXPECT_TRUE(verifier->verify(token, 1001));
    }
    // No half-written drafts are left beside the key.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("keys"))).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(QFile::permissions(keyFile) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST(ServiceTokens, ARotatedKeyVerifiesAtOnceAndSignsOnlyWhenItsTimeComes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keyFile = dir.filePath(QStringLiteral("signing-key"));
    const std::int64_t start = 1'000'000;
    // Rotating a missing file creates its first key. The return value is the number of keys the
    // file then holds: 1 here, 2 after the next rotation.
    ASSERT_EQ(IdTokenSigner::rotateKeyFile(keyFile, start), 1);
    const IdTokenSigner running = IdTokenSigner::fromKeyFile(keyFile, QStringLiteral("svc"));
    const QString beforeRotation = running.issue(QStringLiteral("u"), start + 10);

    // Rotated under a running process, which notices without a restart.
    ASSERT_EQ(IdTokenSigner::rotateKeyFile(keyFile, start + 100), 2);
    // Opened after the rotation, while the other signer lived through it; both must choose the
    // same key at any given time.
    const IdTokenSigner started = IdTokenSigner::fromKeyFile(keyFile, QStringLiteral("svc"));
    // Reads the key id from the token's header, its first part, without checking the signature.
    const auto keyIdOf = [](const QString &token) {
        return QJsonDocument::fromJson(QByteArray::fromBase64(token.section(QLatin1Char('.'), 0, 0).toLatin1(),
                                                              QByteArray::Base64UrlEncoding))
            .object().value(QStringLiteral("kid")).toString();
    };
    // Within the hour both still sign with the old key...
    const QString soon = running.issue(QStringLiteral("u"), start + 200);
    EXPECT_EQ(keyIdOf(soon), keyIdOf(beforeRotation));
    EXPECT_EQ(keyIdOf(started.issue(QStringLiteral("u"), start + 200)), keyIdOf(beforeRotation));
    // ...then with the new one, and every token of either key is accepted by both.
    const QString later = running.issue(QStringLiteral("u"), start + 100 + 3600);
    EXPECT_NE(keyIdOf(later), keyIdOf(beforeRotation));
    // At start + 3710 the older token, issued at start + 200, still has 90 seconds to live, so its
    // key must remain usable though it no longer signs.
    for (const IdTokenSigner *verifier : {&running, &started}) {
        EXPECT_TRUE(verifier->verify(soon, start + 100 + 3600 + 10));
        EXPECT_TRUE(verifier->verify(later, start + 100 + 3600 + 10));
    }
}

TEST(ServiceTokens, RotationDropsAKeyOnlyOnceEveryTokenItSignedHasExpired)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keyFile = dir.filePath(QStringLiteral("signing-key"));
    const std::int64_t t0 = 1'000'000;
    ASSERT_EQ(IdTokenSigner::rotateKeyFile(keyFile, t0), 1);
    const IdTokenSigner signer = IdTokenSigner::fromKeyFile(keyFile, QStringLiteral("svc"));
    // Issued in the last second before the second key takes over, at t0 + 3599, so it expires at
    // t0 + 7199. No later token can carry the first key.
    const QString lastOfFirstKey = signer.issue(QStringLiteral("u"), t0 + 3600 - 1);
    ASSERT_EQ(IdTokenSigner::rotateKeyFile(keyFile, t0), 2);          // second key signs from t0 + 3600
    ASSERT_EQ(IdTokenSigner::rotateKeyFile(keyFile, t0 + 7199), 3);   // the first key's last token is still valid
    EXPECT_TRUE(signer.verify(lastOfFirstKey, t0 + 7199 - 1));
    // The count stays at 3 because one key goes as another is added.
    ASSERT_EQ(IdTokenSigner::rotateKeyFile(keyFile, t0 + 7200), 3);   // first gone; second replaced only now
    // Starts as a value other than the expected one, so the check below passes only if verify
    // really sets it.
    TokenProblem problem = TokenProblem::expired;
    // The same token at the same moment was accepted before the last rotation; only the set of
    // keys has changed. A signature by a key no longer held is reported as a bad signature.
    EXPECT_FALSE(signer.verify(lastOfFirstKey, t0 + 7199 - 1, &problem)) << "the first key was dropped";
    EXPECT_EQ(problem, TokenProblem::badSignature);
}

TEST(ServiceTokens, ADamagedKeyFileKeepsTheKeysReadBefore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keyFile = dir.filePath(QStringLiteral("signing-key"));
    const IdTokenSigner signer = IdTokenSigner::fromKeyFile(keyFile, QStringLiteral("svc"));
    const QString token = signer.issue(QStringLiteral("u"), 1000);
    QFile file(keyFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("half-copied\n");
    // Closing flushes the text to disk, so the signer meets the damaged file in the checks that
    // follow.
    file.close();
    EXPECT_TRUE(signer.verify(token, 1001));
    EXPECT_TRUE(signer.verify(signer.issue(QStringLiteral("u"), 1000), 1001));
    // A new signer has no earlier keys to fall back on, so it must throw.
    EXPECT_THROW((void)IdTokenSigner::fromKeyFile(keyFile, QStringLiteral("svc")), std::runtime_error);
}
