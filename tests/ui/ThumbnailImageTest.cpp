#include "ui/ThumbnailImage.h"

#include "Fixtures.h"

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ThumbnailFiles {
    QTemporaryDir folder;
    QUrl landscape;
    QUrl portrait;
    QUrl notAnImage;

    ThumbnailFiles()
    {
        const QString landscapePath = folder.filePath(QStringLiteral("landscape.jpg"));
        const QString portraitPath = folder.filePath(QStringLiteral("portrait.png"));
        const QString textPath = folder.filePath(QStringLiteral("notes.jpg"));
        EXPECT_TRUE(writeImageFile(makePhotoLikeImage(900, 600), landscapePath));
        EXPECT_TRUE(writeImageFile(makePhotoLikeImage(300, 600, 2), portraitPath));
        EXPECT_TRUE(writeBytes(textPath, "not an image"));
        landscape = QUrl::fromLocalFile(landscapePath);
        portrait = QUrl::fromLocalFile(portraitPath);
        notAnImage = QUrl::fromLocalFile(textPath);
    }
};

} // namespace

TEST(ThumbnailImage, ShowsTheFilesThumbnailOnceItArrives)
{
    ThumbnailFiles files;
    ThumbnailImage view;
    QSignalSpy shown(&view, &ImageView::imageChanged);
    view.setUrl(files.landscape);
    EXPECT_FALSE(view.hasImage()); // never decoded on the calling thread
    ASSERT_TRUE(shown.wait());
    EXPECT_EQ(view.image().size(), QSize(400, 267));
    EXPECT_EQ(view.fillMode(), ImageView::Fill);
}

TEST(ThumbnailImage, AnUnreadableFileLeavesOnlyThePlaceholder)
{
    ThumbnailFiles files;
    ThumbnailImage view;
    view.setUrl(files.landscape);
    QSignalSpy shown(&view, &ImageView::imageChanged);
    ASSERT_TRUE(shown.wait());
    view.setUrl(files.notAnImage);
    // The old thumbnail goes at once; nothing replaces it.
    EXPECT_FALSE(view.hasImage());
    view.setUrl(files.portrait); // queued behind the unreadable file on the cache's worker
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view.hasImage(); }));
    EXPECT_EQ(view.image().size(), QSize(200, 400));
}

TEST(ThumbnailImage, AnAnswerForAnEarlierUrlIsNotShown)
{
    ThumbnailFiles files;
    ThumbnailImage view;
    view.setUrl(files.landscape);
    view.setUrl(files.portrait);
    // The cache answers in request order, so the landscape's answer came (and was
    // turned away) before the portrait's.
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view.hasImage(); }));
    EXPECT_EQ(view.image().size(), QSize(200, 400));
}
