#include "RenderFiles.h"

#include "imaging/ImageFiles.h"
#include "imaging/Thumbnail.h"
#include "library/RecordsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kThumbnailSide = 320;
constexpr double kPngQuality = 0.95; // ignored by PNG

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

namespace {

QString candidateName(const QString &baseName, int n)
{
    return n == 1 ? baseName + QStringLiteral(".png") : QStringLiteral("%1-%2.png").arg(baseName).arg(n);
}

RenderSaveError cannotSave(const QString &name, const QString &folder, const QString &reason)
{
    return RenderSaveError(QStringLiteral("The file “%1” couldn’t be saved in the folder “%2”. %3")
                               .arg(name, QFileInfo(folder).fileName(), reason));
}

// Gives the complete file at `temporary` the name `target` unless that name is
// taken. True when it did; false when the name is taken; errno otherwise.
enum class Claim { claimed, taken, failed };

Claim claimName(const QByteArray &temporary, const QByteArray &target)
{
    if (::link(temporary.constData(), target.constData()) == 0) {
        ::unlink(temporary.constData());
        return Claim::claimed;
    }
    if (errno == EEXIST)
        return Claim::taken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
        return Claim::failed;
    // A file system without hard links: a rename that refuses to replace.
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return Claim::claimed;
    return errno == EEXIST ? Claim::taken : Claim::failed;
}

} // namespace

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

    // The whole file is written under a hidden name first and only then linked to
    // its real name, which fails rather than replaces when another save took it: a
    // save killed at any moment leaves no empty or partial file under a render's
    // name, only the hidden one, which the next start sweeps away.
    QTemporaryFile file(QDir(job.folder).filePath(temporaryNamePrefix(QStringLiteral("save"))
                                                  + QString::number(QCoreApplication::applicationPid())
                                                  + QStringLiteral("-XXXXXX.png")));
    if (!file.open() || !giveUsualFileMode(file) || file.write(bytes) != bytes.size() || !file.flush())
        throw cannotSave(candidateName(job.baseName, 1), job.folder, file.errorString());
    file.close();
    const QByteArray temporary = QFile::encodeName(file.fileName());

    for (int n = 1;; ++n) {
        const QString path = QDir(job.folder).filePath(candidateName(job.baseName, n));
        switch (claimName(temporary, QFile::encodeName(path))) {
        case Claim::claimed:
            file.setAutoRemove(false); // it has its real name now
            return path;
        case Claim::taken:
            continue;
        case Claim::failed: {
            const int error = errno;
            throw cannotSave(candidateName(job.baseName, n), job.folder, systemError(error));
        }
        }
    }
}

std::optional<Render> renderFromFile(const RenderRecord &record, const QString &folder)
{
    if (!staysInFolder(record.file, folder))
        return std::nullopt;
    const QString path = QDir(folder).filePath(record.file);
    std::optional<QImage> image = decodeImage(path, ImagePurpose::render);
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

FolderMembership::FolderMembership(const QString &folder)
    : m_folder(folder), m_resolvedFolder(QFileInfo(folder).canonicalFilePath())
{
}

bool FolderMembership::contains(const QString &name) const
{
    if (m_resolvedFolder.isEmpty() || !isPlainFileName(name))
        return false;
    const QString path = QDir(m_folder).filePath(name);
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    if (S_ISREG(status.st_mode))
        return true; // a plain file directly in the folder
    // A symbolic link in the folder may lead anywhere: only what it resolves to counts.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return !resolved.isEmpty() && QFileInfo(resolved).path() == m_resolvedFolder && QFileInfo(resolved).isFile();
}

bool staysInFolder(const QString &name, const QString &folder)
{
    return FolderMembership(folder).contains(name);
}
