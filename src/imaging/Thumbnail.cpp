/*
 * Scales an image down to fit a longest side, resizing with OpenCV straight into the pixels of the
 * new QImage. Invalid input, a failed allocation and an OpenCV error all end in an empty result.
 */
#include "Thumbnail.h"

#include <QColorSpace>

#include <opencv2/imgproc.hpp>

#include <algorithm>

std::optional<QImage> makeThumbnail(int longestSide, const QImage &image)
{
    if (image.isNull() || longestSide < 1)
        return std::nullopt;
    // Capping at 1 prevents enlarging. A 4096x3072 image with a limit of 256 gets scale 1/16 and
    // becomes 256x192; at 4096x8 the height would truncate to 0 and is raised to 1.
    const double scale = std::min(double(longestSide) / double(std::max(image.width(), image.height())), 1.0);
    const int width = std::max(int(image.width() * scale), 1);
    const int height = std::max(int(image.height() * scale), 1);

    // Premultiplied, so that transparent pixels lend no colour to their neighbours.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_RGBA8888_Premultiplied
                                                          : QImage::Format_RGBX8888;
    const QImage source = image.format() == format ? image : image.convertToFormat(format);
    QImage thumbnail(width, height, format);
    if (source.isNull() || thumbnail.isNull())
        return std::nullopt;
    // A new QImage has no colour space, and resizing leaves the values in the source's encoding.
    thumbnail.setColorSpace(image.colorSpace());

    const cv::Mat from(source.height(), source.width(), CV_8UC4, const_cast<uchar *>(source.constBits()),
                       size_t(source.bytesPerLine()));
    cv::Mat to(height, width, CV_8UC4, thumbnail.bits(), size_t(thumbnail.bytesPerLine()));
    try {
        // Area averaging: every source pixel counts, so fine detail does not alias.
        cv::resize(from, to, to.size(), 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
    return thumbnail;
}
