/*
 * Turns the distance between two moments into English wording, testing ever longer spans in turn,
 * so each test relies on the ones before it having failed.
 */
#include "RelativeDate.h"

namespace {

QString unitsAgo(qint64 count, const char *unit)
{
    return QStringLiteral("%1 %2%3 ago").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString relativeDateText(const QDateTime &then, const QDateTime &now)
{
    const qint64 seconds = then.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("just now");
    // Tested before the calendar, so 23:50 seen at 00:10 is "20 minutes ago" and not "yesterday".
    if (seconds < 3600)
        return unitsAgo(seconds / 60, "minute");
    // Named days go by the calendar, not by 24-hour spans: last night at 23:00 is
    // "yesterday" at 08:00 today.
    const qint64 days = then.toLocalTime().date().daysTo(now.toLocalTime().date());
    if (days == 0)
        return unitsAgo(seconds / 3600, "hour");
    if (days == 1)
        return QStringLiteral("yesterday");
    if (days < 7)
        return unitsAgo(days, "day");
    // Division rounds down: 13 days is still "last week", 14 days "2 weeks ago".
    if (days < 30)
        return days / 7 == 1 ? QStringLiteral("last week") : unitsAgo(days / 7, "week");
    if (days < 365)
        return days / 30 == 1 ? QStringLiteral("last month") : unitsAgo(days / 30, "month");
    return days / 365 == 1 ? QStringLiteral("last year") : unitsAgo(days / 365, "year");
}
