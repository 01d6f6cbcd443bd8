// Sky segmentation: the learned model with its edge refinement and the built-in model
// on the editor's working copy, and turning a model's class map into the sky mask;
// each beside the plain pass it cannot beat.

#include "Fixtures.h"

#include "core/Resources.h"
#include "imaging/BuiltinSkyModel.h"
#include "imaging/DraftCompositor.h"
#include "imaging/SkySegmenter.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

// The built-in model stands in for the shipped one at 512 x 512.
const QSize kBuiltinInput(512, 512);

// A working copy as the editor makes it: the longer side 2048 pixels.
const QImage &workingCopy()
{
    static const QImage photo = makePhotoLikeImage(2048, 1536, 42);
    return photo;
}

LabelMap labelMap512(LabelMap::ElementType type)
{
    const int side = 512;
    LabelMap labels;
    labels.shape = {1, 1, side, side};
    labels.strides = {qint64(side) * side, qint64(side) * side, side, 1};
    labels.elementType = type;
    labels.bytes.resize(qsizetype(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Sky above a wavy skyline, other classes below it.
            const bool sky = y < side / 2 + int(40 * std::sin(x * 0.05));
            const int label = sky ? 187 : (x + y) % 150;
            char *at = labels.bytes.data() + (qsizetype(y) * side + x) * 4;
            if (type == LabelMap::ElementType::float32) {
                const float value = float(label);
                std::memcpy(at, &value, 4);
            } else {
                const qint32 value = label;
                std::memcpy(at, &value, 4);
            }
        }
    }
    return labels;
}

} // namespace

// The whole segmentation of a working copy: stretch to 512 x 512, detect, make the mask.
static void BM_BuiltinSkyModel(benchmark::State &state)
{
    SkySegmenter segmenter(std::make_shared<BuiltinSkyModel>(kBuiltinInput));
    for (auto _ : state) {
        SkyMask mask = segmenter.segment(workingCopy());
        benchmark::DoNotOptimize(mask);
    }
}
BENCHMARK(BM_BuiltinSkyModel)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the editor waits for in the sky mode: the shipped model on the working copy, and
// its mask refined along the photo's edges at the working copy's size.
static void BM_SkyModel(benchmark::State &state)
{
    std::unique_ptr<SkySegmenter> segmenter;
    try {
        segmenter = SkySegmenter::create(resourceDirectory());
    } catch (const SegmentationException &error) {
        state.SkipWithError(error.what());
        return;
    }
    if (!segmenter->loadError().isEmpty()) {
        state.SkipWithError("the shipped model did not load");
        return;
    }
    const DraftCompositor compositor;
    const LinearImage photo = LinearImage::fromImage(workingCopy());
    for (auto _ : state) {
        SkyMask mask = segmenter->segment(workingCopy());
        cv::Mat refined = compositor.preparedMask(mask.image, photo, true, 0);
        benchmark::DoNotOptimize(refined.data);
    }
}
BENCHMARK(BM_SkyModel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: only stretching the working copy to the model's input, which any model pays.
static void BM_StretchToModelInput(benchmark::State &state)
{
    for (auto _ : state) {
        QImage input = stretchedToModelInput(workingCopy(), kBuiltinInput);
        benchmark::DoNotOptimize(input);
    }
}
BENCHMARK(BM_StretchToModelInput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: one plain pass over the working copy's pixels (a sum per channel).
static void BM_PlainPassOverWorkingCopy(benchmark::State &state)
{
    const QImage &photo = workingCopy();
    const cv::Mat pixels(photo.height(), photo.width(), CV_8UC4, const_cast<uchar *>(photo.constBits()),
                         size_t(photo.bytesPerLine()));
    for (auto _ : state) {
        cv::Scalar sum = cv::sum(pixels);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainPassOverWorkingCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 512 x 512 class map, [1, 1, H, W], to the sky mask and its coverage.
static void BM_LabelMapToMask(benchmark::State &state)
{
    const LabelMap labels = labelMap512(state.range(0) == 0 ? LabelMap::ElementType::int32 : LabelMap::ElementType::float32);
    for (auto _ : state) {
        SkyMask mask = skyMaskFromLabelMap(labels);
        benchmark::DoNotOptimize(mask);
    }
}
BENCHMARK(BM_LabelMapToMask)->Arg(0)->Arg(1)->ArgNames({"float"})->Unit(benchmark::kMicrosecond)->UseRealTime();

// Baseline: a plain pass over the same 512 x 512 labels, counting the sky class.
static void BM_LabelMapPlainPass(benchmark::State &state)
{
    const LabelMap labels = labelMap512(LabelMap::ElementType::int32);
    const auto *data = reinterpret_cast<const qint32 *>(labels.bytes.constData());
    const qsizetype count = labels.bytes.size() / 4;
    for (auto _ : state) {
        qsizetype sky = 0;
        for (qsizetype i = 0; i < count; ++i)
            sky += data[i] == 187 ? 1 : 0;
        benchmark::DoNotOptimize(sky);
    }
}
BENCHMARK(BM_LabelMapPlainPass)->Unit(benchmark::kMicrosecond)->UseRealTime();
