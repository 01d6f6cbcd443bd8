/*
 * Decides by scheme and host alone: https passes with any host, http only for localhost or a
 * loopback IP address, and everything else fails.
 */
#include "TrustedAddress.h"

#include <QHostAddress>

bool isHttpsOrLoopbackHttp(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Parses IP literals without a name lookup; other host names give a null address.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}
