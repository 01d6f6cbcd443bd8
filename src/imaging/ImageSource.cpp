#include "ImageSource.h"

#include "VipsConvert.h"
#include "VipsRuntime.h"

#include <QFile>
#include <QScopeGuard>

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using vips::VImage;
using vips::VSource;

namespace {

vips::VOption *loadOptions()
{
    // Truncated data is an error everywhere: a loader that pads the missing rows
    // with copies of the last one shows garbage as if it were the photo.
    return VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL);
}

std::atomic<bool> decodesAbandoned{false};

void stopIfAbandoned(VipsImage *image, VipsProgress *, void *)
{
    if (decodesAbandoned.load(std::memory_order_relaxed))
        vips_image_set_kill(image, TRUE);
}

void throwIfAbandoned()
{
    if (decodesAbandoned.load(std::memory_order_relaxed))
        throw ImageReadException(ImageReadFailure::cancelled);
}

// Lets an abandoned decode stop at its next tile instead of running to the end.
const VImage &stoppable(const VImage &image)
{
    vips_image_set_progress(image.get_image(), TRUE);
    g_signal_connect(image.get_image(), "eval", G_CALLBACK(stopIfAbandoned), nullptr);
    return image;
}

ImageReadException failureFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ImageReadException(ImageReadFailure::missing);
    case EACCES:
    case EPERM:
        return ImageReadException(ImageReadFailure::permissionDenied);
    case ELOOP:
        return ImageReadException(ImageReadFailure::symlinkLoop);
    case EISDIR:
        return ImageReadException(ImageReadFailure::directory);
    case ENXIO:
    case ENODEV:
        return ImageReadException(ImageReadFailure::notRegularFile);
    default:
        return ImageReadException(ImageReadFailure::systemError, QString::fromLocal8Bit(std::strerror(error)));
    }
}

// A descriptor that is closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

VSource regularFileSource(const QString &path)
{
    // O_NONBLOCK: opening a FIFO with no writer returns at once instead of waiting
    // for one; what was opened is then judged by the descriptor itself, so a file
    // swapped between a check and the open cannot slip through.
    Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        throw failureFromErrno(errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw failureFromErrno(errno);
    if (S_ISDIR(status.st_mode))
        throw ImageReadException(ImageReadFailure::directory);
    if (!S_ISREG(status.st_mode))
        throw ImageReadException(ImageReadFailure::notRegularFile);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

    VipsSource *source = vips_source_new_from_descriptor(file.get()); // takes its own duplicate
    if (source == nullptr) {
        vips_error_clear();
        throw ImageReadException(ImageReadFailure::systemError);
    }
    return VSource(source);
}

OpenedImage identify(VSource source, ImagePurpose purpose)
{
    // libvips answers with the loader's class name ("VipsForeignLoadJpegSource");
    // what is allowed is decided by its nickname ("jpegload_source").
    const char *className = vips_foreign_find_load_source(source.get_source());
    const GType type = className != nullptr ? g_type_from_name(className) : 0;
    const char *loader = type != 0 ? vips_nickname_find(type) : nullptr;
    if (loader == nullptr || !isAllowedLoader(loader)) {
        vips_error_clear();
        throw ImageReadException(ImageReadFailure::unsupportedType);
    }
    OpenedImage opened{source, VImage(), loader, {}};
    try {
        opened.header = VImage::new_from_source(source, "", loadOptions());
    } catch (const vips::VError &) {
        vips_error_clear();
        throw ImageReadException(ImageReadFailure::damaged);
    }
    const qint64 width = opened.header.width();
    const qint64 height = opened.header.height();
    if (width < 1 || height < 1)
        throw ImageReadException(ImageReadFailure::damaged);
    if (width * height > maxImagePixels(purpose))
        throw ImageReadException(ImageReadFailure::tooLarge);
    return opened;
}

int orientationOf(const VImage &image)
{
    if (image.get_typeof(VIPS_META_ORIENTATION) == 0)
        return 1;
    return image.get_int(VIPS_META_ORIENTATION);
}

// JPEG decodes straight at 1/2, 1/4 or 1/8 of its size; the largest reduction that
// still leaves at least maxPixelSize keeps the final resampling's quality.
int jpegShrink(const VImage &header, int maxPixelSize)
{
    const int longer = std::max(header.width(), header.height());
    int shrink = 1;
    while (shrink < 8 && longer / (shrink * 2) >= maxPixelSize)
        shrink *= 2;
    return shrink;
}

} // namespace

