/*
 * Times four ways of reading the same benchmark photo, from a size query to a full decode and
 * resize. Two cases go through the imaging functions; the other two drive libvips directly, so
 * they start it themselves before their timed loops.
 */
#include "BenchFiles.h"

#include "imaging/ImageFiles.h"
#include "imaging/VipsRuntime.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <vips/vips8>

// The editor's working copy: shrink-on-load straight to 2048 pixels.
static void BM_DecodePreview(benchmark::State &state)
{
    const QString &file = benchPhoto6000x4000();
    for (auto _ : state) {
        std::optional<QImage> preview = decodePreview(file);
        benchmark::DoNotOptimize(preview);
    }
}
// Wall time also counts work done on libvips' own threads, which the calling thread's CPU time
// would miss.
BENCHMARK(BM_DecodePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: decode every pixel, then resize to the same working copy.
static void BM_DecodeNaive(benchmark::State &state)
{
    const QString &file = benchPhoto6000x4000();
    ensureVipsStarted();
    for (auto _ : state) {
        vips::VImage full = vips::VImage::new_from_file(QFile::encodeName(file).constData());
        // The longer side sets the scale: 6000 x 4000 gives 2048 / 6000 = 0.341, so about 2048 x
        // 1365.
        const double scale = 2048.0 / std::max(full.width(), full.height());
        vips::VImage small = full.resize(scale);
        size_t size = 0;
        // libvips evaluates lazily, so the decode and resize run here.
        void *pixels = small.write_to_memory(&size);
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
    }
}
BENCHMARK(BM_DecodeNaive)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OrientedPixelSize(benchmark::State &state)
{
    const QString &file = benchPhoto6000x4000();
    for (auto _ : state) {
        std::optional<QSizeF> size = orientedPixelSize(file);
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_OrientedPixelSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under any working-copy decode of this file: libjpeg's entropy decoding,
// which no scaling avoids, measured at the cheapest 1/8 scale.
static void BM_DecodeEntropyFloor(benchmark::State &state)
{
    // Named so the encoded path outlives every constData() call in the loop.
    const QByteArray file = QFile::encodeName(benchPhoto6000x4000());
    ensureVipsStarted();
    for (auto _ : state) {
        // Shrinking by 8 yields 750 x 500; sequential access suits the single top-to-bottom pass.
        vips::VImage eighth = vips::VImage::new_from_file(
            file.constData(), vips::VImage::option()->set("shrink", 8)->set("access", VIPS_ACCESS_SEQUENTIAL));
        size_t size = 0;
        void *pixels = eighth.write_to_memory(&size);
        benchmark::DoNotOptimize(pixels);
        // The caller owns the buffer, so each iteration must release it.
        g_free(pixels);
    }
}
BENCHMARK(BM_DecodeEntropyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
