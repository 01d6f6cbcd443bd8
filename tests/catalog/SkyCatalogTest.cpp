/*
 * Checks how a folder tree becomes a catalogue of sky categories and their images. Each test
 * writes a small tree below "Skies", builds a SkyCatalog from the folder above it, and compares
 * ids, names, symbols and order with what the file names should give. The images hold dummy bytes,
 * so everything expected here comes from paths alone. Between them the tests settle which files
 * count, how they are sorted, and how a name is cleaned up for display.
 */
#include "catalog/SkyCatalog.h"

#include "Fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Makes GoogleTest print a QString as readable text in failure messages. It has to be in the
// global namespace like QString itself, where argument-dependent lookup finds it.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// A resource folder whose "Skies" holds the given files (paths relative to "Skies";
// a path ending in '/' makes an empty folder). The catalogue never opens the files,
// so a few bytes stand in for each image.
class SkiesFolder
{
public:
    // Builds the tree entry by entry. Parent folders are made as needed, so "Clear/sky.jpg" also
    // creates the category, while "loose.jpg" lands directly in "Skies".
    explicit SkiesFolder(const QStringList &entries)
    {
        EXPECT_TRUE(m_dir.isValid());
        const QDir skies(m_dir.filePath(QStringLiteral("Skies")));
        for (const QString &entry : entries) {
            const QString path = skies.filePath(entry);
            if (entry.endsWith(QLatin1Char('/'))) {
                EXPECT_TRUE(QDir().mkpath(path)) << qPrintable(path);
                continue;
            }
            EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            EXPECT_TRUE(writeBytes(path, QByteArrayLiteral("not decoded"))) << qPrintable(path);
        }
    }

    [[nodiscard]] QString resources() const { return m_dir.path(); }
    [[nodiscard]] QString path(const QString &entry) const
    {
        return QDir(m_dir.filePath(QStringLiteral("Skies"))).filePath(entry);
    }

private:
    // Deletes the tree along with the object, so a test keeps its SkiesFolder in scope while it
    // uses the paths.
    QTemporaryDir m_dir;
};

// Keeps the catalogue's order, so comparing the result with a list checks the sorting as well as
// the content.
QStringList categoryIds(const SkyCatalog &catalog)
{
    QStringList ids;
    for (const SkyCategory &category : catalog.categories())
        ids.append(category.id);
    return ids;
}

QStringList skyIds(const QList<Sky> &skies)
{
    QStringList ids;
    for (const Sky &sky : skies)
        ids.append(sky.id);
    return ids;
}

} // namespace

TEST(SkyCatalogTest, FoldersWithoutAcceptedImagesAreLeftOut)
{
    // Every entry but one fails for a reason of its own: Notes has no images, Hidden only dot
    // files, Empty nothing at all, WebOnly an extension that is not accepted, .Secret is itself
    // hidden, and loose.jpg belongs to no category. Only Clear is left.
    const SkiesFolder folder({
        QStringLiteral("Notes/readme.txt"),
        QStringLiteral("Notes/more.txt"),
        QStringLiteral("Hidden/.sky.jpg"),
        QStringLiteral("Hidden/.other.png"),
        QStringLiteral("Empty/"),
        QStringLiteral("WebOnly/sky.webp"),
        QStringLiteral(".Secret/sky.jpg"),
        QStringLiteral("Clear/sky.jpg"),
        QStringLiteral("loose.jpg"),
    });

    const SkyCatalog catalog(folder.resources());

    EXPECT_EQ(categoryIds(catalog), QStringList{QStringLiteral("Clear")});
}

TEST(SkyCatalogTest, ExtensionsAreComparedLowercased)
{
    // Six of the nine files are accepted, whatever the case of their extension. The webp and gif
    // files are not, and neither is the file named just "jpg", which has no extension. IMG.JPG
    // comes last because sorting ignores case and "img" follows "e".
    const SkiesFolder folder({
        QStringLiteral("Mixed/IMG.JPG"),
        QStringLiteral("Mixed/sky.webp"),
        QStringLiteral("Mixed/a.jpeg"),
        QStringLiteral("Mixed/b.Png"),
        QStringLiteral("Mixed/c.heic"),
        QStringLiteral("Mixed/d.TIF"),
        QStringLiteral("Mixed/e.tiff"),
        QStringLiteral("Mixed/f.gif"),
        QStringLiteral("Mixed/jpg"),
    });

    const SkyCatalog catalog(folder.resources());

    EXPECT_EQ(skyIds(catalog.allSkies()),
              (QStringList{QStringLiteral("mixed/a"), QStringLiteral("mixed/b"), QStringLiteral("mixed/c"),
                           QStringLiteral("mixed/d"), QStringLiteral("mixed/e"), QStringLiteral("mixed/img")}));
}

