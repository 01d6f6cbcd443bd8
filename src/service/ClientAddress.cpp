/*
 * Finds the address a call really comes from. Addresses are parsed and printed again by
 * normalizedAddress(), so different spellings of one address become the same text and the list of
 * trusted proxies can be searched by plain string comparison.
 */
#include "ClientAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace Velmora::Service {

std::optional<QString> normalizedAddress(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (inet_pton(AF_INET, bytes.constData(), &v4) == 1 && inet_ntop(AF_INET, &v4, out, sizeof out))
        return QString::fromLatin1(out);
    in6_addr v6{};
    if (inet_pton(AF_INET6, bytes.constData(), &v6) != 1)
        return std::nullopt;
    // A mapped address carries its IPv4 part in the last four of its 16 bytes. Without this step,
    // an IPv4 proxy seen through an IPv6 socket would not match its entry in the list.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
        if (inet_ntop(AF_INET, &v4, out, sizeof out))
            return QString::fromLatin1(out);
        return std::nullopt;
    }
    if (!inet_ntop(AF_INET6, &v6, out, sizeof out))
        return std::nullopt;
    return QString::fromLatin1(out);
}

ClientAddresses::ClientAddresses(const QStringList &trustedProxies)
{
    for (const QString &proxy : trustedProxies) {
        // Entries that are not IP addresses, such as host names, are left out.
        if (const auto address = normalizedAddress(proxy))
            m_trusted << *address;
    }
}

QString ClientAddresses::of(const QString &peer, const QStringList &forwardedFor) const
{
    const QString connection = normalizedAddress(peer).value_or(peer);
    if (forwardedFor.isEmpty() || !m_trusted.contains(connection))
        return connection;
    // The balancer appends the address it saw; whatever comes before it came from
    // the caller and proves nothing.
    const QString last = forwardedFor.last().split(QLatin1Char(',')).last();
    // An unreadable last entry falls back to the proxy's own address.
    return normalizedAddress(last).value_or(connection);
}

} // namespace Velmora::Service
