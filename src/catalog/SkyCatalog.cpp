#include "SkyCatalog.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>

namespace {

const QStringList &acceptedExtensions()
{
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("heic"), QStringLiteral("tif"), QStringLiteral("tiff")};
    return extensions;
}

// The order a file browser shows: case-insensitive, digit runs compared by value,
// so '2 Storms' comes before '10 Fog'.
void sortLikeFileBrowser(QFileInfoList &entries)
{
    // The C locale compares code points and ignores the numeric mode, so a machine
    // without a configured locale sorts as English does.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&collator](const QFileInfo &a, const QFileInfo &b) {
        return collator.compare(a.fileName(), b.fileName()) < 0;
    });
}

QString withoutNumberingPrefix(const QString &folderName)
{
    static const QRegularExpression prefix(QStringLiteral("^\\d+[\\s._-]*"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString name = folderName;
    return name.remove(prefix);
}

QString separatedWords(const QString &text)
{
    static const QRegularExpression dashesAndUnderscores(QStringLiteral("[-_]+"));
    static const QRegularExpression lowerThenUpper(QStringLiteral("([a-z])([A-Z])"));
    QString words = text;
    words.replace(dashesAndUnderscores, QStringLiteral(" "));
    words.replace(lowerThenUpper, QStringLiteral("\\1 \\2"));
    return words;
}

// The first letter of every whitespace-separated word upper case, every other letter
// lower case; digits and punctuation stay as they are ("2nd" becomes "2Nd").
QString capitalised(const QString &text)
{
    QString result = text;
    bool wordHasLetter = false;
    for (QChar &c : result) {
        if (c.isSpace()) {
            wordHasLetter = false;
        } else if (c.isLetter()) {
            c = wordHasLetter ? c.toLower() : c.toUpper();
            wordHasLetter = true;
        }
    }
    return result;
}

QString displayName(const QString &text)
{
    return capitalised(separatedWords(text));
}

struct SymbolRow {
    QString keyword;
    QString symbol;
};

// Keywords are matched in the same spelling as display names, so the "sci-fi" row
// is looked for as "sci fi": a 'Sci-Fi' or 'SciFi' folder gets its atom.
const std::array<SymbolRow, 15> &symbolTable()
{
    static const std::array<SymbolRow, 15> rows{{
        {QStringLiteral("sunset"), QStringLiteral("sunset")},
        {QStringLiteral("sunrise"), QStringLiteral("sunrise")},
        {QStringLiteral("golden"), QStringLiteral("sun.horizon")},
        {QStringLiteral("storm"), QStringLiteral("cloud.bolt")},
        {QStringLiteral("night"), QStringLiteral("moon.stars")},
        {QStringLiteral("star"), QStringLiteral("moon.stars")},
        {QStringLiteral("blue"), QStringLiteral("sun.max")},
        {QStringLiteral("clear"), QStringLiteral("sun.max")},
        {QStringLiteral("overcast"), QStringLiteral("cloud.fill")},
        {QStringLiteral("fog"), QStringLiteral("cloud.fog")},
        {QStringLiteral("dramatic"), QStringLiteral("cloud.sun.bolt")},
        {QStringLiteral("aurora"), QStringLiteral("sparkles")},
        {QStringLiteral("cities"), QStringLiteral("building.2")},
        {separatedWords(QStringLiteral("sci-fi")).toLower(), QStringLiteral("atom")},
        {QStringLiteral("mountains"), QStringLiteral("mountain.2")},
    }};
    return rows;
}

QString symbolFor(const QString &categoryName)
{
    const QString lowered = categoryName.toLower();
    for (const SymbolRow &row : symbolTable()) {
        if (lowered.contains(row.keyword))
            return row.symbol;
    }
    return QStringLiteral("cloud");
}

std::optional<SkyCategory> categoryFromFolder(const QFileInfo &folder)
{
    SkyCategory category;
    category.id = folder.fileName();

    // No directory check here: every visible entry with an image extension is a sky.
    QFileInfoList files = QDir(folder.absoluteFilePath())
                              .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    files.removeIf([](const QFileInfo &file) { return !acceptedExtensions().contains(file.suffix().toLower()); });
    sortLikeFileBrowser(files);

    for (const QFileInfo &file : std::as_const(files)) {
        const QString baseName = file.completeBaseName();
        category.skies.append(Sky{
            .id = (category.id + QLatin1Char('/') + baseName).toLower(),
            .name = displayName(baseName),
            .previewURL = QUrl::fromLocalFile(file.absoluteFilePath()),
        });
    }
    if (category.skies.isEmpty())
        return std::nullopt;

    category.name = displayName(withoutNumberingPrefix(category.id));
    category.symbol = symbolFor(category.name);
    return category;
}

} // namespace

SkyCatalog::SkyCatalog(const QString &resourceDirectory)
{
    if (resourceDirectory.isEmpty())
        return;
    // An unreadable or missing folder lists nothing, which is an empty catalogue.
    QFileInfoList folders = QDir(QDir(resourceDirectory).filePath(QStringLiteral("Skies")))
                                .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    sortLikeFileBrowser(folders);
    for (const QFileInfo &folder : std::as_const(folders)) {
        if (std::optional<SkyCategory> category = categoryFromFolder(folder))
            m_categories.append(std::move(*category));
    }
}

QList<Sky> SkyCatalog::allSkies() const
{
    QList<Sky> skies;
    for (const SkyCategory &category : m_categories)
        skies.append(category.skies);
    return skies;
}
