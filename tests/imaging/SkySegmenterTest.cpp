/*
 * Checks how a model's label map becomes a sky mask and how a photo reaches the model. The mask
 * tests build small LabelMap values by hand, pass them to skyMaskFromLabelMap and compare pixels
 * and coverage; 187 is the default sky class there. Unusable maps and null photos go through
 * thrownError, which turns the exception into a comparable value. The segmenter tests put
 * RecordingModel in place of a real network, so that the image handed over and the number of
 * overlapping runs can be inspected afterwards.
 */
#include "imaging/ModelDescription.h"
#include "imaging/OnnxSegmentationModel.h"
#include "imaging/SkySegmenter.h"

#include <QFutureWatcher>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A label map of int32 labels laid out row-major, [H, W].
LabelMap intLabels(int height, int width, const std::function<qint32(int row, int column)> &label)
{
    LabelMap labels = LabelMap::int32Plane(height, width);
    qint32 *data = labels.int32Values();
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            data[i * width + j] = label(i, j);
    return labels;
}

LabelMap floatLabels(const std::vector<float> &values)
{
    // The values form one row, so value i becomes pixel i of row 0 in the mask. Strides count
    // elements, not bytes.
    LabelMap labels;
    labels.shape = {1, qint64(values.size())};
    labels.strides = {qint64(values.size()), 1};
    labels.elementType = LabelMap::ElementType::float32;
    labels.bytes = QByteArray(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * sizeof(float)));
    return labels;
}

int skyPixels(const QImage &mask)
{
    int count = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            count += mask.constScanLine(y)[x] == 255 ? 1 : 0;
    return count;
}

SegmentationError thrownError(const std::function<void()> &call)
{
    try {
        call();
    } catch (const SegmentationException &error) {
        EXPECT_TRUE(error.error().has_value()) << error.description().toStdString();
        return error.error().value_or(SegmentationError::noResult);
    }
    // The value returned below is also a real error code, so this failure is what keeps a call
    // that throws nothing from satisfying a test that expects noResult.
    ADD_FAILURE() << "nothing thrown";
    return SegmentationError::noResult;
}

} // namespace

TEST(SegmentationErrorTest, CarriesItsUserFacingText)
{
    const struct {
        SegmentationError error;
        const char *text;
    } cases[] = {
        {SegmentationError::modelUnavailable, "Segmentation model failed to load."},
        {SegmentationError::noResult, "Segmentation returned no result."},
        {SegmentationError::badOutput, "Unexpected segmentation output shape."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(description(c.error), QLatin1String(c.text));
        const SegmentationException thrown(c.error);
        EXPECT_EQ(thrown.description(), QLatin1String(c.text));
        EXPECT_STREQ(thrown.what(), c.text);
        EXPECT_EQ(thrown.error(), c.error);
    }
    // Free text has no matching enum value, so error() is empty and callers must test it before
    // reading.
    const SegmentationException runtime(QStringLiteral("Can't read ONNX file: x.onnx"));
    EXPECT_FALSE(runtime.error().has_value());
    EXPECT_EQ(runtime.description(), QStringLiteral("Can't read ONNX file: x.onnx"));
}

TEST(LabelMapMaskTest, NoSkyClassGivesAnEmptyMaskAndNoCoverage)
{
    // The modulus keeps labels within 0 to 185, so 187 can't occur; the image must still have its
    // full size.
    const SkyMask mask = skyMaskFromLabelMap(intLabels(20, 30, [](int i, int j) { return (i * 31 + j) % 186; }));
    EXPECT_EQ(mask.image.size(), QSize(30, 20));
    EXPECT_EQ(mask.image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(skyPixels(mask.image), 0);
    EXPECT_EQ(mask.coverage, 0.0);
}

TEST(LabelMapMaskTest, MarksSkyPixelsAt255AndEverythingElseAt0)
{
    const SkyMask mask = skyMaskFromLabelMap(intLabels(6, 9, [](int i, int j) { return (i + j) % 3 == 0 ? 187 : 186; }));
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 9; ++j) {
            SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
            EXPECT_EQ(mask.image.constScanLine(i)[j], (i + j) % 3 == 0 ? 255 : 0);
        }
    }
}

