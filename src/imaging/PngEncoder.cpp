#include "PngEncoder.h"

#include "imaging/ImageFiles.h"

#include <opencv2/core/utility.hpp>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Enough rows per strip that the flush between strips costs nothing measurable,
// few enough that two busy cores still share the work evenly.
constexpr int kRowsPerStrip = 64;
constexpr qsizetype kMaxChunk = 1 << 20;

void appendBigEndian(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char *type, const char *data, qsizetype size)
{
    appendBigEndian(out, quint32(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, size);
    const auto *crcStart = reinterpret_cast<const Bytef *>(out.constData() + start);
    appendBigEndian(out, quint32(crc32(0, crcStart, uInt(size + 4))));
}

int paethPredictor(int left, int up, int upLeft)
{
    const int p = left + up - upLeft;
    const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
    return pa <= pb && pa <= pc ? left : (pb <= pc ? up : upLeft);
}

// One row with its filter type byte in front. `previous` is the row above, all
// zero for the first row.
void filterRow(PngEncoding::Filter filter, const uchar *row, const uchar *previous, int bytes, int bpp, uchar *out)
{
    out[0] = uchar(filter);
    ++out;
    const int lead = std::min(bpp, bytes); // bytes with no left neighbour
    switch (filter) {
    case PngEncoding::Filter::none:
        std::copy(row, row + bytes, out);
        return;
    case PngEncoding::Filter::sub:
        std::copy(row, row + lead, out);
        for (int i = lead; i < bytes; ++i)
            out[i] = uchar(row[i] - row[i - bpp]);
        return;
    case PngEncoding::Filter::up:
        for (int i = 0; i < bytes; ++i)
            out[i] = uchar(row[i] - previous[i]);
        return;
    case PngEncoding::Filter::average:
        for (int i = 0; i < lead; ++i)
            out[i] = uchar(row[i] - (previous[i] >> 1));
        for (int i = lead; i < bytes; ++i)
            out[i] = uchar(row[i] - ((row[i - bpp] + previous[i]) >> 1));
        return;
    case PngEncoding::Filter::paeth:
        for (int i = 0; i < lead; ++i)
            out[i] = uchar(row[i] - previous[i]); // the predictor picks "up" without a left neighbour
        for (int i = lead; i < bytes; ++i)
            out[i] = uchar(row[i] - paethPredictor(row[i - bpp], previous[i], previous[i - bpp]));
        return;
    }
}

struct Strip {
    QByteArray deflated;
    uLong adler = 1;
    uLong length = 0;
    bool ok = false;
};

// Filters and deflates rows [first, last) as raw deflate data. Every strip but the
// last ends on a byte boundary without a final block, so the strips join into one
// stream; each starts afresh, which costs little since photographic rows find few
// matches further back anyway.
Strip compressStrip(const QImage &image, int bpp, int first, int last, bool isLast, const PngEncoding &encoding)
{
    const int rowBytes = image.width() * bpp;
    const std::vector<uchar> zeroRow(first == 0 ? size_t(rowBytes) : 0);
    std::vector<uchar> filtered(size_t(last - first) * size_t(rowBytes + 1));
    for (int y = first; y < last; ++y) {
        const uchar *previous = y > 0 ? image.constScanLine(y - 1) : zeroRow.data();
        filterRow(encoding.filter, image.constScanLine(y), previous, rowBytes, bpp,
                  filtered.data() + size_t(y - first) * size_t(rowBytes + 1));
    }

    Strip strip;
    strip.length = uLong(filtered.size());
    strip.adler = adler32(1, filtered.data(), uInt(filtered.size()));
    z_stream stream{};
    if (deflateInit2(&stream, encoding.level, Z_DEFLATED, -15, 8, encoding.strategy) != Z_OK)
        return strip;
    strip.deflated.resize(qsizetype(deflateBound(&stream, uLong(filtered.size()))) + 16);
    stream.next_in = filtered.data();
    stream.avail_in = uInt(filtered.size());
    stream.next_out = reinterpret_cast<Bytef *>(strip.deflated.data());
    stream.avail_out = uInt(strip.deflated.size());
    const int result = deflate(&stream, isLast ? Z_FINISH : Z_SYNC_FLUSH);
    strip.ok = isLast ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
    strip.deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return strip;
}

} // namespace

QByteArray encodePng(const QImage &source, const PngEncoding &encoding)
{
    if (source.isNull())
        throw ImageFileException(ImageEncodingError::encodeFailed);
    int colourType = 2;
    QImage image;
    if (source.format() == QImage::Format_Grayscale8) {
        image = source;
        colourType = 0;
    } else if (source.hasAlphaChannel()) {
        image = source.convertToFormat(QImage::Format_RGBA8888);
        colourType = 6;
    } else {
        image = source.convertToFormat(QImage::Format_RGB888);
    }
    if (image.isNull())
        throw ImageFileException(ImageEncodingError::encodeFailed);
    const int bpp = colourType == 0 ? 1 : (colourType == 6 ? 4 : 3);

    const int strips = (image.height() + kRowsPerStrip - 1) / kRowsPerStrip;
    std::vector<Strip> parts(static_cast<size_t>(strips));
    cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range &range) {
        for (int s = range.start; s < range.end; ++s) {
            const int first = s * kRowsPerStrip;
            const int last = std::min(first + kRowsPerStrip, image.height());
            parts[size_t(s)] = compressStrip(image, bpp, first, last, s == strips - 1, encoding);
        }
    });

    QByteArray zlibStream;
    qsizetype total = 6;
    for (const Strip &part : parts)
        total += part.deflated.size();
    zlibStream.reserve(total);
    zlibStream.append("\x78\x01", 2); // deflate, 32 KiB window, no dictionary
    uLong adler = 1;
    for (const Strip &part : parts) {
        if (!part.ok)
            throw ImageFileException(ImageEncodingError::encodeFailed);
        zlibStream.append(part.deflated);
        adler = adler32_combine(adler, part.adler, z_off_t(part.length));
    }
    appendBigEndian(zlibStream, quint32(adler));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(zlibStream.size() + zlibStream.size() / kMaxChunk * 12 + 64);
    QByteArray header;
    appendBigEndian(header, quint32(image.width()));
    appendBigEndian(header, quint32(image.height()));
    header.append(char(8));          // bits per channel
    header.append(char(colourType));
    header.append(3, char(0));       // deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header.constData(), header.size());
    for (qsizetype at = 0; at < zlibStream.size(); at += kMaxChunk)
        appendChunk(png, "IDAT", zlibStream.constData() + at, std::min(kMaxChunk, zlibStream.size() - at));
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}
