// velmora-cli upscale-eval: how much each upscale approach of the local render service
// recovers of photos it is given at a fraction of their size, beside plain Lanczos3.
//
// Each photo is shrunk by the factor in linear light (box average, then 8 bits again),
// enlarged back by every approach through the same engine the service runs, and compared
// with the photo on the Y channel. "Recover 3" is scored on a damaged copy of the small
// photo (blur, noise and JPEG blocking), beside Lanczos3 of that same damaged copy.

#include "CliCommand.h"

#include "core/Resources.h"
#include "engines/UpscaleEngine.h"
#include "engines/UpscaleFilters.h"
#include "imaging/ImageFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

using namespace Velmora::Engines;

constexpr int kBorder = 8; // both methods guess beyond the image there

// 8-bit BGR as OpenCV keeps it, from any QImage.
cv::Mat matOf(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

QImage imageOf(const cv::Mat &bgr)
{
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
}

QByteArray encoded(const cv::Mat &bgr, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    imageOf(bgr).save(&buffer, format, quality);
    return bytes;
}

cv::Mat decoded(const QByteArray &bytes)
{
    return matOf(QImage::fromData(bytes));
}

cv::Mat srgbToLinear(const cv::Mat &bgr8)
{
    cv::Mat v;
    bgr8.convertTo(v, CV_32FC3, 1.0 / 255.0);
    v.forEach<cv::Vec3f>([](cv::Vec3f &p, const int *) {
        for (int c = 0; c < 3; ++c)
            p[c] = p[c] <= 0.04045f ? p[c] / 12.92f : std::pow((p[c] + 0.055f) / 1.055f, 2.4f);
    });
    return v;
}

cv::Mat linearToSrgb8(cv::Mat linear)
{
    linear.forEach<cv::Vec3f>([](cv::Vec3f &p, const int *) {
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(p[c], 0.0f, 1.0f);
            p[c] = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
        }
    });
    cv::Mat out;
    linear.convertTo(out, CV_8UC3, 255.0);
    return out;
}

// The photo at 1/factor, each pixel the average of its block in linear light.
cv::Mat shrunk(const cv::Mat &photo, int factor)
{
    cv::Mat small;
    cv::resize(srgbToLinear(photo), small, cv::Size(photo.cols / factor, photo.rows / factor), 0, 0, cv::INTER_AREA);
    return linearToSrgb8(small);
}

// What an old or heavily compressed copy shows: slight blur, noise, JPEG blocking.
cv::Mat damaged(const cv::Mat &small)
{
    cv::Mat blurred;
    cv::GaussianBlur(small, blurred, cv::Size(0, 0), 0.6);
    cv::Mat noise(blurred.size(), CV_16SC3);
    cv::RNG rng(17);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3.0);
    cv::Mat noisy;
    blurred.convertTo(noisy, CV_16SC3);
    noisy += noise;
    noisy.convertTo(noisy, CV_8UC3);
    return decoded(encoded(noisy, "JPEG", 40));
}

// Lanczos3 on the 8-bit values, rows then columns, with every enlarged pixel's centre
// where it falls on the small photo ((i + 0.5) / scale - 0.5). libvips's resize puts the
// enlarged grid half an output pixel off at 2x, which costs about 2 dB against the photo
// and would flatter every approach compared with it.
cv::Mat lanczos3(const cv::Mat &small, cv::Size size)
{
    const AxisKernel across = lanczosKernel(size.width, small.cols, double(size.width) / small.cols);
    const AxisKernel down = lanczosKernel(size.height, small.rows, double(size.height) / small.rows);
    cv::Mat source;
    small.convertTo(source, CV_32FC3);
    const cv::Mat enlarged = resampleRows(source, 0, 0, size.height, across, down, size.width);
    cv::Mat result;
    enlarged.convertTo(result, CV_8UC3); // rounds and clamps
    return result;
}

// The small photo enlarged by the service's engine for one model.
cv::Mat engineEnlarged(UpscaleEngine &engine, const cv::Mat &small, const QString &model, int factor)
{
    EngineJob job;
    job.task = QStringLiteral("upscale");
    job.photo = {encoded(small, "PNG"), QStringLiteral("image/png")};
    job.upscaleModel = model;
    job.upscaleFactor = factor;
    const EngineOutput output = engine.run(job, EngineContext{});
    return decoded(output.bytes);
}

double lumaPsnr(const cv::Mat &a, const cv::Mat &b)
{
    const cv::Rect inner(kBorder, kBorder, a.cols - 2 * kBorder, a.rows - 2 * kBorder);
    const auto luma = [&](const cv::Mat &bgr) {
        cv::Mat f;
        bgr(inner).convertTo(f, CV_32FC3, 1.0 / 255.0);
        cv::Mat y;
        cv::transform(f, y, cv::Matx13f(0.114f, 0.587f, 0.299f));
        return y;
    };
    cv::Mat difference;
    cv::absdiff(luma(a), luma(b), difference);
    const double mse = cv::mean(difference.mul(difference))[0];
    return 10.0 * std::log10(1.0 / std::max(mse, 1e-12));
}

// The side × side square with the most fine detail, on a grid of half its side.
cv::Rect mostDetailed(const cv::Mat &photo, int side)
{
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    cv::Mat edges;
    cv::Laplacian(grey, edges, CV_32F);
    edges = cv::abs(edges);
    cv::Rect best(0, 0, side, side);
    double most = -1;
    for (int y = 0; y + side <= photo.rows; y += side / 2) {
        for (int x = 0; x + side <= photo.cols; x += side / 2) {
            const cv::Rect square(x, y, side, side);
            const double detail = cv::mean(edges(square))[0];
            if (detail > most) {
                most = detail;
                best = square;
            }
        }
    }
    return best;
}