TEST(LabelMapMaskTest, CoverageReachesDownToTheLowestRowWithEnoughSky)
{
    // Coverage is (lowest qualifying row + 1) / height. With 25 sky rows the lowest is row 24,
    // giving 25 / 100 = 0.25; adding row 99 gives 100 / 100 = 1.0 although rows 25 to 98 hold no
    // sky.
    const struct {
        const char *name;
        int skyRows;   // the top rows that are all sky
        bool skyBottomRow;
        double coverage;
    } cases[] = {
        {"top quarter", 25, false, 0.25},
        {"top quarter and the bottom row", 25, true, 1.0},
        {"only the bottom row", 0, true, 1.0},
        {"one row", 1, false, 0.01},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SkyMask mask = skyMaskFromLabelMap(intLabels(100, 100, [&](int i, int) {
            return i < c.skyRows || (c.skyBottomRow && i == 99) ? 187 : 3;
        }));
        EXPECT_DOUBLE_EQ(mask.coverage, c.coverage);
    }
}

TEST(LabelMapMaskTest, RowThresholdIsThreePercentOfTheWidthButAtLeastFour)
{
    // 3% of the width is cut to a whole number, then raised to 4 if smaller: 200 gives 6, 166
    // gives 4.98 and so 4, 10 gives 0.3 and so 4.
    const struct {
        int width;
        int threshold;
    } cases[] = {{100, 4}, {200, 6}, {166, 4}, {10, 4}, {1000, 30}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width);
        // Row 49 of 100 holds exactly `count` sky pixels; nothing else is sky.
        const auto coverageWith = [&](int count) {
            return skyMaskFromLabelMap(intLabels(100, c.width, [&](int i, int j) { return i == 49 && j < count ? 187 : 0; }))
                .coverage;
        };
        EXPECT_DOUBLE_EQ(coverageWith(c.threshold), 0.5);
        EXPECT_DOUBLE_EQ(coverageWith(c.threshold - 1), 0.0);
    }
}

TEST(LabelMapMaskTest, RowBelowTheThresholdStillShowsItsSky)
{
    // Rows 0-9 are sky; row 80 holds three sky pixels, too few to count for coverage.
    const SkyMask mask = skyMaskFromLabelMap(intLabels(100, 100, [](int i, int j) {
        return i < 10 || (i == 80 && j >= 50 && j < 53) ? 187 : 0;
    }));
    // Row 9 is the lowest that counts, hence 10 / 100. The threshold doesn't filter the mask
    // itself: 10 rows of 100 plus the 3 pixels of row 80 make 1003.
    EXPECT_DOUBLE_EQ(mask.coverage, 0.1);
    EXPECT_EQ(mask.image.constScanLine(80)[50], 255);
    EXPECT_EQ(mask.image.constScanLine(80)[52], 255);
    EXPECT_EQ(mask.image.constScanLine(80)[53], 0);
    EXPECT_EQ(skyPixels(mask.image), 1003);
}

TEST(LabelMapMaskTest, FloatLabelsRoundHalfAwayFromZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Sky runs from 186.5 up to but not including 187.5, which becomes 188. NaN, the infinities
    // and values outside int32 must come out as not sky; casting such a float straight to an
    // integer is undefined in C++. 2147483647.0f is one of them, as the nearest float is
    // 2147483648, one past the int32 maximum.
    const struct {
        float label;
        bool sky;
    } cases[] = {
        {187.0f, true},   {186.5f, true},  {186.49f, false}, {187.49f, true}, {187.5f, false},
        {-187.0f, false}, {std::nanf(""), false}, {inf, false}, {-inf, false},  {3.0e9f, false},
        {-3.0e9f, false}, {2147483647.0f, false},
    };
    std::vector<float> values;
    for (const auto &c : cases)
        values.push_back(c.label);
    const SkyMask mask = skyMaskFromLabelMap(floatLabels(values));
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "label " << values[i]);
        EXPECT_EQ(mask.image.constScanLine(0)[i], cases[i].sky ? 255 : 0);
    }
}

