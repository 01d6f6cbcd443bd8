/*
 * Supplies the user's text: the stored message for server, a fixed one for notSignedIn.
 */
#include "GenerationBackend.h"

QString GenerationError::description() const
{
    switch (m_kind) {
    case Kind::server:
        return m_message;
    case Kind::notSignedIn:
        return QStringLiteral("Sign in required.");
    }
    return m_message;
}