struct Approach {
    QString model;    // the name a call gives, or empty for Lanczos3
    bool damagedInput;
};

int upscaleEval(const QStringList &arguments)
{
    const QString usage = QStringLiteral(
        "usage: velmora-cli upscale-eval --photos DIR [--factor 2] [--size 1600] [--crops DIR] [--resources DIR]");
    const CliArguments parsed = CliArguments::parse(arguments);
    if (!parsed.error.isEmpty())
        return cliFail(parsed.error);
    const QString photos = parsed.option(QStringLiteral("--photos"));
    bool factorRead = false;
    bool sizeRead = false;
    const int factor = parsed.option(QStringLiteral("--factor"), QStringLiteral("2")).toInt(&factorRead);
    const int size = parsed.option(QStringLiteral("--size"), QStringLiteral("1600")).toInt(&sizeRead);
    if (photos.isEmpty() || !parsed.positional.isEmpty() || !factorRead || factor < 2 || factor > 8 || !sizeRead
        || size < 64)
        return cliFail(usage);
    const QString crops = parsed.option(QStringLiteral("--crops"));
    if (!crops.isEmpty() && !QDir().mkpath(crops))
        return cliFail(QStringLiteral("cannot write into %1").arg(crops));

    UpscaleEngine engine(parsed.option(QStringLiteral("--resources"), resourceDirectory()));
    const QList<Approach> approaches = {{{}, false},
                                        {QStringLiteral("Standard MAX"), false},
                                        {QStringLiteral("Wonder 3.5"), false},
                                        {QStringLiteral("Redefine"), false},
                                        {{}, true},
                                        {QStringLiteral("Recover 3"), true}};
    QStringList header{QStringLiteral("photo")};
    for (const Approach &approach : approaches)
        header << (approach.model.isEmpty() ? QStringLiteral("Lanczos3") : approach.model)
                      + (approach.damagedInput ? QStringLiteral(" (damaged)") : QString());
    cliPrint(header.join(QLatin1Char('\t')));

    const QStringList files = QDir(photos).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                                      QStringLiteral("*.png"), QStringLiteral("*.webp")},
                                                     QDir::Files, QDir::Name);
    std::vector<double> sums(size_t(approaches.size()), 0.0);
    int scored = 0;
    for (const QString &name : files) {
        const std::optional<QImage> image = decodeThumbnail(QDir(photos).filePath(name), size);
        if (!image) {
            cliWarn(QStringLiteral("skipping %1: not a readable image").arg(name));
            continue;
        }
        cv::Mat photo = matOf(*image);
        photo = photo(cv::Rect(0, 0, photo.cols / factor * factor, photo.rows / factor * factor)).clone();
        const cv::Mat small = shrunk(photo, factor);
        const cv::Mat smallDamaged = damaged(small);

        QStringList row{name};
        std::vector<cv::Mat> enlarged;
        for (qsizetype i = 0; i < approaches.size(); ++i) {
            const Approach &approach = approaches[i];
            const cv::Mat &input = approach.damagedInput ? smallDamaged : small;
            try {
                enlarged.push_back(approach.model.isEmpty() ? lanczos3(input, photo.size())
                                                            : engineEnlarged(engine, input, approach.model, factor));
            } catch (const EngineError &error) {
                return cliFail(QStringLiteral("%1: %2").arg(name, error.message()));
            }
            if (enlarged.back().size() != photo.size())
                return cliFail(QStringLiteral("%1: %2 gave the wrong size").arg(name, header[i + 1]));
            const double psnr = lumaPsnr(enlarged.back(), photo);
            sums[size_t(i)] += psnr;
            row << QString::number(psnr, 'f', 2);
        }
        cliPrint(row.join(QLatin1Char('\t')));
        ++scored;

        if (!crops.isEmpty()) {
            // The most detailed part of the photo (where enlarging is hard and ringing
            // shows), each approach beside the next, the photo last.
            const int side = std::min({256, photo.cols, photo.rows});
            const cv::Rect centre = mostDetailed(photo, side);
            std::vector<cv::Mat> tiles;
            for (const cv::Mat &m : enlarged)
                tiles.push_back(m(centre));
            tiles.push_back(photo(centre));
            cv::Mat strip;
            cv::hconcat(tiles, strip);
            imageOf(strip).save(QDir(crops).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".png")));
        }
    }
    if (scored == 0)
        return cliFail(QStringLiteral("no readable photos in %1").arg(photos));

    QStringList mean{QStringLiteral("mean")};
    for (const double sum : sums)
        mean << QString::number(sum / scored, 'f', 2);
    cliPrint(mean.join(QLatin1Char('\t')));
    // Each approach against Lanczos3 of the same input.
    QStringList gain{QStringLiteral("gain")};
    for (qsizetype i = 0; i < approaches.size(); ++i) {
        const qsizetype base = approaches[i].damagedInput ? 4 : 0;
        gain << QString::asprintf("%+.2f", (sums[size_t(i)] - sums[size_t(base)]) / scored);
    }
    cliPrint(gain.join(QLatin1Char('\t')));
    return 0;
}

const CliCommandRegistration upscaleEvalCommand(
    {QStringLiteral("upscale-eval"), QStringLiteral("upscale-eval --photos DIR [--factor 2] [--crops DIR]"),
     QStringLiteral("score each upscale approach on photos shrunk and enlarged again, beside Lanczos3"), upscaleEval});

} // namespace
