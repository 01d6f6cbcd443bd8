/*
 * Drives sign-in end to end against the fake render service: signing up, restoring a stored
 * account, refreshing it and losing it, then checks the secret stores and the backend
 * configuration beneath. The fixture tests get their CloudServices from connectToFake() or
 * connect(), which drops the previous one first, so a second call within one test acts as a new
 * launch over the same secrets folder. Results come as futures, so settles() runs the event loop
 * before a test reads them. The last two tests need no fixture and work on local objects.
 */
#include "CloudHarness.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

TEST_F(CloudHarness, SignsUpOnceAndKeepsTheAccountInAnOwnerOnlyFile)
{
    CloudServices &cloud = connectToFake();
    AuthService *auth = cloud.auth();
    EXPECT_FALSE(auth->uid());
    QSignalSpy changed(auth, &AuthService::uidChanged);

    const QFuture<QString> first = auth->ensureSignedIn();
    ASSERT_TRUE(settles(first));
    ASSERT_EQ(first.resultCount(), 1) << errorText(first).toStdString();
    EXPECT_EQ(first.result(), u"user-1"_s);
    EXPECT_EQ(auth->uid(), u"user-1"_s);
    EXPECT_EQ(changed.count(), 1);
    // A late duplicate must reach the spy before the final count, or the check for a single
    // uidChanged would pass too early.
    QCoreApplication::processEvents(); // the listener's report of the same user

    const QFuture<QString> second = auth->ensureSignedIn();
    ASSERT_TRUE(settles(second));
    EXPECT_EQ(second.result(), u"user-1"_s);
    EXPECT_EQ(server.signUps(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1) << "signing in again as the same user notifies nobody";

    // A second store on the folder that connect() uses, so the test reads what was written without
    // asking the service.
    FileSecretStore store(home.filePath(QStringLiteral("secrets")));
    const QString path = store.pathFor(cloud.connection()->accountKey());
    // A finished sign-in is not taken as proof that the file exists, so the test polls for up to 5
    // seconds before stat() needs it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(path); }, 5000));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask 0777 drops the file type bits of st_mode. What stays is 0600: read and write for
    // the owner, nothing for group and others.
    EXPECT_EQ(status.st_mode & 0777, 0600);
    EXPECT_EQ(cloud.authClient()->storedIn(), u"file"_s);
    const QByteArray stored = *store.readNow(cloud.connection()->accountKey());
    EXPECT_TRUE(stored.contains("user-1"));
    EXPECT_FALSE(stored.contains("id-1")) << "ID tokens are not kept";
}

TEST_F(CloudHarness, RestoresTheStoredUserAtLaunchWithoutTheNetwork)
{
    connectToFake();
    ASSERT_TRUE(settles(services->auth()->ensureSignedIn()));
    const QString accountKey = services->connection()->accountKey();
    // storedIn() is filled once a store has taken the account. Without this wait the next
    // connectToFake() could drop the services before there is anything to restore.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services->authClient()->storedIn().isEmpty(); }, 5000));
    // Baselines from before the relaunch. The fake server outlives both CloudServices, so its
    // counters run on.
    const int signUps = server.signUps();
    const int refreshes = server.refreshes();

    connectToFake(); // a new launch
    EXPECT_EQ(services->auth()->uid(), u"user-1"_s) << "known at creation";
    EXPECT_EQ(server.signUps(), signUps);
    EXPECT_EQ(server.refreshes(), refreshes);
    EXPECT_EQ(services->connection()->accountKey(), accountKey);

    // The first call refreshes the token, and the rotated refresh token is kept.
    const QFuture<QString> token = services->authClient()->idToken();
    ASSERT_TRUE(settles(token));
    ASSERT_EQ(token.resultCount(), 1) << errorText(token).toStdString();
    EXPECT_EQ(server.refreshes(), refreshes + 1);
    connectToFake();
    const QFuture<QString> again = services->authClient()->idToken();
    ASSERT_TRUE(settles(again));
    EXPECT_EQ(again.resultCount(), 1) << "the rotated token was stored: " << errorText(again).toStdString();
}

TEST_F(CloudHarness, SignInWithoutNetworkFailsAndLeavesNoUser)
{
    // Port 1 on loopback normally has no listener, so the connection is refused without touching
    // an outside network.
    connect(QUrl(u"http://127.0.0.1:1"_s));
    AuthService *auth = services->auth();
    const QFuture<QString> signIn = auth->ensureSignedIn();
    ASSERT_TRUE(settles(signIn));
    EXPECT_EQ(signIn.resultCount(), 0);
    EXPECT_FALSE(errorText(signIn).isEmpty());
    EXPECT_FALSE(auth->uid());
}

TEST_F(CloudHarness, ARevokedAccountSignsOutAndTheNextRunSignsUpAgain)
{
    connectToFake();
    ASSERT_TRUE(settles(services->auth()->ensureSignedIn()));
    server.setRefreshError(QStringLiteral("USER_DISABLED"));
    // The argument true asks for a refresh although the token from signing up is still new;
    // otherwise the server's refusal would not be reached.
    const QFuture<QString> token = services->authClient()->idToken(true);
    ASSERT_TRUE(settles(token));
    EXPECT_EQ(errorText(token), u"This account has been disabled."_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services->auth()->uid().has_value(); }, 5000));

    server.setRefreshError(QString());
    const QFuture<QString> signIn = services->auth()->ensureSignedIn();
    ASSERT_TRUE(settles(signIn));
    // Two sign-ups in all: the first account, and a new one because the disabled account was
    // dropped.
    EXPECT_EQ(server.signUps(), 2);
}

