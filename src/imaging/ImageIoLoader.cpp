// ImageFiles.h for the application: each function loads the image I/O module on its
// first call (or prepareImageFiles() does, on a worker after the first frame) and
// passes the call on to it.

#include "ImageIoModule.h"
#include "ImageReadFailure.h"
#include "core/Resources.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <utility>

namespace {

// Holds either a usable table and an empty error, or a null table and the text saying why.
struct LoadedModule {
    const ImageIoFunctions *functions = nullptr;
    QString error;
};

// Remembers the last request, so that a module loaded after it is told as well.
std::atomic<bool> decodesAbandoned{false};
// Stays null until a module has been accepted. It lets setImageDecodesAbandoned() reach the module
// without starting a load, which functions() would do.
std::atomic<const ImageIoFunctions *> loadedFunctions{nullptr};

// Installed beside the programs' bin folder, as the resources are; else the build's own.
QStringList modulePaths()
{
    QStringList paths;
    if (const QString installed = installedPath(QStringLiteral("lib/velmora/libvelmora-imageio.so")); !installed.isEmpty())
        paths << installed;
    paths << QStringLiteral(VELMORA_BUILD_IMAGE_IO_MODULE);
    return paths;
}

// Tries the paths in order and keeps the first module whose version matches. A candidate that
// fails adds its reason to the list and the next is tried.
LoadedModule load()
{
    LoadedModule loaded;
    QStringList failures;
    for (const QString &path : modulePaths()) {
        // An absent file is not counted as a failure, so an empty list at the end means that
        // nothing was installed.
        if (!QFileInfo(path).isFile())
            continue;
        // RTLD_NOW resolves the module's function symbols at once, so a missing one fails here
        // with a message and not in the middle of a later call. RTLD_LOCAL keeps its symbols from
        // being offered to libraries loaded later.
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror() describes the latest failure and is reset by reading it, so it is copied
            // before another dl call.
            failures << QString::fromLocal8Bit(dlerror());
            continue;
        }
        auto entry = reinterpret_cast<ImageIoEntryPoint>(dlsym(handle, kImageIoEntryPoint));
        const ImageIoFunctions *functions = entry != nullptr ? entry() : nullptr;
        // The version is the table's first member, so it can be read even when the members after
        // it differ. No function pointer may be used before this check passes.
        if (functions == nullptr || functions->version != ImageIoFunctions::kVersion) {
            failures << QStringLiteral("%1 is from another build").arg(path);
            continue;
        }
        loaded.functions = functions;
        // Published before the flag is read, while setImageDecodesAbandoned() stores the flag
        // before it reads this pointer. With either order reversed, both sides could miss a
        // request made in between.
        loadedFunctions.store(functions);
        functions->setImageDecodesAbandoned(decodesAbandoned.load());
        return loaded;
    }
    loaded.error = failures.isEmpty() ? QStringLiteral("the image library is not installed")
                                      : QStringLiteral("the image library could not be loaded: %1")
                                            .arg(failures.join(QStringLiteral("; ")));
    std::fprintf(stderr, "velmora: %s\n", qPrintable(loaded.error));
    return loaded;
}

// The static is initialised once, and threads arriving meanwhile wait for it. A failed load is
// kept too: it is not tried again, and its message is printed once per process.
const LoadedModule &module()
{
    static const LoadedModule loaded = load();
    return loaded;
}

// Loads the module on the first call; null for the rest of the run when that failed.
const ImageIoFunctions *functions()
{
    return module().functions;
}

// The module's function called with the arguments; when the module could not be
// loaded, a reading function throws why and a decoding one gives `otherwise`.
template <typename Function, typename... Args>
auto readOrThrow(Function ImageIoFunctions::*function, Args &&...args)
{
    // The argument is a pointer to a table member: ->* picks the function pointer out of the
    // loaded table, which is then called.
    if (const ImageIoFunctions *io = functions())
        return (io->*function)(std::forward<Args>(args)...);
    // For systemError, reason() returns the text passed along, so the load error itself becomes
    // the explanation.
    throw ImageReadException(ImageReadFailure::systemError, module().error);
}

