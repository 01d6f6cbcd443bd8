#pragma once

// Conversions between libvips images and QImage, for code inside imaging/ only.

#include <QImage>

#include <vips/vips8>

// The image as 8-bit sRGB with 3 bands, or 4 when it has transparency.
[[nodiscard]] vips::VImage toSRGB8(vips::VImage image);

// A libvips image reading a QImage's pixels in place: 3 bands for opaque images,
// 4 with transparency, 1 for 8-bit greyscale. The view holds its own reference to
// the pixels and must outlive every use of image().
class QImageVipsView
{
public:
    explicit QImageVipsView(const QImage &image);
    [[nodiscard]] const vips::VImage &image() const { return m_vips; }

private:
    QImage m_pixels;
    vips::VImage m_vips;
};