void setImageDecodesAbandoned(bool abandoned)
{
    decodesAbandoned.store(abandoned);
}

OpenedImage openImageFile(const QString &path, ImagePurpose purpose)
{
    ensureVipsStarted();
    throwIfAbandoned();
    return identify(regularFileSource(path), purpose);
}

OpenedImage openImageData(const QByteArray &data, ImagePurpose purpose)
{
    ensureVipsStarted();
    if (data.isEmpty())
        throw ImageReadException(ImageReadFailure::unsupportedType);
    VSource source = VSource::new_from_memory(data.constData(), size_t(data.size()));
    OpenedImage opened = identify(source, purpose);
    opened.memory = data;
    return opened;
}

namespace {

// An 8-bit RGBA or RGBX image in memory as 32-bit elements, for OpenCV's moves.
cv::Mat pixelsOf(const VImage &rgba, void *&owned)
{
    size_t size = 0;
    owned = stoppable(rgba).write_to_memory(&size);
    return cv::Mat(rgba.height(), rgba.width(), CV_32SC1, owned);
}

// Turns stored pixels upright by their EXIF orientation, into `target`.
void orient(const cv::Mat &stored, int orientation, cv::Mat &target)
{
    switch (orientation) {
    case 2: cv::flip(stored, target, 1); break;
    case 3: cv::flip(stored, target, -1); break;
    case 4: cv::flip(stored, target, 0); break;
    case 5: cv::transpose(stored, target); break;
    case 6: cv::rotate(stored, target, cv::ROTATE_90_CLOCKWISE); break;
    case 7: {
        cv::Mat transposed;
        cv::transpose(stored, transposed);
        cv::flip(transposed, target, -1);
        break;
    }
    case 8: cv::rotate(stored, target, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    default: stored.copyTo(target); break;
    }
}

} // namespace

QImage decodeUpright(const OpenedImage &opened, int maxPixelSize)
{
    std::vector<void *> owned;
    const auto release = qScopeGuard([&] {
        for (void *memory : owned)
            g_free(memory);
    });
    try {
        const bool shrinkOnLoad = maxPixelSize > 0 && std::string_view(opened.loader).starts_with("jpegload");
        vips::VOption *options = loadOptions();
        if (shrinkOnLoad)
            options->set("shrink", jpegShrink(opened.header, maxPixelSize));
        const VImage loaded = VImage::new_from_source(opened.source, "", options);
        const int orientation = std::clamp(orientationOf(opened.header), 1, 8);

        VImage srgb = toSRGB8(loaded);
        const bool hasAlpha = srgb.bands() == 4;
        const int longer = std::max(srgb.width(), srgb.height());
        if (maxPixelSize > 0 && longer > maxPixelSize)
            srgb = srgb.resize(double(maxPixelSize) / double(longer),
                               VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
        const VImage rgba = hasAlpha ? srgb : srgb.bandjoin_const({255});

        // Pixels are read once, top to bottom, while they are reduced, straight into
        // the memory of the image; only the reduced image is turned upright, which
        // needs its rows in another order.
        const QImage::Format format = hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
        void *memory = nullptr;
        const cv::Mat stored = pixelsOf(rgba, memory);
        if (orientation == 1) {
            return QImage(static_cast<uchar *>(memory), stored.cols, stored.rows, qsizetype(stored.cols) * 4, format,
                          [](void *pixels) { g_free(pixels); }, memory);
        }
        owned.push_back(memory);

        const bool swapped = orientation >= 5;
        QImage image(swapped ? stored.rows : stored.cols, swapped ? stored.cols : stored.rows, format);
        if (image.isNull())
            throw ImageReadException(ImageReadFailure::tooLarge);
        cv::Mat target(image.height(), image.width(), CV_32SC1, image.bits(), size_t(image.bytesPerLine()));
        orient(stored, orientation, target);
        if (target.data != image.bits())
            throw ImageReadException(ImageReadFailure::damaged); // never: the sizes agree
        return image;
    } catch (const vips::VError &) {
        vips_error_clear();
        throwIfAbandoned();
        throw ImageReadException(ImageReadFailure::damaged);
    } catch (const cv::Exception &) {
        throw ImageReadException(ImageReadFailure::damaged);
    }
}