TEST(LabelMapMaskTest, FloatLabelsRoundHalfAwayFromZeroForAnySkyClass)
{
    // Which half belongs to a class depends on its sign. Class 0 takes neither -0.5 nor 0.5, as
    // they become -1 and 1; class 1 takes 0.5 but not 1.5; class -3 takes -2.5 but not -3.5, which
    // becomes -4.
    const struct {
        int skyClass;
        float label;
        bool sky;
    } cases[] = {
        {0, -0.5f, false}, {0, -0.49f, true}, {0, 0.49f, true},  {0, 0.5f, false},
        {1, 0.5f, true},   {1, 1.49f, true},  {1, 1.5f, false},  {1, 0.49f, false},
        {-3, -3.5f, false}, {-3, -3.49f, true}, {-3, -2.5f, true}, {-3, -2.49f, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.skyClass << " label " << c.label);
        const SkyMask mask = skyMaskFromLabelMap(floatLabels({c.label}), c.skyClass);
        EXPECT_EQ(mask.image.constScanLine(0)[0], c.sky ? 255 : 0);
    }
}

TEST(LabelMapMaskTest, ReadsElementsThroughTheirStrides)
{
    // A [1, 1, 4, 5] array stored column-major with padding: element (i, j) sits at
    // j * 7 + i * 1 + ... Reading by position would see the decoys (187 everywhere else).
    const int height = 4, width = 5, columnStride = 7, rowStride = 1;
    // Filled with 187 first, so the padding of each column, slots 4 to 6 of 7, reads as sky if
    // touched.
    std::vector<qint32> storage(size_t(columnStride * width), 187);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            storage[size_t(j * columnStride + i * rowStride)] = (i == 0 || j == 4) ? 187 : 0;
    LabelMap labels;
    labels.shape = {1, 1, height, width};
    // Both leading strides are 35, the size of the storage, so an index other than 0 there would
    // land outside the data. The furthest element used is (3, 4), at 4 * 7 + 3 = 31.
    labels.strides = {qint64(storage.size()), qint64(storage.size()), rowStride, columnStride};
    labels.elementType = LabelMap::ElementType::int32;
    labels.bytes = QByteArray(reinterpret_cast<const char *>(storage.data()), qsizetype(storage.size() * 4));

    const SkyMask mask = skyMaskFromLabelMap(labels);
    ASSERT_EQ(mask.image.size(), QSize(width, height));
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
            EXPECT_EQ(mask.image.constScanLine(i)[j], (i == 0 || j == 4) ? 255 : 0);
        }
    }
    EXPECT_DOUBLE_EQ(mask.coverage, 0.25); // only row 0 has 4 or more sky pixels
}

TEST(LabelMapMaskTest, TakesLeadingDimensionsAtIndexZero)
{
    // [2, H, W]: the second plane (all sky) is never looked at.
    LabelMap labels = intLabels(3, 4, [](int, int) { return 0; });
    labels.shape = {2, 3, 4};
    // A stride of 12 = 3 * 4 elements puts the second plane right after the first, where the
    // append below places it.
    labels.strides = {12, 4, 1};
    labels.bytes.append(intLabels(3, 4, [](int, int) { return 187; }).bytes);
    EXPECT_EQ(skyPixels(skyMaskFromLabelMap(labels).image), 0);
}

TEST(LabelMapMaskTest, RejectsOutputsItCannotRead)
{
    const auto withType = [](LabelMap::ElementType type) {
        LabelMap labels = intLabels(4, 4, [](int, int) { return 187; });
        labels.elementType = type;
        return labels;
    };
    LabelMap oneDimensional = floatLabels({187.0f, 187.0f});
    oneDimensional.shape = {2};
    oneDimensional.strides = {1};
    LabelMap stridesMismatch = intLabels(4, 4, [](int, int) { return 187; });
    stridesMismatch.strides = {4};
    LabelMap beyondItsBytes = intLabels(4, 4, [](int, int) { return 187; });
    // Row stride 8 puts the last element at 3 * 8 + 3 = 27, while the bytes hold 16; the shape
    // alone doesn't reveal the overrun.
    beyondItsBytes.strides = {8, 1};
    LabelMap empty = intLabels(4, 4, [](int, int) { return 187; });
    empty.shape = {0, 4};

    const struct {
        const char *name;
        LabelMap labels;
    } cases[] = {
        {"16-bit float", withType(LabelMap::ElementType::float16)},
        {"other element type", withType(LabelMap::ElementType::other)},
        {"one dimension", oneDimensional},
        {"no dimensions", LabelMap{}},
        {"strides not matching the shape", stridesMismatch},
        {"strides reaching beyond the data", beyondItsBytes},
        {"no rows", empty},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownError([&] { (void)skyMaskFromLabelMap(c.labels); }), SegmentationError::badOutput);
    }
}

