// The draft at the editor's sizes: a 2048 × 1536 photo, a 448 × 448 mask, a 1600 × 900 sky.

#include "Fixtures.h"

#include "imaging/DraftCompositor.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <array>

namespace {

// Sky where the photo's blue channel is bright, as the segmentation model would see
// it at its own resolution; coverage as the segmenter measures it.
SkyMask maskOf(const QImage &photo, cv::Size modelSize)
{
    // This Mat borrows the photo's own pixels instead of copying them. The const_cast is there
    // because the constructor takes a non-const pointer; the pixels are only read. The explicit
    // step keeps rows aligned if the image pads them, and CV_8UC4 requires four bytes per pixel.
    const cv::Mat pixels(photo.height(), photo.width(), CV_8UC4, const_cast<uchar *>(photo.constBits()),
                         size_t(photo.bytesPerLine()));
    cv::Mat small;
    // Area averaging blends all the photo pixels under each mask pixel. The aspect ratio is not
    // kept: from 2048 × 1536 to 448 × 448, one mask pixel covers about 4.6 × 3.4 photo pixels.
    cv::resize(pixels, small, modelSize, 0, 0, cv::INTER_AREA);
    SkyMask mask{QImage(modelSize.width, modelSize.height, QImage::Format_Grayscale8), 0};
    // A row counts as sky from 3 % of its width, but never from fewer than 4 pixels; at 448 wide,
    // 1344 / 100 gives 13.
    const int threshold = std::max(4, 3 * modelSize.width / 100);
    for (int y = 0; y < modelSize.height; ++y) {
        int count = 0;
        uchar *row = mask.image.scanLine(y);
        for (int x = 0; x < modelSize.width; ++x) {
            row[x] = small.at<cv::Vec4b>(y, x)[2] > 150 ? 255 : 0;
            count += row[x] != 0;
        }
        // Later rows overwrite earlier ones, so coverage ends as the bottom edge of the lowest row
        // with enough sky, whatever gaps lie above. If that row is y = 223 of 448, coverage is 224
        // / 448 = 0.5; with no such row it stays 0.
        if (count >= threshold)
            mask.coverage = double(y + 1) / modelSize.height;
    }
    return mask;
}

struct DraftInputs {
    LinearImage photo;
    LinearImage sky;
    SkyMask mask;
    MeanColor skyMean{};
    MeanColor foregroundMean{};
    DraftSettings settings;
};

const DraftInputs &draftInputs()
{
    // Built on the first call and kept until the program ends. The benchmarks call this before
    // their loops, so generating images and computing means is never timed.
    static const DraftInputs inputs = [] {
        DraftInputs made;
        const QImage photo = makePhotoLikeImage(2048, 1536, 7);
        made.photo = LinearImage::fromImage(photo);
        made.sky = LinearImage::fromImage(makeSkyLikeImage(1600, 900, 3));
        made.mask = maskOf(photo, cv::Size(448, 448));
        const DraftCompositor compositor;
        made.skyMean = compositor.meanColor(made.sky);
        made.foregroundMean = compositor.foregroundMean(made.photo, made.mask.image);
        return made;
    }();
    return inputs;
}

} // namespace

// The floor under any draft: every byte of the photo, the sky and the mask read once
// and every byte of the output written once, on all cores, with no arithmetic.
static void BM_DraftFloor(benchmark::State &state)
{
    const DraftInputs &inputs = draftInputs();
    const cv::Mat &photo = inputs.photo.pixels();
    const cv::Mat &sky = inputs.sky.pixels();
    const cv::Mat mask(inputs.mask.image.height(), inputs.mask.image.width(), CV_8U,
                       const_cast<uchar *>(inputs.mask.image.constBits()), size_t(inputs.mask.image.bytesPerLine()));
    // Allocated once outside the loop, so iterations reuse the same buffer.
    cv::Mat output(photo.size(), CV_8UC4);
    const int bands = cv::getNumThreads() * 4;
    for (auto _ : state) {
        std::array<double, 64> sums{};
        cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range &range) {
            for (int band = range.start; band < range.end; ++band) {
                const auto rows = [&](const cv::Mat &m) {
                    // Each band ends where the next begins, so integer division neither skips nor
                    // repeats a row. With 32 bands, 900 rows split at 0, 28, 56, and the last band
                    // ends at 900.
                    return m.rowRange(m.rows * band / bands, m.rows * (band + 1) / bands);
                };
                // cv::sum totals all channels, so every byte is read although only the first total
                // is kept.
                sums[size_t(band) % sums.size()] += cv::sum(rows(photo))[0] + cv::sum(rows(sky))[0]
                                                    + cv::sum(rows(mask))[0];
                rows(output).setTo(cv::Scalar::all(255));
            }
        });
        benchmark::DoNotOptimize(sums);
        benchmark::DoNotOptimize(output.data);
    }
}
// Process CPU time includes OpenCV's worker threads, while wall-clock time decides how many
// iterations run.
BENCHMARK(BM_DraftFloor)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A colour-matched draft after a sky change (sky and foreground means cached).
static void BM_DraftComposite(benchmark::State &state)
{
    const DraftInputs &inputs = draftInputs();
    const DraftCompositor compositor;
    for (auto _ : state) {
        const DraftComposite composite =
            compositor.composite(inputs.photo, inputs.mask.image, inputs.mask.coverage, inputs.sky, inputs.skyMean,
                                 inputs.foregroundMean, false, inputs.settings);
        std::optional<QImage> draft = compositor.renderDraft(composite, inputs.photo, [] { return false; });
        benchmark::DoNotOptimize(draft);
    }
}
BENCHMARK(BM_DraftComposite)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The cost that BM_DraftComposite leaves out, since it receives this mean ready-made.
static void BM_ForegroundMean(benchmark::State &state)
{
    const DraftInputs &inputs = draftInputs();
    const DraftCompositor compositor;
    for (auto _ : state) {
        MeanColor mean = compositor.foregroundMean(inputs.photo, inputs.mask.image);
        benchmark::DoNotOptimize(mean);
    }
}
BENCHMARK(BM_ForegroundMean)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

static void BM_RenderMask(benchmark::State &state)
{
    const DraftInputs &inputs = draftInputs();
    const DraftCompositor compositor;
    for (auto _ : state) {
        std::optional<QImage> mask = compositor.renderMask(inputs.mask.image, inputs.photo, inputs.settings);
        benchmark::DoNotOptimize(mask);
    }
}
BENCHMARK(BM_RenderMask)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Converting a sky or a photo into the linear working copy, once per image.
static void BM_LinearImage(benchmark::State &state)
{
    // Generated before the loop, so only the conversion and the release of its result are timed.
    const QImage photo = makePhotoLikeImage(2048, 1536, 7);
    for (auto _ : state) {
        LinearImage linear = LinearImage::fromImage(photo);
        benchmark::DoNotOptimize(linear);
    }
}
BENCHMARK(BM_LinearImage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
