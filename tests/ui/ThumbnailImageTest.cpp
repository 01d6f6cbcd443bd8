#include "ui/ThumbnailImage.h"

#include "Fixtures.h"

#include <QQuickWindow>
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

// A shown window for the thumbnails: they are asked for once it has drawn a frame.
struct ShownWindow {
    QQuickWindow window;

    ShownWindow()
    {
        window.resize(200, 200);
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        window.show();
        EXPECT_TRUE(frames.wait());
    }

    ThumbnailImage *add()
    {
        auto *view = new ThumbnailImage(window.contentItem());
        view->setSize(QSizeF(150, 100));
        return view;
    }
};

} // namespace

TEST(ThumbnailImage, ShowsTheFilesThumbnailOnceItArrives)
{
    ThumbnailFiles files;
    ShownWindow shownWindow;
    ThumbnailImage &view = *shownWindow.add();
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
    ShownWindow shownWindow;
    ThumbnailImage &view = *shownWindow.add();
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
    ShownWindow shownWindow;
    ThumbnailImage &view = *shownWindow.add();
    view.setUrl(files.landscape);
    view.setUrl(files.portrait);
    // The cache answers in request order, so the landscape's answer came (and was
    // turned away) before the portrait's.
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view.hasImage(); }));
    EXPECT_EQ(view.image().size(), QSize(200, 400));
}

TEST(ThumbnailImage, WaitsForItsWindowToShowAFrame)
{
    ThumbnailFiles files;
    QQuickWindow window;
    window.resize(200, 200);
    auto *view = new ThumbnailImage(window.contentItem());
    view->setUrl(files.portrait);
    // Not shown yet: nothing is asked of the cache, so nothing can arrive.
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    window.show();
    ASSERT_TRUE(frames.wait());
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->hasImage(); }));
    EXPECT_EQ(view->image().size(), QSize(200, 400));

    // Back to the same file after another: asked for again and shown.
    view->setUrl(QUrl());
    EXPECT_FALSE(view->hasImage());
    view->setUrl(files.portrait);
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->hasImage(); }));
}
