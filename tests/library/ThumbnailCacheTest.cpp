#include "library/ThumbnailCache.h"

#include "Fixtures.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

class ThumbnailCacheTest : public testing::Test
{
protected:
    // Waits on the event loop for the thumbnail, checking it arrives on this thread.
    QImage thumbnail(const QUrl &url)
    {
        std::optional<QImage> result;
        QObject context;
        m_cache.thumbnail(url).then(&context, [&](const QImage &image) {
            EXPECT_EQ(QThread::currentThread(), context.thread());
            result = image;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }));
        return result.value_or(QImage());
    }

    QString write(const QString &name, QSize size, int orientation = 0)
    {
        QImage image(size, QImage::Format_RGBX8888);
        image.fill(QColor(30, 90, 200));
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(writeImageFile(image, path, {.quality = 80, .orientation = orientation}));
        return path;
    }

    QTemporaryDir m_dir;
    ThumbnailCache m_cache;
};

} // namespace

TEST_F(ThumbnailCacheTest, ThumbnailsAreAtMost400PixelsAndUpright)
{
    struct Case {
        const char *name;
        QSize size;
        int orientation;
        QSize expected;
    };
    const Case cases[] = {
        {"landscape.jpg", {6000, 4000}, 0, {400, 267}},
        {"portrait.jpg", {6000, 4000}, 6, {267, 400}},
        {"small.png", {120, 80}, 0, {120, 80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = thumbnail(QUrl::fromLocalFile(write(QString::fromUtf8(c.name), c.size, c.orientation)));
        EXPECT_EQ(image.size(), c.expected);
    }
}

TEST_F(ThumbnailCacheTest, NoURLOrNoImageGivesNothingAndFailuresAreNotKept)
{
    EXPECT_TRUE(thumbnail(QUrl()).isNull());
    EXPECT_TRUE(thumbnail(QUrl(QStringLiteral("https://example.com/a.jpg"))).isNull());

    const QString path = m_dir.filePath(QStringLiteral("later.jpg"));
    ASSERT_TRUE(writeBytes(path, "not an image yet"));
    EXPECT_TRUE(thumbnail(QUrl::fromLocalFile(path)).isNull());

    // Once the file is an image the next request decodes it.
    write(QStringLiteral("later.jpg"), {800, 600});
    EXPECT_EQ(thumbnail(QUrl::fromLocalFile(path)).size(), QSize(400, 300));
}

TEST_F(ThumbnailCacheTest, ManyRequestsForOneFileDecodeItOnce)
{
    const QUrl url = QUrl::fromLocalFile(write(QStringLiteral("tile.jpg"), {1600, 1200}));
    QObject context;
    QList<QImage> results;
    constexpr int kTiles = 12;
    for (int i = 0; i < kTiles; ++i)
        m_cache.thumbnail(url).then(&context, [&](const QImage &image) { results.append(image); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == kTiles; }));
    for (const QImage &image : results) {
        EXPECT_EQ(image.size(), QSize(400, 300));
        EXPECT_EQ(image.cacheKey(), results.first().cacheKey()); // the very same pixels
    }

    // A file replaced on disk keeps its first thumbnail for this run.
    write(QStringLiteral("tile.jpg"), {300, 300});
    EXPECT_EQ(thumbnail(url).cacheKey(), results.first().cacheKey());
}

TEST_F(ThumbnailCacheTest, RequestsAreServedInArrivalOrder)
{
    QList<int> order;
    QObject context;
    for (int i = 0; i < 4; ++i) {
        const QUrl url = QUrl::fromLocalFile(write(QStringLiteral("%1.jpg").arg(i), {900 - 100 * i, 600}));
        m_cache.thumbnail(url).then(&context, [&order, i](const QImage &) { order.append(i); });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (QList<int>{0, 1, 2, 3}));
}

// Quitting does not wait for a queue of thumbnails nobody will see: stopping returns
// once the request in hand is done, every queued request has come back empty without
// being decoded, and later requests come back empty at once.
TEST_F(ThumbnailCacheTest, StoppingDropsTheQueuedRequests)
{
    // Noisy pixels, so that each file takes a real decode.
    QImage noise(2400, 1600, QImage::Format_RGBX8888);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = quint32(x * 2654435761u ^ y * 40503u) | 0xFF000000u;
    }
    QList<QUrl> files;
    for (int i = 0; i < 24; ++i) {
        const QString path = m_dir.filePath(QStringLiteral("big-%1.jpg").arg(i));
        ASSERT_TRUE(writeImageFile(noise, path, {.quality = 95}));
        files.append(QUrl::fromLocalFile(path));
    }
    QList<QFuture<QImage>> requests;
    for (const QUrl &file : files)
        requests.append(m_cache.thumbnail(file));

    m_cache.stop();
    int decoded = 0;
    for (QFuture<QImage> &request : requests) {
        ASSERT_TRUE(request.isFinished());
        decoded += request.result().isNull() ? 0 : 1;
    }
    EXPECT_LT(decoded, requests.size()) << "every queued thumbnail was decoded before stopping";
    EXPECT_TRUE(requests.last().result().isNull());

    QFuture<QImage> later = m_cache.thumbnail(files.first());
    ASSERT_TRUE(later.isFinished());
    EXPECT_TRUE(later.result().isNull());
}
