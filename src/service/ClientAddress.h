#pragma once

// The address a caller connects from. Behind the operator's own load balancers every
// connection comes from a balancer, which adds the caller's address to the end of
// X-Forwarded-For; that header is believed only on connections from those balancers,
// since anyone else could write any address into it.

#include <QString>
#include <QStringList>

#include <optional>

namespace Velmora::Service {

// The address in its usual text form (an IPv4 address mapped into IPv6 as plain
// IPv4), or nothing when the text is not an IP address.
[[nodiscard]] std::optional<QString> normalizedAddress(const QString &text);

class ClientAddresses
{
public:
    // trustedProxies: IP addresses, as normalizedAddress() accepts them.
    explicit ClientAddresses(const QStringList &trustedProxies = {});

    // peer: the connection's address; forwardedFor: the X-Forwarded-For header lines
    // in the order they came.
    [[nodiscard]] QString of(const QString &peer, const QStringList &forwardedFor) const;

private:
    QStringList m_trusted;
};

} // namespace Velmora::Service
