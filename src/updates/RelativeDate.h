#pragma once

#include <QDateTime>
#include <QString>

// A past moment said relative to now with named days and whole words for the
// units: "just now", "5 minutes ago", "1 hour ago", "yesterday", "3 weeks ago",
// "last year". A moment in the future reads as "just now".
[[nodiscard]] QString relativeDateText(const QDateTime &then, const QDateTime &now);