// Result is deduced from the fallback and not from the table, so callers pass a fully typed empty
// value. Exceptions from the module's function are not caught here.
template <typename Function, typename Result, typename... Args>
Result decodeOr(Function ImageIoFunctions::*function, Result otherwise, Args &&...args)
{
    if (const ImageIoFunctions *io = functions())
        return (io->*function)(std::forward<Args>(args)...);
    return otherwise;
}

} // namespace

// Called on a worker, this takes both the module load and the libvips start off the first image. A
// failed load does not throw here; it shows in the later calls.
void prepareImageFiles()
{
    if (const ImageIoFunctions *io = functions())
        io->prepareImageFiles();
}

void setImageDecodesAbandoned(bool abandoned)
{
    // Never loads the module: at quit there may be nothing to stop.
    decodesAbandoned.store(abandoned);
    if (const ImageIoFunctions *io = loadedFunctions.load())
        io->setImageDecodesAbandoned(abandoned);
}

// Does not use readOrThrow(), because without the module this has to fail as encodeFailed and not
// as a read failure.
QByteArray encodeImage(const QImage &image, ImageFileType type, double quality)
{
    if (const ImageIoFunctions *io = functions())
        return io->encodeImage(image, type, quality);
    throw ImageFileException(ImageEncodingError::encodeFailed);
}

QByteArray downsampledJPEG(const QString &path, int maxPixelSize, double quality)
{
    return readOrThrow(&ImageIoFunctions::downsampledJPEG, path, maxPixelSize, quality);
}

EncodedImage mirroredJPEG(const QString &path)
{
    return readOrThrow(&ImageIoFunctions::mirroredJPEG, path);
}

QSizeF readOrientedPixelSize(const QString &path)
{
    return readOrThrow(&ImageIoFunctions::readOrientedPixelSize, path);
}

QImage readThumbnail(const QString &path, int maxPixelSize)
{
    return readOrThrow(&ImageIoFunctions::readThumbnail, path, maxPixelSize);
}

QImage readPreview(const QString &path)
{
    return readOrThrow(&ImageIoFunctions::readPreview, path);
}

QImage readImage(const QString &path, ImagePurpose purpose)
{
    return readOrThrow(&ImageIoFunctions::readImage, path, purpose);
}

// An empty result can mean an unreadable file or a module that did not load;
// readOrientedPixelSize() tells them apart.
std::optional<QSizeF> orientedPixelSize(const QString &path)
{
    return decodeOr(&ImageIoFunctions::orientedPixelSize, std::optional<QSizeF>(), path);
}

std::optional<QImage> decodeThumbnail(const QString &path, int maxPixelSize)
{
    return decodeOr(&ImageIoFunctions::decodeThumbnail, std::optional<QImage>(), path, maxPixelSize);
}

std::optional<QImage> decodePreview(const QString &path)
{
    return decodeOr(&ImageIoFunctions::decodePreview, std::optional<QImage>(), path);
}

std::optional<QImage> decodeImage(const QString &path, ImagePurpose purpose)
{
    return decodeOr(&ImageIoFunctions::decodeImage, std::optional<QImage>(), path, purpose);
}

std::optional<QImage> decodeImageData(const QByteArray &data, ImagePurpose purpose)
{
    // The purpose is passed explicitly, since a call through a function pointer has no default
    // arguments.
    return decodeOr(&ImageIoFunctions::decodeImageData, std::optional<QImage>(), data, purpose);
}

ImageDataHeader inspectImageData(const QByteArray &data)
{
    // Without the module, the default header reports notAnImage even for valid data.
    return decodeOr(&ImageIoFunctions::inspectImageData, ImageDataHeader(), data);
}
