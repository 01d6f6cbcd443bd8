/*
 * Tests the list models behind the sky picker with a real catalogue read from a temporary folder
 * of tiny pictures. Each test attaches Qt's model tester before changing the model, so wrong row
 * signals abort the run as well as wrong contents.
 */
#include "ui/SkyCatalogModels.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A resource folder with two categories: Sunsets (Amber, Violet) and Storms (Thunder).
struct SkyFolder {
    QTemporaryDir folder;
    SkyCatalog catalog;

    // The pictures must exist before the catalogue is built from the folder. EXPECT is used
    // because gtest's ASSERT macros cannot return from a constructor.
    SkyFolder()
    {
        for (const char *file : {"Skies/01_Sunsets/Amber.png", "Skies/01_Sunsets/Violet.png",
                                 "Skies/02_Storms/Thunder.png"}) {
            const QString path = folder.filePath(QString::fromLatin1(file));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QImage sky(8, 4, QImage::Format_RGBX8888);
            sky.fill(Qt::blue);
            EXPECT_TRUE(sky.save(path));
        }
        catalog = SkyCatalog(folder.path());
    }
};

// Reads the rows through the model interface, as a view would.
QStringList skyIDs(const SkyList &list)
{
    QStringList ids;
    for (int row = 0; row < list.rowCount(); ++row)
        ids.append(list.data(list.index(row), SkyList::SkyIDRole).toString());
    return ids;
}

} // namespace

TEST(SkyCategoryList, ListsTheCategoriesInCatalogueOrder)
{
    SkyFolder skies;
    SkyCategoryList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(list.firstCategoryID().isEmpty());
    list.setCatalog(skies.catalog);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.firstCategoryID(), QStringLiteral("01_Sunsets"));
    // The ID is the folder name with its number, while the display name drops the number:
    // 02_Storms is shown as Storms.
    EXPECT_EQ(list.data(list.index(1), SkyCategoryList::CategoryIDRole).toString(), QStringLiteral("02_Storms"));
    EXPECT_EQ(list.data(list.index(1), SkyCategoryList::NameRole).toString(), QStringLiteral("Storms"));
    EXPECT_EQ(list.data(list.index(1), SkyCategoryList::SymbolRole).toString(), QStringLiteral("cloud.bolt"));
}

TEST(SkyList, ShowsTheChosenCategoryOrEverySky)
{
    SkyFolder skies;
    SkyList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setCatalog(skies.catalog);
    // Sky IDs are lower case and lose the file suffix: 01_Sunsets/Amber.png becomes
    // 01_sunsets/amber.
    const QStringList all = {QStringLiteral("01_sunsets/amber"), QStringLiteral("01_sunsets/violet"),
                             QStringLiteral("02_storms/thunder")};
    struct Case {
        const char *categoryID;
        QStringList expected;
    };
    // One list runs through the cases in order, so each starts from the previous choice: 99_Gone
    // must widen the list from one row back to three.
    const Case cases[] = {
        {"", all},                                     // none chosen
        {"02_Storms", {QStringLiteral("02_storms/thunder")}},
        {"99_Gone", all},                              // no category has the id
        {"01_Sunsets", all.mid(0, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.categoryID);
        list.setCategoryID(QString::fromLatin1(c.categoryID));
        EXPECT_EQ(skyIDs(list), c.expected);
        EXPECT_EQ(list.get(0).value(QStringLiteral("skyID")).toString(), c.expected.first());
    }
    // Only three skies exist, so row 7 is past the end and gives an empty map.
    EXPECT_TRUE(list.get(7).isEmpty());
}

TEST(SkyList, AnEmptyCatalogueListsNothing)
{
    SkyList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // An unknown category falls back to every sky, which is still none without a catalogue.
    list.setCategoryID(QStringLiteral("01_Sunsets"));
    EXPECT_EQ(list.rowCount(), 0);
}
