/*
 * Brings libvips images to 8-bit sRGB, and lets libvips read a QImage in place. For the second,
 * the pixels are first put into a layout without row padding and kept in the view, because the
 * libvips image only points at them.
 */
#include "VipsConvert.h"

#include <glib.h>

using vips::VImage;

VImage toSRGB8(VImage image)
{
    // Colour conversion comes before the cast, while the values still have the range their
    // interpretation implies.
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    if (image.bands() > 4)
        image = image.extract_band(0, VImage::option()->set("n", 4));
    // Grey is repeated for red, green and blue, and the alpha band moves to fourth place.
    if (image.bands() == 2) // grey + alpha that colourspace left alone
        image = image.extract_band(0).bandjoin({image.extract_band(0), image.extract_band(0), image.extract_band(1)});
    if (image.bands() == 1)
        image = image.bandjoin({image, image});
    return image;
}

namespace {

QImage packedPixels(const QImage &image)
{
    QImage::Format format = QImage::Format_RGBX8888;
    if (image.format() == QImage::Format_Grayscale8)
        format = QImage::Format_Grayscale8;
    else if (image.hasAlphaChannel())
        format = QImage::Format_RGBA8888;

    QImage converted = image.convertToFormat(format);
    // A greyscale image 101 pixels wide uses 101 bytes per row, but QImage normally pads it to
    // 104, so it takes the copying path below.
    const qsizetype rowBytes = qsizetype(converted.width()) * converted.depth() / 8;
    if (converted.bytesPerLine() == rowBytes)
        return converted;

    // libvips needs rows without padding.
    QByteArray buffer;
    buffer.resize(rowBytes * converted.height());
    for (int y = 0; y < converted.height(); ++y)
        memcpy(buffer.data() + rowBytes * y, converted.constScanLine(y), size_t(rowBytes));
    // Keep the packed bytes alive inside the returned image.
    auto *owned = new QByteArray(std::move(buffer));
    // QImage does not own memory passed this way; it calls the cleanup function when the last copy
    // sharing the bytes goes away.
    return QImage(reinterpret_cast<const uchar *>(owned->constData()), converted.width(),
                  converted.height(), rowBytes, format,
                  [](void *bytes) { delete static_cast<QByteArray *>(bytes); }, owned);
}

} // namespace

QImageVipsView::QImageVipsView(const QImage &image)
    : m_pixels(packedPixels(image))
{
    const int bands = m_pixels.depth() / 8;
    // libvips does not copy this memory. constBits matters, as bits() could detach m_pixels and
    // move the data.
    m_vips = VImage::new_from_memory(const_cast<uchar *>(m_pixels.constBits()),
                                     size_t(m_pixels.sizeInBytes()), m_pixels.width(),
                                     m_pixels.height(), bands, VIPS_FORMAT_UCHAR);
    // The fourth byte of RGBX is filler and would otherwise be taken for alpha.
    if (m_pixels.format() == QImage::Format_RGBX8888)
        m_vips = m_vips.extract_band(0, VImage::option()->set("n", 3));
    // Only the interpretation tag changes here; pixel values are not converted.
    m_vips = m_vips.copy(VImage::option()->set("interpretation",
                                               bands == 1 ? VIPS_INTERPRETATION_B_W
                                                          : VIPS_INTERPRETATION_sRGB));
}
