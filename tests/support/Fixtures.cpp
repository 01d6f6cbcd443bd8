/*
 * Draws synthetic test pictures and writes pictures and raw bytes to disk. Both generators build
 * smooth noise fields and a grain field from one seeded cv::RNG, then colour each pixel from the
 * fields and add the grain last. The order of the draws belongs to the result: adding, dropping or
 * swapping one changes the pixels a given seed yields. Saving is independent of the generators and
 * takes any QImage.
 */
#include "Fixtures.h"

#include <QFile>

#include <opencv2/imgproc.hpp>
#include <vips/vips8>

#include "imaging/VipsRuntime.h"

#include <cmath>

namespace {

// Sum of octaves of bicubically enlarged random grids: smooth, natural-looking
// variation in [0, 1].
cv::Mat fractalNoise(int width, int height, cv::RNG &rng, int coarsest, int octaves)
{
    cv::Mat sum = cv::Mat::zeros(height, width, CV_32F);
    float amplitude = 1.0f;
    float total = 0.0f;
    int cells = coarsest;
    for (int octave = 0; octave < octaves; ++octave) {
        // The grid follows the picture's proportions so that blobs come out roughly round:
        // 1200x800 with 6 cells gives 6 * 800 / 1200 = 4, so 5 rows by 7 columns. The lower bound
        // keeps at least 3 rows for very flat pictures.
        cv::Mat grid(std::max(2, cells * height / std::max(width, height)) + 1, cells + 1, CV_32F);
        rng.fill(grid, cv::RNG::UNIFORM, 0.0f, 1.0f);
        cv::Mat layer;
        cv::resize(grid, layer, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
        sum += layer * amplitude;
        total += amplitude;
        amplitude *= 0.5f;
        cells *= 2;
    }
    // Dividing by the summed amplitudes keeps the range independent of the octave count; five
    // octaves add up to 1.9375.
    return sum / total;
}

} // namespace

QImage makePhotoLikeImage(int width, int height, quint32 seed)
{
    cv::RNG rng(seed);
    const cv::Mat clouds = fractalNoise(width, height, rng, 6, 5);
    const cv::Mat terrain = fractalNoise(width, height, rng, 12, 6);
    // A single row, so the horizon below varies with the column only.
    cv::Mat ridge = fractalNoise(width, 1, rng, 5, 4);
    cv::Mat grain(height, width, CV_32FC3);
    rng.fill(grain, cv::RNG::NORMAL, 0.0f, 6.0f);

    QImage image(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        const float *cloudRow = clouds.ptr<float>(y);
        const float *terrainRow = terrain.ptr<float>(y);
        const cv::Vec3f *grainRow = grain.ptr<cv::Vec3f>(y);
        for (int x = 0; x < width; ++x) {
            // Noise of 0, 0.5 and 1 puts the horizon at 30, 48 and 66 percent of the height.
            const float horizon = height * (0.48f + 0.18f * (ridge.at<float>(0, x) - 0.5f) * 2.0f);
            float r, g, b;
            if (float(y) < horizon) {
                const float t = float(y) / std::max(1.0f, horizon);
                r = 60 + 130 * t;
                g = 115 + 95 * t;
                b = 205 + 30 * t;
                // Noise up to 0.5 is clear sky and 0.75 or more is full cloud; 0.6 blends in 40
                // percent.
                const float cloud = std::clamp((cloudRow[x] - 0.5f) * 4.0f, 0.0f, 1.0f);
                r += (240 - r) * cloud;
                g += (242 - g) * cloud;
                b += (245 - b) * cloud;
            } else {
                const float depth = (float(y) - horizon) / std::max(1.0f, height - horizon);
                const float shade = 0.55f + 0.6f * terrainRow[x];
                r = (70 + 40 * depth) * shade;
                g = (95 + 35 * depth) * shade;
                b = (55 + 10 * depth) * shade;
            }
            row[4 * x + 0] = uchar(std::clamp(r + grainRow[x][0], 0.0f, 255.0f));
            row[4 * x + 1] = uchar(std::clamp(g + grainRow[x][1], 0.0f, 255.0f));
            row[4 * x + 2] = uchar(std::clamp(b + grainRow[x][2], 0.0f, 255.0f));
            // RGBX8888 requires the unused fourth byte to be 255.
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

QImage makeSkyLikeImage(int width, int height, quint32 seed)
{
    cv::RNG rng(seed);
    const cv::Mat clouds = fractalNoise(width, height, rng, 5, 6);
    cv::Mat grain(height, width, CV_32FC3);
    rng.fill(grain, cv::RNG::NORMAL, 0.0f, 2.0f);

    QImage image(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        const float *cloudRow = clouds.ptr<float>(y);
        const cv::Vec3f *grainRow = grain.ptr<cv::Vec3f>(y);
        // The lower bound avoids 0 / 0 for a picture one row high.
        const float t = float(y) / float(std::max(1, height - 1));
        for (int x = 0; x < width; ++x) {
            float r = 35 + 175 * t;
            float g = 80 + 120 * t;
            float b = 170 + 60 * t;
            const float cloud = std::clamp((cloudRow[x] - 0.45f) * 3.0f, 0.0f, 1.0f);
            // Zero in clear sky and in full cloud, and 1 where cloud is 0.5; there it adds 25 to
            // red and takes 15 from blue, which warms the edges.
            const float rim = cloud * (1.0f - cloud) * 4.0f;
            r += (235 - r) * cloud + 25 * rim;
            g += (228 - g) * cloud + 5 * rim;
            b += (222 - b) * cloud - 15 * rim;
            row[4 * x + 0] = uchar(std::clamp(r + grainRow[x][0], 0.0f, 255.0f));
            row[4 * x + 1] = uchar(std::clamp(g + grainRow[x][1], 0.0f, 255.0f));
            row[4 * x + 2] = uchar(std::clamp(b + grainRow[x][2], 0.0f, 255.0f));
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

bool writeImageFile(const QImage &source, const QString &path, const WriteOptions &options)
{
    ensureVipsStarted();
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    try {
        QByteArray packed;
        // QImage pads each scan line to a multiple of four bytes, while libvips expects rows
        // without gaps: at width 5 a row is 15 bytes of pixels in a 16-byte line. Only the pixels
        // are copied.
        packed.reserve(qsizetype(image.width()) * image.height() * 3);
        for (int y = 0; y < image.height(); ++y)
            packed.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 3);
        // new_from_memory refers to the buffer instead of copying it, so packed must stay alive
        // and unchanged until the save below is done.
        vips::VImage vimage = vips::VImage::new_from_memory(packed.data(), size_t(packed.size()),
                                                            image.width(), image.height(), 3,
                                                            VIPS_FORMAT_UCHAR)
                                  .copy();
        if (options.orientation > 0)
            vimage.set(VIPS_META_ORIENTATION, options.orientation);
        const QByteArray name = QFile::encodeName(path);
        // Any suffix other than .png is written as JPEG.
        if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            vimage.pngsave(name.constData());
        else
            vimage.jpegsave(name.constData(), vips::VImage::option()->set("Q", options.quality));
        return true;
    } catch (const vips::VError &) {
        // libvips appends messages to a shared error buffer; without clearing, this failure would
        // show up in the text of a later one.
        vips_error_clear();
        return false;
    }
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // An existing file is truncated, and a short write counts as failure.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