TEST(SkyCatalogTest, CategoriesAndSkiesFollowFileBrowserOrder)
{
    // Numbers are compared by value and letters without regard to case. Plain character order
    // would put "10 Fog" before "2 Storms", and "Sky2" before "sky1" because capitals come first.
    const SkiesFolder folder({
        QStringLiteral("10 Fog/sky.jpg"),
        QStringLiteral("2 Storms/sky.jpg"),
        QStringLiteral("1 Sunset/sky10.jpg"),
        QStringLiteral("1 Sunset/Sky2.jpg"),
        QStringLiteral("1 Sunset/sky1.jpg"),
        QStringLiteral("1 Sunset/Blue.jpg"),
    });

    const SkyCatalog catalog(folder.resources());

    EXPECT_EQ(categoryIds(catalog),
              (QStringList{QStringLiteral("1 Sunset"), QStringLiteral("2 Storms"), QStringLiteral("10 Fog")}));
    // Guards first(), which must not be called on an empty list.
    ASSERT_FALSE(catalog.categories().isEmpty());
    EXPECT_EQ(skyIds(catalog.categories().first().skies),
              (QStringList{QStringLiteral("1 sunset/blue"), QStringLiteral("1 sunset/sky1"),
                           QStringLiteral("1 sunset/sky2"), QStringLiteral("1 sunset/sky10")}));
    // All skies come category by category, each in its own order, and are not sorted again as a
    // whole.
    EXPECT_EQ(skyIds(catalog.allSkies()),
              (QStringList{QStringLiteral("1 sunset/blue"), QStringLiteral("1 sunset/sky1"),
                           QStringLiteral("1 sunset/sky2"), QStringLiteral("1 sunset/sky10"),
                           QStringLiteral("2 storms/sky"), QStringLiteral("10 fog/sky")}));
}

TEST(SkyCatalogTest, SkyTakesItsIdNameAndFileFromTheFile)
{
    const SkiesFolder folder({QStringLiteral("02_Sunsets/golden_hour.jpg"), QStringLiteral("02_Sunsets/golden_hour-2.png")});

    const SkyCatalog catalog(folder.resources());

    ASSERT_EQ(catalog.categories().size(), 1);
    const SkyCategory &category = catalog.categories().first();
    // The id is the folder name unchanged, while the name drops the leading "02_" and the symbol
    // follows from the word in it.
    EXPECT_EQ(category.id, QStringLiteral("02_Sunsets"));
    EXPECT_EQ(category.name, QStringLiteral("Sunsets"));
    EXPECT_EQ(category.symbol, QStringLiteral("sunset"));
    struct Expected {
        QString file;
        QString id;
        QString name;
    };
    // The id is folder and base name in lower case with their separators kept. The display name
    // turns '_' and '-' into spaces and capitalises each word, so "golden_hour-2" becomes "Golden
    // Hour 2".
    const Expected expected[] = {
        {QStringLiteral("golden_hour.jpg"), QStringLiteral("02_sunsets/golden_hour"), QStringLiteral("Golden Hour")},
        {QStringLiteral("golden_hour-2.png"), QStringLiteral("02_sunsets/golden_hour-2"), QStringLiteral("Golden Hour 2")},
    };
    ASSERT_EQ(category.skies.size(), std::size(expected));
    for (const Expected &e : expected) {
        SCOPED_TRACE(qPrintable(e.file));
        const QUrl file = QUrl::fromLocalFile(folder.path(QStringLiteral("02_Sunsets/") + e.file));
        // Finds the sky by its file instead of its position, so this test does not depend on how
        // the two names are sorted.
        const auto sky = std::find_if(category.skies.begin(), category.skies.end(),
                                      [&](const Sky &s) { return s.previewURL == file; });
        ASSERT_NE(sky, category.skies.end());
        EXPECT_EQ(sky->id, e.id);
        EXPECT_EQ(sky->name, e.name);
    }
}

// An id is therefore not unique: Dawn.jpg and dawn.png both become "morning/dawn". Code that must
// tell such skies apart has to use previewURL.
TEST(SkyCatalogTest, BaseNamesDifferingOnlyInCaseAndExtensionShareAnId)
{
    const SkiesFolder folder({QStringLiteral("Morning/Dawn.jpg"), QStringLiteral("Morning/dawn.png")});

    const SkyCatalog catalog(folder.resources());

    const QList<Sky> skies = catalog.allSkies();
    // Fatal on purpose, since the lines below index both entries.
    ASSERT_EQ(skies.size(), 2);
    EXPECT_EQ(skies[0].id, QStringLiteral("morning/dawn"));
    EXPECT_EQ(skies[1].id, QStringLiteral("morning/dawn"));
    EXPECT_NE(skies[0].previewURL, skies[1].previewURL);
    EXPECT_EQ(skies[0].name, QStringLiteral("Dawn"));
    EXPECT_EQ(skies[1].name, QStringLiteral("Dawn"));
}