namespace {

// A model that reports what it was given and answers with a fixed class map.
class RecordingModel : public SegmentationModel
{
public:
    QSize inputSize() const override { return {8, 4}; }
    LabelMap run(const QImage &input) override
    {
        // The pre-increment returns the new count in one atomic step, so inside includes this run;
        // 1 means no other run was in progress then.
        const int inside = ++running;
        mostAtOnce = std::max(mostAtOnce.load(), inside);
        seen = input;
        // Two sky rows of four make the coverage 2 / 4 = 0.5 that the tests below expect; 8 pixels
        // a row clear the minimum of 4.
        LabelMap labels = intLabels(4, 8, [](int i, int) { return i < 2 ? 187 : 0; });
        --running;
        return labels;
    }
    QImage seen;
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
};

} // namespace

TEST(SkySegmenterTest, StretchesThePhotoToTheModelInputAndKeepsTheModelSize)
{
    auto model = std::make_shared<RecordingModel>();
    SkySegmenter segmenter(model);
    // The photo is 3:1 and the model input 2:1, so the expected 8 by 4 shows stretching that
    // ignores proportions. A plain fill keeps its colour through scaling, so one pixel is enough
    // to catch channels swapped in the format conversion.
    QImage photo(300, 100, QImage::Format_ARGB32);
    photo.fill(QColor(10, 20, 200));
    const SkyMask mask = segmenter.segment(photo);

    EXPECT_EQ(model->seen.size(), QSize(8, 4));
    EXPECT_EQ(model->seen.format(), QImage::Format_RGBX8888);
    EXPECT_EQ(model->seen.pixelColor(3, 2), QColor(10, 20, 200));
    EXPECT_EQ(mask.image.size(), QSize(8, 4));
    EXPECT_DOUBLE_EQ(mask.coverage, 0.5);
}

TEST(SkySegmenterTest, NullPhotoGivesNoResult)
{
    SkySegmenter segmenter(std::make_shared<RecordingModel>());
    EXPECT_EQ(thrownError([&] { (void)segmenter.segment(QImage()); }), SegmentationError::noResult);
}

TEST(SkySegmenterTest, SegmentsOnWorkerThreadsOneAtATime)
{
    auto model = std::make_shared<RecordingModel>();
    SkySegmenter segmenter(model);
    QImage photo(64, 48, QImage::Format_RGBX8888);
    photo.fill(Qt::blue);
    // The tasks share one segmenter by reference, so keeping their model runs apart is up to the
    // segmenter, not to this test.
    QList<QFuture<SkyMask>> runs;
    for (int i = 0; i < 4; ++i)
        runs.append(QtConcurrent::run([&segmenter, photo] { return segmenter.segment(photo); }));
    for (QFuture<SkyMask> &run : runs) {
        QFutureWatcher<SkyMask> watcher;
        // The spy is attached before setFuture, so the finished signal can't slip by. isFinished()
        // covers a run that has already ended; otherwise wait() spins the event loop, which the
        // watcher needs to deliver its signal.
        QSignalSpy finished(&watcher, &QFutureWatcher<SkyMask>::finished);
        watcher.setFuture(run);
        ASSERT_TRUE(watcher.isFinished() || finished.wait(10000));
        EXPECT_DOUBLE_EQ(run.result().coverage, 0.5);
    }
    EXPECT_EQ(model->mostAtOnce.load(), 1);
}
