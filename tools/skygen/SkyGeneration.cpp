/*
 * Compares a key for each wanted file with the manifest of the last run and rebuilds just what
 * differs. Planning settles a file at once if it is up to date or can be copied from the cache;
 * the rest become jobs, sorted by estimated cost. Worker threads, the caller among them, take jobs
 * from a shared counter and write each result to the cache, the resource folder and the manifest.
 * One mutex guards the results they share. Stale outputs are deleted only after all workers have
 * joined without a failure.
 */
#include "SkyGeneration.h"

#include "PaperTexture.h"
#include "ParallelRows.h"
#include "SkyRenderer.h"

#include "imaging/ImageFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace skygen {

namespace {

constexpr int kTextureVersion = 1;
constexpr std::uint64_t kTextureSeed = 0x7e47u;

using Manifest = QHash<QString, QByteArray>;

// Each line is a path, a tab and a key. A missing manifest reads as empty, so no path matches its
// key and every file counts as changed. Lines without a path before the tab are dropped, and a
// repeated path keeps its last key.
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
    // QHash has no stable order; sorting gives equal manifests equal bytes.
    paths.sort();
    QByteArray text;
    for (const QString &p : paths)
        text += p.toUtf8() + '\t' + manifest.value(p) + '\n';
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves the previous manifest whole.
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
    // Hex output holds no tab, newline or slash, so a key fits both a manifest line and a cache
    // file name.
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

QByteArray skyKey(const SkyRecipe &recipe, const OutputSettings &settings)
{
    // The separators keep neighbouring numbers apart: 300x1500 and 3001x500 would otherwise give
    // the same text. Quality enters with six significant digits, so smaller differences do not
    // change the key.
    return digest("sky:" + QByteArray::number(kGeneratorVersion) + ':' + QByteArray::number(settings.width) + 'x'
                  + QByteArray::number(settings.height) + ":q" + QByteArray::number(settings.jpegQuality, 'g', 6) + ':'
                  + recipeKey(recipe));
}

// The generator version is not part of this key, so a change to how the texture is drawn needs a
// new kTextureVersion to take effect.
QByteArray textureKey(const OutputSettings &settings)
{
    return digest("texture:" + QByteArray::number(kTextureVersion) + ':' + QByteArray::number(settings.textureSize)
                  + ':' + QByteArray::number(qulonglong(kTextureSeed)));
}

// The cache file of a render key; the extension keeps the format visible.
QString cachedFile(const QString &cacheDirectory, const QString &relative, const QByteArray &key)
{
    return QDir(cacheDirectory).filePath(QString::fromLatin1(key) + QLatin1Char('.') + QFileInfo(relative).suffix());
}

std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file counts as absent, so a blank cache entry leads to a fresh render instead of a
    // copy.
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// A rough relative render time, only for ordering the work.
float estimatedCost(const SkyRecipe &recipe)
{
    // A sky with an aurora, one shelf and one cumulus layer costs 2 + 6 + 2.5 = 10.5; a clear one
    // without aurora costs 1.
    float cost = 1.0f + (recipe.aurora.intensity > 0.0f ? 1.0f : 0.0f);
    for (const CloudLayer &layer : recipe.clouds) {
        switch (layer.kind) {
        case CloudKind::cumulonimbus:
        case CloudKind::shelf: cost += 6.0f; break;
        case CloudKind::cumulus:
        case CloudKind::towering: cost += 2.5f; break;
        default: cost += 0.6f; break;
        }
    }
    return cost;
}

} // namespace

QString defaultCacheDirectory()
{
    const QString chosen = qEnvironmentVariable("VELMORA_SKY_CACHE");
    if (!chosen.isEmpty())
        return chosen;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // An empty result switches the cache off in generateResources.
    return cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("velmora/skies"));
}

QString skyFilePath(const SkyRecipe &recipe)
{
    return QStringLiteral("Skies/%1/%2.jpg").arg(recipe.category, recipe.name);
}