TEST(SkyCatalogTest, CategoryNameAndSymbolComeFromTheFolderName)
{
    // One folder name with the display name and symbol it should produce.
    struct Case {
        QString folder;
        QString name;
        QString symbol;
    };
    // A leading run of digits, spaces, dots, '_' and '-' is dropped, so "7 . _-Storm__Front"
    // becomes "Storm Front" and "05-" leaves nothing. Words split where a capital follows a small
    // letter: "NightSky" gives two, "NYCSkyline" has no such place and stays one. Where several
    // words match, one symbol wins: sunset before storm and sci-fi, sci-fi before mountains,
    // cities before mountains. "SciFi" is split and gets "atom", but "Scifi" stays one word and
    // falls back to "cloud", as does any name here without a match.
    const Case cases[] = {
        {QStringLiteral("05-"), QString(), QStringLiteral("cloud")},
        {QStringLiteral("NightSky"), QStringLiteral("Night Sky"), QStringLiteral("moon.stars")},
        {QStringLiteral("NYCSkyline"), QStringLiteral("Nycskyline"), QStringLiteral("cloud")},
        {QStringLiteral("03_DramaticClouds"), QStringLiteral("Dramatic Clouds"), QStringLiteral("cloud.sun.bolt")},
        {QStringLiteral("sunset-and-storm"), QStringLiteral("Sunset And Storm"), QStringLiteral("sunset")},
        {QStringLiteral("01 Golden-Hour"), QStringLiteral("Golden Hour"), QStringLiteral("sun.horizon")},
        {QStringLiteral("7 . _-Storm__Front"), QStringLiteral("Storm Front"), QStringLiteral("cloud.bolt")},
        {QStringLiteral("Starry"), QStringLiteral("Starry"), QStringLiteral("moon.stars")},
        {QStringLiteral("BLUE hour"), QStringLiteral("Blue Hour"), QStringLiteral("sun.max")},
        {QStringLiteral("Light 2nd"), QStringLiteral("Light 2Nd"), QStringLiteral("cloud")},
        {QStringLiteral("Cities and Mountains"), QStringLiteral("Cities And Mountains"), QStringLiteral("building.2")},
        {QStringLiteral("Mountains"), QStringLiteral("Mountains"), QStringLiteral("mountain.2")},
        {QStringLiteral("Sci-Fi"), QStringLiteral("Sci Fi"), QStringLiteral("atom")},
        {QStringLiteral("08 SciFi"), QStringLiteral("Sci Fi"), QStringLiteral("atom")},
        {QStringLiteral("Sci-Fi Mountains"), QStringLiteral("Sci Fi Mountains"), QStringLiteral("atom")},
        {QStringLiteral("Sci-Fi Sunsets"), QStringLiteral("Sci Fi Sunsets"), QStringLiteral("sunset")},
        {QStringLiteral("Scifi"), QStringLiteral("Scifi"), QStringLiteral("cloud")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.folder));
        // A new tree for each case, so the catalogue holds this one category and nothing from the
        // case before.
        const SkiesFolder folder({c.folder + QStringLiteral("/sky.jpg")});

        const SkyCatalog catalog(folder.resources());

        ASSERT_EQ(catalog.categories().size(), 1);
        const SkyCategory &category = catalog.categories().first();
        EXPECT_EQ(category.id, c.folder);
        // For "05-" the expected name is a null QString, which Qt treats as equal to an empty one.
        EXPECT_EQ(category.name, c.name);
        EXPECT_EQ(category.symbol, c.symbol);
        ASSERT_EQ(category.skies.size(), 1);
        // The sky's id lowercases the folder part but keeps its number and separators:
        // "03_DramaticClouds" gives "03_dramaticclouds/sky".
        EXPECT_EQ(category.skies.first().id, c.folder.toLower() + QStringLiteral("/sky"));
    }
}

TEST(SkyCatalogTest, SkyNamesKeepTheirNumbers)
{
    // Unlike a folder, a file keeps its leading number in the name: "01_NightSky" becomes "01
    // Night Sky". Splitting into words works the same for both.
    const SkiesFolder folder({QStringLiteral("Clouds/01_NightSky.jpg"), QStringLiteral("Clouds/NYCSkyline.jpg")});

    const SkyCatalog catalog(folder.resources());

    const QList<Sky> skies = catalog.allSkies();
    ASSERT_EQ(skies.size(), 2);
    EXPECT_EQ(skies[0].name, QStringLiteral("01 Night Sky"));
    EXPECT_EQ(skies[1].name, QStringLiteral("Nycskyline"));
}

TEST(SkyCatalogTest, MissingFoldersGiveAnEmptyCatalogue)
{
    QTemporaryDir withoutSkies;
    ASSERT_TRUE(withoutSkies.isValid());
    // Three ways to have no skies: no resource path at all, a folder without "Skies" in it, and a
    // folder that does not exist. Each must give an empty catalogue rather than an error.
    const QString resources[] = {QString(), withoutSkies.path(), withoutSkies.filePath(QStringLiteral("missing"))};
    for (const QString &resource : resources) {
        SCOPED_TRACE(qPrintable(resource));
        const SkyCatalog catalog(resource);
        EXPECT_TRUE(catalog.categories().isEmpty());
        EXPECT_TRUE(catalog.allSkies().isEmpty());
    }
}
