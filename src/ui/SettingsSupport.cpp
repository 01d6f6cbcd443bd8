/*
 * Turns build information, folder paths and an account ID into the texts and links the settings
 * window shows, and hands text and links to the desktop. The functions are static and keep no
 * state. An empty link from supportMail can go straight to openLink, which ignores it.
 */
#include "SettingsSupport.h"

#include "updates/UpdaterService.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QSysInfo>
#include <QUrlQuery>

namespace {

QString orUnknown(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("?") : text;
}

} // namespace

QString SettingsSupport::versionText()
{
    // Both values go into one arg() call, so a percent sign in the first is not taken for a
    // placeholder.
    return QStringLiteral("Version %1 (%2)")
        .arg(orUnknown(UpdaterService::builtVersion()), orUnknown(UpdaterService::builtBuildNumber()));
}

QString SettingsSupport::abbreviatedPath(const QUrl &folder)
{
    return abbreviatedPath(folder.toLocalFile(), QDir::homePath());
}

QString SettingsSupport::abbreviatedPath(const QString &path, const QString &home)
{
    // Only whole folder names count: /home/anna is not inside /home/ann.
    if (home.isEmpty() || !path.startsWith(home))
        return path;
    // With home /home/ann, the folder itself becomes "~" and /home/ann/Pictures becomes
    // "~/Pictures". The length is compared first because at() must not read past the end.
    if (path.size() == home.size() || path.at(home.size()) == QLatin1Char('/'))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QUrl SettingsSupport::supportMail(const QString &accountID)
{
    if (accountID.isEmpty())
        return {};
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(QStringLiteral(VELMORA_SUPPORT_EMAIL));
    const QString body = QStringLiteral("\n\n—\nAccount ID: ") + accountID + QStringLiteral("\nVelmora ")
                         + orUnknown(UpdaterService::builtVersion()) + QStringLiteral(" · ")
                         + QSysInfo::prettyProductName();
    // The query carries subject and body, so the mail program opens with both filled in.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Velmora support"));
    query.addQueryItem(QStringLiteral("body"), body);
    mail.setQuery(query);
    return mail;
}

void SettingsSupport::copyText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void SettingsSupport::openLink(const QUrl &link)
{
    if (link.isValid())
        QDesktopServices::openUrl(link);
}