GenerationSummary generateResources(const QString &resourceDirectory, const QString &manifestPath,
                                    const std::vector<SkyRecipe> &skies, const OutputSettings &settings, bool force,
                                    const std::function<void(const QString &)> &log,
                                    const QString &cacheDirectory)
{
    const QDir root(resourceDirectory);
    const Manifest previous = readManifest(manifestPath);
    Manifest current;
    GenerationSummary summary;

    struct Job {
        QString path;
        QByteArray key;
        std::function<QByteArray()> make;
        float cost = 1.0f;
    };
    std::vector<Job> jobs;
    // Runs on the calling thread before any worker starts, so it changes current and summary
    // without the lock.
    auto plan = [&](const QString &relative, const QByteArray &key, std::function<QByteArray()> make, float cost) {
        // The size test also catches an output that was deleted or left empty although its key
        // still matches.
        if (!force && previous.value(relative) == key && QFileInfo(root.filePath(relative)).size() > 0) {
            current.insert(relative, key);
            summary.unchanged << relative;
            // A folder rendered before the cache existed fills it, for the next checkout.
            if (!cacheDirectory.isEmpty() && !QFileInfo::exists(cachedFile(cacheDirectory, relative, key))) {
                if (const std::optional<QByteArray> bytes = readWhole(root.filePath(relative)))
                    writeFile(cachedFile(cacheDirectory, relative, key), *bytes);
            }
            return;
        }
        if (!force && !cacheDirectory.isEmpty()) {
            if (const std::optional<QByteArray> cached = readWhole(cachedFile(cacheDirectory, relative, key))) {
                writeFile(root.filePath(relative), *cached);
                current.insert(relative, key);
                summary.reused << relative;
                return;
            }
        }
        jobs.push_back({relative, key, std::move(make), cost});
    };
    // Its cost of 0.1 lies below the minimum of 1 for a sky, so the texture is rendered last.
    plan(kTextureFile, textureKey(settings), [settings] {
        return encodeImage(paperTexture(settings.textureSize, kTextureSeed), ImageFileType::png, 1.0);
    }, 0.1f);
    for (const SkyRecipe &recipe : skies) {
        plan(skyFilePath(recipe), skyKey(recipe, settings), [recipe, settings] {
            return encodeImage(renderSky(recipe, settings.width, settings.height), ImageFileType::jpeg,
                               settings.jpegQuality);
        }, estimatedCost(recipe));
    }
    // Longest first, so the two cores finish together instead of one waiting on a
    // storm started last.
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job &a, const Job &b) { return a.cost > b.cost; });

    // One whole sky per core: each renders on its own thread, so the parts of a render
    // that cannot be shared out (encoding, star placement) overlap with another sky.
    std::mutex mutex;
    // Each fetch_add hands out a different index, and jobs no longer changes once sorted, so
    // workers read it without the lock.
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    auto worker = [&] {
        const SingleThreadScope oneThread;
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= jobs.size())
                return;
            const Job &job = jobs[index];
            try {
                {
                    // Holding the lock here keeps calls to log from overlapping. After a failure,
                    // the other workers finish the job in hand and stop at this check.
                    const std::lock_guard lock(mutex);
                    if (failure)
                        return;
                    if (log)
                        log(job.path);
                }
                // Rendering stays outside the lock; under it, skies would be made one at a time.
                const QByteArray bytes = job.make();
                // Into the cache first: a render the build was interrupted after is not lost.
                if (!cacheDirectory.isEmpty())
                    writeFile(cachedFile(cacheDirectory, job.path, job.key), bytes);
                writeFile(root.filePath(job.path), bytes);
                // Covers the manifest write too, so two workers never save it at once. If that
                // write throws, unwinding releases the lock before the handler takes it again.
                const std::lock_guard lock(mutex);
                current.insert(job.path, job.key);
                summary.written << job.path;
                // Keep entries of files not yet visited, so an interrupted run loses nothing.
                Manifest progress = previous;
                for (auto it = current.constBegin(); it != current.constEnd(); ++it)
                    progress.insert(it.key(), it.value());
                writeManifest(manifestPath, progress);
            } catch (...) {
                const std::lock_guard lock(mutex);
                // Only the first exception is kept; letting one escape a thread would terminate
                // the program.
                if (!failure)
                    failure = std::current_exception();
                return;
            }
        }
    };
    // The caller is one of the workers: three jobs on eight cores start two extra threads. With no
    // jobs none start, and the caller's own pass returns at once.
    const int threads = std::min(workerCount(), int(jobs.size()));
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(worker);
    worker();
    for (std::thread &thread : pool)
        thread.join();
    // Rethrowing before the clean-up means a failed run deletes nothing and leaves the last saved
    // progress in the manifest.
    if (failure)
        std::rethrow_exception(failure);

    // Files an earlier run made that no recipe makes any more (a sky renamed or dropped).
    for (auto it = previous.constBegin(); it != previous.constEnd(); ++it) {
        // By now current holds every planned path, so whatever is missing from it is no longer
        // wanted.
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
