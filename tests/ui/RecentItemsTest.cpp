/*
 * Checks how recent photos and saved renders become captioned lists for display. The long test
 * fills the recent documents and the shared render library past their limits, then calls reload()
 * once and reads both lists from the same object. Renders can be read straight after reload(),
 * while photos need the event loop to run first.
 */
#include "ui/RecentItems.h"

#include "Fixtures.h"

#include "core/Render.h"
#include "library/RecentDocuments.h"
#include "library/RenderLibrary.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(RecentItems, CaptionsNameTheFileOrTheRender)
{
    // Only the last suffix is dropped, so the inner ".final" stays in the caption.
    EXPECT_EQ(RecentItems::photoCaption(QUrl::fromLocalFile(QStringLiteral("/photos/IMG_0042.final.HEIC"))),
              QStringLiteral("IMG_0042.final"));
    RenderRecord record;
    record.label = QStringLiteral("Alpine");
    record.resolution = QStringLiteral("2K");
    EXPECT_EQ(RecentItems::renderCaption(record), QStringLiteral("Alpine · 2K"));
}

TEST(RecentItems, ListsAtMostEightPhotosAndTwelveRendersNewestFirst)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QImage image = makePhotoLikeImage(64, 48);
    for (int i = 0; i < 10; ++i) {
        const QString path = folder.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        ASSERT_TRUE(writeImageFile(image, path));
        ASSERT_TRUE(RecentDocuments::noteOpened(QUrl::fromLocalFile(path)));
    }
    RenderLibrary &library = RenderLibrary::shared();
    // Thirteen renders are one more than the limit: Sky 12 comes first and Sky 0 falls off the
    // end.
    for (int i = 0; i < 13; ++i) {
        Render render;
        render.label = QStringLiteral("Sky %1").arg(i);
        render.detail = QStringLiteral("2K");
        render.image = image;
        render.thumbnail = image;
        library.record(render, library.save(render, QStringLiteral("photo")), std::nullopt);
    }

    RecentItems recent;
    // The spy must exist before reload() so that the photo signal is not missed.
    QSignalSpy photos(&recent, &RecentItems::photosChanged);
    recent.reload();
    // Renders come at once, photos from a worker.
    ASSERT_EQ(recent.renders().size(), RecentItems::kRenderLimit);
    EXPECT_EQ(recent.renders().first().toMap().value(QStringLiteral("caption")).toString(),
              QStringLiteral("Sky 12 · 2K"));
    EXPECT_EQ(recent.renderRecord(0).label, QStringLiteral("Sky 12"));
    // Valid rows are 0 to 11. Row 12 is one past the end and gives an empty record instead of
    // failing.
    EXPECT_TRUE(recent.renderRecord(12).label.isEmpty());
    ASSERT_TRUE(photos.wait());
    ASSERT_EQ(recent.photos().size(), RecentItems::kPhotoLimit);
    EXPECT_EQ(recent.photos().first().toMap().value(QStringLiteral("caption")).toString(), QStringLiteral("photo-9"));
}
