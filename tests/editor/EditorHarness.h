#pragma once

// An editor wired to parts the test controls: a segmentation model that waits until the
// test lets it answer, and a one-thread worker pool the test can hold up.

#include "editor/EditorModel.h"

#include "Fixtures.h"

#include <QColor>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// Sky (class 187) in the top rows down to skyRows of 16, something else below.
inline LabelMap labelMapWithSkyRows(int skyRows, int width = 16, int height = 16)
{
    LabelMap labels = LabelMap::int32Plane(height, width);
    qint32 *values = labels.int32Values();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            values[y * width + x] = y < skyRows ? kSkyClass : 3;
    }
    return labels;
}

// Answers each run with a fixed label map, or a failure, once the test releases it.
class ScriptedSegmentation : public SegmentationModel
{
public:
    [[nodiscard]] QSize inputSize() const override { return {16, 16}; }

    LabelMap run(const QImage &) override
    {
        ++started;
        answers.acquire();
        if (failNext.exchange(false))
            throw SegmentationException(QStringLiteral("The model ran out of memory."));
        return labelMapWithSkyRows(8);
    }

    // Lets n waiting or future runs answer.
    void release(int n = 1) { answers.release(n); }

    std::atomic<int> started{0};
    std::atomic<bool> failNext{false};
    QSemaphore answers;
};

// Holds the editor's only worker until released, so that what is queued meanwhile runs
// in a known order afterwards.
class WorkerGate
{
public:
    explicit WorkerGate(QThreadPool &pool) : m_pool(pool) {}
    ~WorkerGate() { open(); }

    // Returns once the worker is held: whatever is queued afterwards waits.
    void close()
    {
        m_closed = true;
        m_pool.start([this] {
            m_holding.release();
            m_gate.acquire();
        });
        m_holding.acquire();
    }
    void open()
    {
        if (m_closed.exchange(false))
            m_gate.release();
    }

private:
    QThreadPool &m_pool;
    QSemaphore m_gate;
    QSemaphore m_holding;
    std::atomic<bool> m_closed{false};
};

[[nodiscard]] inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

class EditorHarness : public testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(files.isValid());
        pool.setMaxThreadCount(1);
    }

    void TearDown() override
    {
        // Everything the test held up is let go before the editor waits for its work.
        gate.open();
        segmentation->release(1000);
        editor.reset();
    }

    EditorModel &makeEditor(Mode mode = Mode::skyReplace)
    {
        QSettings().setValue(QStringLiteral("mode"), rawValue(mode));
        EditorDependencies dependencies;
        dependencies.makeSegmenter = [model = segmentation](const QString &) {
            return std::make_unique<SkySegmenter>(model);
        };
        dependencies.workPool = &pool;
        editor = std::make_unique<EditorModel>(files.filePath(QStringLiteral("resources")), dependencies);
        return *editor;
    }

    // A generated photograph written as a real file.
    QUrl writePhoto(const QString &name, int width, int height, int orientation = 0, quint32 seed = 1)
    {
        const QString path = files.filePath(name);
        EXPECT_TRUE(writeImageFile(makePhotoLikeImage(width, height, seed), path, {.orientation = orientation}));
        return QUrl::fromLocalFile(path);
    }

    // A sky image file of one colour, or two side by side, with its catalogue entry.
    Sky writeSky(const QString &id, const QColor &left, const QColor &right = QColor())
    {
        QImage image(320, 160, QImage::Format_RGBX8888);
        image.fill(left);
        if (right.isValid()) {
            for (int y = 0; y < image.height(); ++y) {
                for (int x = image.width() / 2; x < image.width(); ++x)
                    image.setPixelColor(x, y, right);
            }
        }
        const QString path = files.filePath(QString(id).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".png"));
        EXPECT_TRUE(writeImageFile(image, path));
        return Sky{id, id, QUrl::fromLocalFile(path)};
    }

    // Opens a photo in the sky mode and lets its segmentation finish with every follow-up.
    void openSegmented(const QUrl &photo)
    {
        editor->open(photo);
        segmentation->release();
        ASSERT_TRUE(waitFor([&] { return editor->hasMask() && !editor->segmenting(); }));
        ASSERT_EQ(editor->status(), EditorModel::Status::ready);
    }

    // Waits until the worker has run everything queued and its results have been applied.
    void settle()
    {
        ASSERT_TRUE(waitFor([&] { return pool.activeThreadCount() == 0; }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    QTemporaryDir files;
    QThreadPool pool;
    WorkerGate gate{pool};
    std::shared_ptr<ScriptedSegmentation> segmentation = std::make_shared<ScriptedSegmentation>();
    std::unique_ptr<EditorModel> editor;
};
