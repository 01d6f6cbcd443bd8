/*
 * Builds the links from build-time macros, which must expand to string literals because they are
 * passed to QStringLiteral.
 */
#include "ProductLinks.h"

#include <QUrlQuery>

QUrl ProductLinks::website()
{
    return QUrl(QStringLiteral(VELMORA_WEBSITE_URL));
}

QUrl ProductLinks::supportMail()
{
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(QStringLiteral(VELMORA_SUPPORT_EMAIL));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Velmora support"));
    mail.setQuery(query);
    return mail;
}
