/*
 * Turns file and folder names into readable titles and picks a symbol for a category by keyword.
 * Category titles lose their leading number first, then go through the same clean-up as sky names.
 */
#include "SkyNames.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace skygen {

// Separators become spaces before camel case is split, then each word is recapitalised:
// "goldenHour_lake" becomes "golden Hour lake", then "Golden Hour Lake". Capitals inside a word
// are lowered, so "NYC" gives "Nyc".
QString displayName(const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[-_]+"));
    static const QRegularExpression camel(QStringLiteral("([a-z])([A-Z])"));
    QString text = name;
    text.replace(separators, QStringLiteral(" "));
    text.replace(camel, QStringLiteral("\\1 \\2"));
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            wordStart = true;
            result += c;
            continue;
        }
        result += wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return result;
}

QString categoryDisplayName(const QString &folderName)
{
    // Strips a sorting number with its punctuation: "02 - Storm" leaves "Storm".
    static const QRegularExpression prefix(QStringLiteral("^\\d+[\\s._-]*"));
    QString name = folderName;
    name.remove(prefix);
    return displayName(name);
}

QString categorySymbol(const QString &categoryDisplayName)
{
    // Order matters, as the first keyword found wins: "Dramatic Sunset" gets the sunset symbol.
    static const std::array<std::pair<const char *, const char *>, 14> table{{
        {"sunset", "sunset"},
        {"sunrise", "sunrise"},
        {"golden", "sun.horizon"},
        {"storm", "cloud.bolt"},
        {"night", "moon.stars"},
        {"star", "moon.stars"},
        {"blue", "sun.max"},
        {"clear", "sun.max"},
        {"overcast", "cloud.fill"},
        {"fog", "cloud.fog"},
        {"dramatic", "cloud.sun.bolt"},
        {"aurora", "sparkles"},
        {"cities", "building.2"},
        {"mountains", "mountain.2"},
    }};
    const QString lower = categoryDisplayName.toLower();
    for (const auto &[keyword, symbol] : table) {
        if (lower.contains(QLatin1String(keyword)))
            return QLatin1String(symbol);
    }
    return QStringLiteral("cloud");
}

} // namespace skygen
