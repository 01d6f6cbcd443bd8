#pragma once

// A PNG encoder for large 8-bit images, for imaging/ only. Rows are filtered and
// compressed in independent strips on all cores, then joined into one zlib stream,
// so that a 12-megapixel render is written in a fraction of a second.

#include <QByteArray>
#include <QImage>

struct PngEncoding {
    enum class Filter { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };
    Filter filter = Filter::average;
    int level = 1;     // zlib level, 0 (stored) to 9
    int strategy = 0;  // zlib strategy (Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE)
};

// Grey, RGB or RGBA by the image's format (alpha only when it has an alpha
// channel); no metadata. Throws ImageFileException(encodeFailed).
[[nodiscard]] QByteArray encodePng(const QImage &image, const PngEncoding &encoding);
