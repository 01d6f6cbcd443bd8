/*
 * Checks the texts and actions behind the settings screen: shortened folder paths, a support mail
 * link, the clipboard and the version line. The functions are static and called directly, with no
 * object to set up. The clipboard test needs a running QGuiApplication.
 */
#include "ui/SettingsSupport.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QSysInfo>
#include <QUrlQuery>

#include <gtest/gtest.h>

TEST(SettingsSupport, WritesTheHomeFolderAsTilde)
{
    struct Case {
        const char *path;
        const char *home;
        const char *expected;
    };
    // The home folder must match whole path parts: "/home/anna" begins with the characters of
    // "/home/ann" but is not inside it, so it stays unchanged. An empty home shortens nothing.
    const Case cases[] = {
        {"/home/ann/Pictures/Velmora", "/home/ann", "~/Pictures/Velmora"},
        {"/home/ann", "/home/ann", "~"},
        {"/media/photos/Velmora", "/home/ann", "/media/photos/Velmora"},
        {"/home/anna/Velmora", "/home/ann", "/home/anna/Velmora"},
        {"/srv/Velmora", "", "/srv/Velmora"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SettingsSupport::abbreviatedPath(QString::fromUtf8(c.path), QString::fromUtf8(c.home)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(SettingsSupport, TheSupportMailCarriesTheAccountVersionAndSystem)
{
    // Without an account ID there is no mail to write, and the URL is empty.
    EXPECT_TRUE(SettingsSupport::supportMail(QString()).isEmpty());
    // The ID contains "&" and "=", which would split the query into extra items if they were not
    // encoded. The body below must give them back intact.
    const QUrl mail = SettingsSupport::supportMail(QStringLiteral("uid-42&x=1"));
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral(VELMORA_SUPPORT_EMAIL));
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Velmora support"));
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    EXPECT_TRUE(body.startsWith(QStringLiteral("\n\n—\nAccount ID: uid-42&x=1\nVelmora "))) << body.toStdString();
    EXPECT_TRUE(body.endsWith(QStringLiteral(" · ") + QSysInfo::prettyProductName())) << body.toStdString();
    // Line breaks in the body must be percent-encoded in the finished link.
    EXPECT_FALSE(mail.toString(QUrl::FullyEncoded).contains(QLatin1Char('\n')));
}

TEST(SettingsSupport, CopyReplacesTheClipboardText)
{
    SettingsSupport::copyText(QStringLiteral("abc-123"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc-123"));
}

TEST(SettingsSupport, VersionTextNamesVersionAndBuild)
{
    EXPECT_TRUE(SettingsSupport::versionText().startsWith(QStringLiteral("Version ")));
    EXPECT_TRUE(SettingsSupport::versionText().endsWith(QLatin1Char(')')));
}
