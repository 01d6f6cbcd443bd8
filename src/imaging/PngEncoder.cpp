#include "PngEncoder.h"

#include "ImageFileError.h"

#include <opencv2/core/utility.hpp>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Enough rows per strip that the flush between strips costs nothing measurable,
// few enough that two busy cores still share the work evenly.
constexpr int kRowsPerStrip = 64;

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

// The pixels as the PNG stores them: grey, RGB or RGBA rows. RGBX rows are packed to
// RGB one at a time while filtering, rather than converting the whole image first.
struct Layout {
    QImage image;
    int colourType = 2; // 0 grey, 2 RGB, 6 RGBA
    int bpp = 3;        // bytes per pixel in the file
    bool packsRows = false;

    void row(int y, uchar *packed) const
    {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            packed[3 * x + 0] = line[4 * x + 0];
            packed[3 * x + 1] = line[4 * x + 1];
            packed[3 * x + 2] = line[4 * x + 2];
        }
    }
};

Layout layoutOf(const QImage &source)
{
    if (source.format() == QImage::Format_Grayscale8)
        return {source, 0, 1, false};
    if (source.hasAlphaChannel())
        return {source.convertToFormat(QImage::Format_RGBA8888), 6, 4, false};
    if (source.format() == QImage::Format_RGB888)
        return {source, 2, 3, false};
    return {source.convertToFormat(QImage::Format_RGBX8888), 2, 3, true};
}

// One IDAT chunk holding a strip's deflated rows, with what the zlib trailer needs.
struct Strip {
    QByteArray chunk;
    uLong adler = 1;
    uLong length = 0;
    bool ok = false;
};

// Filters and deflates rows [first, last) as raw deflate data in an IDAT chunk.
// Every strip but the last ends on a byte boundary without a final block, so the
// strips join into one stream; each starts afresh, which costs little since
// photographic rows find few matches further back anyway.
Strip compressStrip(const Layout &layout, int first, int last, bool isLast, const PngEncoding &encoding)
{
    const int rowBytes = layout.image.width() * layout.bpp;
    std::vector<uchar> rows(layout.packsRows ? size_t(2 * rowBytes) : 0);
    const std::vector<uchar> zeroRow(first == 0 ? size_t(rowBytes) : 0);
    const auto rowAt = [&](int y, int slot) -> const uchar * {
        if (!layout.packsRows)
            return layout.image.constScanLine(y);
        uchar *packed = rows.data() + size_t(slot) * size_t(rowBytes);
        layout.row(y, packed);
        return packed;
    };

    std::vector<uchar> filtered(size_t(last - first) * size_t(rowBytes + 1));
    const uchar *previous = first > 0 ? rowAt(first - 1, 0) : zeroRow.data();
    for (int y = first; y < last; ++y) {
        const uchar *current = rowAt(y, (y - first + 1) % 2);
        filterRow(encoding.filter, current, previous, rowBytes, layout.bpp,
                  filtered.data() + size_t(y - first) * size_t(rowBytes + 1));
        previous = current;
    }

    Strip strip;
    strip.length = uLong(filtered.size());
    strip.adler = adler32(1, filtered.data(), uInt(filtered.size()));
    z_stream stream{};
    if (deflateInit2(&stream, encoding.level, Z_DEFLATED, -15, 8, encoding.strategy) != Z_OK)
        return strip;
    constexpr int kHead = 8; // length and type
    strip.chunk.resize(kHead + qsizetype(deflateBound(&stream, uLong(filtered.size()))) + 16 + 4);
    stream.next_in = filtered.data();
    stream.avail_in = uInt(filtered.size());
    stream.next_out = reinterpret_cast<Bytef *>(strip.chunk.data() + kHead);
    stream.avail_out = uInt(strip.chunk.size() - kHead - 4);
    const int result = deflate(&stream, isLast ? Z_FINISH : Z_SYNC_FLUSH);
    strip.ok = isLast ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
    const auto size = qsizetype(stream.total_out);
    deflateEnd(&stream);

    QByteArray head;
    appendBigEndian(head, quint32(size));
    head.append("IDAT", 4);
    std::copy(head.cbegin(), head.cend(), strip.chunk.begin());
    const auto *typeAndData = reinterpret_cast<const Bytef *>(strip.chunk.constData() + 4);
    const quint32 crc = quint32(crc32(0, typeAndData, uInt(size + 4)));
    strip.chunk.resize(kHead + size);
    appendBigEndian(strip.chunk, crc);
    return strip;
}

} // namespace

QByteArray encodePng(const QImage &source, const PngEncoding &encoding)
{
    if (source.isNull())
        throw ImageFileException(ImageEncodingError::encodeFailed);
    const Layout layout = layoutOf(source);
    if (layout.image.isNull())
        throw ImageFileException(ImageEncodingError::encodeFailed);
    const int height = layout.image.height();

    const int strips = (height + kRowsPerStrip - 1) / kRowsPerStrip;
    std::vector<Strip> parts(static_cast<size_t>(strips));
    cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range &range) {
        for (int s = range.start; s < range.end; ++s) {
            const int first = s * kRowsPerStrip;
            const int last = std::min(first + kRowsPerStrip, height);
            parts[size_t(s)] = compressStrip(layout, first, last, s == strips - 1, encoding);
        }
    });

    qsizetype total = 128;
    uLong adler = 1;
    for (const Strip &part : parts) {
        if (!part.ok)
            throw ImageFileException(ImageEncodingError::encodeFailed);
        total += part.chunk.size();
        adler = adler32_combine(adler, part.adler, z_off_t(part.length));
    }

    QByteArray png;
    png.reserve(total);
    png.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, quint32(layout.image.width()));
    appendBigEndian(header, quint32(height));
    header.append(char(8)); // bits per channel
    header.append(char(layout.colourType));
    header.append(3, char(0)); // deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header.constData(), header.size());
    appendChunk(png, "IDAT", "\x78\x01", 2); // zlib: deflate, 32 KiB window, no dictionary
    for (const Strip &part : parts)
        png.append(part.chunk);
    QByteArray trailer;
    appendBigEndian(trailer, quint32(adler));
    appendChunk(png, "IDAT", trailer.constData(), trailer.size());
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}
