#include "Fixtures.h"

#include "imaging/ImageFiles.h"
#include "imaging/PngEncoder.h"
#include "imaging/VipsConvert.h"
#include "imaging/VipsRuntime.h"
#include "library/RenderFiles.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

namespace {

// A 12-megapixel render: the grainy photo-like fixture, and a smoother one closer
// to what an image model returns.
const QImage &render12MP(bool smooth)
{
    static const QImage grainy = makePhotoLikeImage(4000, 3000, 11);
    static const QImage soft = [] {
        QImage image = grainy.copy();
        cv::Mat view(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
        cv::GaussianBlur(view, view, cv::Size(0, 0), 1.2);
        return image;
    }();
    return smooth ? soft : grainy;
}

QString benchFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

} // namespace

// save(): PNG encoding, taking a free name, and the atomic write.
static void BM_SaveRender12MP(benchmark::State &state)
{
    const RenderFileJob job{benchFolder(), QStringLiteral("IMG-Alpine-4K"), render12MP(false)};
    for (auto _ : state) {
        const QString path = writeRenderFile(job);
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveRender12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: writing the same PNG bytes to a file, atomically, with no encoding.
static void BM_SaveRender12MPRawWriteBaseline(benchmark::State &state)
{
    const QByteArray bytes = encodeImage(render12MP(false), ImageFileType::png, 0.95);
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("raw.png"));
    for (auto _ : state) {
        QSaveFile file(path);
        const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        benchmark::DoNotOptimize(written);
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_SaveRender12MPRawWriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG settings compared when choosing them: size (counter MB) against time.
// Arguments: variant, smooth fixture.
//   0 libvips, zlib level 6 (libpng's default filtering)   1 libvips, level 1
//   2 strips, average filter, Huffman only (chosen)        3 strips, Paeth, Huffman only
//   4 strips, average filter, level 1                      5 strips, average filter, level 6
static void BM_PngEncoding12MP(benchmark::State &state)
{
    const QImage &image = render12MP(state.range(1) != 0);
    const int variant = int(state.range(0));
    QByteArray bytes;
    for (auto _ : state) {
        if (variant <= 1) {
            ensureVipsStarted();
            QImageVipsView view(image);
            VipsBlob *blob = view.image().pngsave_buffer(
                vips::VImage::option()->set("compression", variant == 0 ? 6 : 1)->set("strip", true));
            bytes = QByteArray(static_cast<const char *>(VIPS_AREA(blob)->data), qsizetype(VIPS_AREA(blob)->length));
            vips_area_unref(VIPS_AREA(blob));
        } else {
            static const PngEncoding encodings[] = {
                {PngEncoding::Filter::average, 1, Z_HUFFMAN_ONLY},
                {PngEncoding::Filter::paeth, 1, Z_HUFFMAN_ONLY},
                {PngEncoding::Filter::average, 1, Z_DEFAULT_STRATEGY},
                {PngEncoding::Filter::average, 6, Z_DEFAULT_STRATEGY},
            };
            bytes = encodePng(image, encodings[variant - 2]);
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_PngEncoding12MP)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