TEST_F(CloudHarness, AWrongKeyIsReportedInWords)
{
    connect(server.baseUrl(), QStringLiteral("wrong"));
    const QFuture<QString> signIn = services->auth()->ensureSignedIn();
    ASSERT_TRUE(settles(signIn));
    EXPECT_EQ(errorText(signIn), u"The render service refused the application's key."_s);
}

TEST(SecretStores, FallBackToTheFileWhenNoSecretStoreAnswers)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The test machine has no desktop secret store: the file takes the secret.
    FallbackSecretStore store(std::make_unique<KeychainSecretStore>(QStringLiteral("VelmoraTest"), 3000),
                              std::make_unique<FileSecretStore>(folder.path()));
    QString where;
    bool written = false;
    // The callbacks capture locals by reference and may answer later through the event loop, so
    // each flag is awaited before its result is read.
    store.write(QStringLiteral("account"), QByteArray("secret"), [&](const QString &name) {
        where = name;
        written = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written; }, 10000));
    std::optional<QByteArray> read;
    bool answered = false;
    store.read(QStringLiteral("account"), [&](std::optional<QByteArray> secret) {
        read = secret;
        answered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, QByteArray("secret"));
    // Only the presence of a name is checked, so the test also holds where a desktop store does
    // answer.
    EXPECT_FALSE(where.isEmpty()) << "some store took it";
    // A desktop store outlives the test, unlike the temporary folder, so the entry is taken out
    // again.
    store.remove(QStringLiteral("account"));
}

TEST(BackendConfigTest, ReadsTheKindAndFillsTheFunctionsAddress)
{
    const BackendConfig embedded = BackendConfig::fromJson(R"({"kind": "embedded"})");
    EXPECT_EQ(embedded.kind, BackendConfig::Kind::embedded);
    EXPECT_TRUE(embedded.error.isEmpty());

    const BackendConfig remote = BackendConfig::fromJson(R"({"kind": "remote", "apiKey": "k",
        "signUpUrl": "https://auth.example.org/v1/accounts:signUp",
        "refreshUrl": "https://auth.example.org/v1/token",
        "functionUrl": "https://{region}-fn.example.org/{name}"})");
    ASSERT_EQ(remote.kind, BackendConfig::Kind::remote) << remote.error.toStdString();
    // The JSON gives neither value, so defaults fill the template: {region} becomes us-central1
    // and {name} becomes generate.
    EXPECT_EQ(remote.remote.functionUrl, QUrl(u"https://us-central1-fn.example.org/generate"_s));
    EXPECT_EQ(remote.remote.apiKey, u"k"_s);
    // The account is stored under this key, so two backends sharing one would restore each other's
    // user.
    EXPECT_NE(remote.accountKey(), embedded.accountKey());

    // A refused configuration still yields a usable kind, embedded, and puts the reason in error.
    // A caller that looks at kind alone would miss it.
    const BackendConfig broken = BackendConfig::fromJson(R"({"kind": "remote", "signUpUrl": "file:///x"})");
    EXPECT_EQ(broken.kind, BackendConfig::Kind::embedded);
    EXPECT_FALSE(broken.error.isEmpty());

    EXPECT_EQ(BackendConfig::fromFile(QStringLiteral("/nonexistent/backend.json")).kind, BackendConfig::Kind::embedded);
}
