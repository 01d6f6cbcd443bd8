#include "RenderFiles.h"

#include "imaging/ImageFiles.h"
#include "imaging/Thumbnail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kThumbnailSide = 320;
constexpr double kPngQuality = 0.95; // ignored by PNG

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString reserveRenderName(const QString &folder, const QString &baseName)
{
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? baseName + QStringLiteral(".png")
                                    : QStringLiteral("%1-%2.png").arg(baseName).arg(n);
        const QString path = QDir(folder).filePath(name);
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            ::close(descriptor);
            return path;
        }
        if (errno != EEXIST)
            throw RenderSaveError(QStringLiteral("The file “%1” couldn’t be saved in the folder “%2”. %3")
                                      .arg(name, QFileInfo(folder).fileName(), systemError(errno)));
    }
}

QString writeRenderFile(const RenderFileJob &job)
{
    if (!QDir().mkpath(job.folder))
        throw RenderSaveError(QStringLiteral("The folder “%1” couldn’t be created.").arg(QFileInfo(job.folder).fileName()));

    QByteArray bytes;
    try {
        bytes = encodeImage(job.image, ImageFileType::png, kPngQuality);
    } catch (const ImageFileException &error) {
        throw RenderSaveError(description(error.error()));
    }

    const QString path = reserveRenderName(job.folder, job.baseName);
    // Written beside the placeholder and renamed over it, so the name never shows a
    // partial file.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        const QString reason = file.errorString();
        QFile::remove(path);
        throw RenderSaveError(QStringLiteral("The file “%1” couldn’t be saved. %2").arg(QFileInfo(path).fileName(), reason));
    }
    return path;
}

std::optional<Render> renderFromFile(const RenderRecord &record, const QString &folder)
{
    if (!isPlainFileName(record.file))
        return std::nullopt;
    const QString path = QDir(folder).filePath(record.file);
    std::optional<QImage> image = decodeImage(path);
    if (!image)
        return std::nullopt;

    Render render;
    render.tool = fromRawValue<Mode>(record.tool).value_or(Mode::skyReplace);
    render.label = record.label;
    render.resolution = fromRawValue<OutputResolution>(record.resolution).value_or(OutputResolution::one);
    render.detail = record.resolution;
    render.elapsed = 0;
    render.image = *image;
    render.thumbnail = makeThumbnail(kThumbnailSide, *image).value_or(*image);
    render.createdAt = record.createdDate();
    render.savedURL = QUrl::fromLocalFile(path);
    render.adjustments = Adjustments::neutral();
    return render;
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
           && name != QLatin1String(".") && name != QLatin1String("..");
}
