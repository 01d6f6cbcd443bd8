#include "SkyGeneration.h"

#include "PaperTexture.h"
#include "SkyRenderer.h"

#include "imaging/ImageFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <stdexcept>

namespace skygen {

namespace {

constexpr int kTextureVersion = 1;
constexpr std::uint64_t kTextureSeed = 0x7e47u;

using Manifest = QHash<QString, QByteArray>;

Manifest readManifest(const QString &path)
{
    Manifest manifest;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return manifest;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const int tab = line.indexOf('\t');
        if (tab > 0)
            manifest.insert(QString::fromUtf8(line.left(tab)), line.mid(tab + 1));
    }
    return manifest;
}

void writeManifest(const QString &path, const Manifest &manifest)
{
    QStringList paths = manifest.keys();
    paths.sort();
    QByteArray text;
    for (const QString &p : paths)
        text += p.toUtf8() + '\t' + manifest.value(p) + '\n';
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error("cannot write the sky manifest " + path.toStdString());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray digest(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

QByteArray skyKey(const SkyRecipe &recipe, const OutputSettings &settings)
{
    return digest("sky:" + QByteArray::number(kGeneratorVersion) + ':' + QByteArray::number(settings.width) + 'x'
                  + QByteArray::number(settings.height) + ":q" + QByteArray::number(settings.jpegQuality, 'g', 6) + ':'
                  + recipeKey(recipe));
}

QByteArray textureKey(const OutputSettings &settings)
{
    return digest("texture:" + QByteArray::number(kTextureVersion) + ':' + QByteArray::number(settings.textureSize)
                  + ':' + QByteArray::number(qulonglong(kTextureSeed)));
}

} // namespace

QString skyFilePath(const SkyRecipe &recipe)
{
    return QStringLiteral("Skies/%1/%2.jpg").arg(recipe.category, recipe.name);
}

GenerationSummary generateResources(const QString &resourceDirectory, const QString &manifestPath,
                                    const std::vector<SkyRecipe> &skies, const OutputSettings &settings, bool force,
                                    const std::function<void(const QString &)> &log)
{
    const QDir root(resourceDirectory);
    const Manifest previous = readManifest(manifestPath);
    Manifest current;
    GenerationSummary summary;

    auto upToDate = [&](const QString &relative, const QByteArray &key) {
        return !force && previous.value(relative) == key && QFileInfo(root.filePath(relative)).size() > 0;
    };
    auto produce = [&](const QString &relative, const QByteArray &key, const std::function<QByteArray()> &make) {
        if (upToDate(relative, key)) {
            current.insert(relative, key);
            summary.unchanged << relative;
            return;
        }
        if (log)
            log(relative);
        writeFile(root.filePath(relative), make());
        current.insert(relative, key);
        summary.written << relative;
        // Keep entries of files not yet visited, so an interrupted run loses nothing.
        Manifest progress = previous;
        for (auto it = current.constBegin(); it != current.constEnd(); ++it)
            progress.insert(it.key(), it.value());
        writeManifest(manifestPath, progress);
    };

    produce(kTextureFile, textureKey(settings), [&] {
        return encodeImage(paperTexture(settings.textureSize, kTextureSeed), ImageFileType::png, 1.0);
    });
    for (const SkyRecipe &recipe : skies) {
        produce(skyFilePath(recipe), skyKey(recipe, settings), [&] {
            return encodeImage(renderSky(recipe, settings.width, settings.height), ImageFileType::jpeg,
                               settings.jpegQuality);
        });
    }

    // Files an earlier run made that no recipe makes any more (a sky renamed or dropped).
    for (auto it = previous.constBegin(); it != previous.constEnd(); ++it) {
        if (current.contains(it.key()))
            continue;
        const QString path = root.filePath(it.key());
        if (QFile::exists(path) && QFile::remove(path))
            summary.removed << it.key();
        QDir().rmdir(QFileInfo(path).absolutePath()); // only succeeds when empty
    }
    writeManifest(manifestPath, current);
    return summary;
}

} // namespace skygen
