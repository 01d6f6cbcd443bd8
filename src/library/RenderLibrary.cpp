/*
 * Ties one output folder to the PNG files written into it and to the records file that describes
 * them. Saving and recording are separate steps: save() or saveInBackground() yields a URL, which
 * is then handed to record() or recordInBackground(). A change of folder ends in loadRecords(),
 * which points m_recordsFile at the new place and replaces the shown list. The list is assigned in
 * setRecords() alone, so that is where recordsChanged() comes from. The records file is shared
 * with a one-thread writer pool, so each use of m_recordsFile holds m_recordsFileMutex.
 */
#include "RenderLibrary.h"

#include "core/Async.h"
#include "core/FileAccess.h"
#include "library/FileManager.h"
#include "library/RecentDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kAutoSaveKey = QStringLiteral("autoSave");
const QString kFolderBookmarkKey = QStringLiteral("renderFolderBookmark");

QString cleanFolderPath(const QUrl &folder)
{
    return QDir::cleanPath(folder.toLocalFile());
}

// The stored preference as a boolean; the preferences file keeps no types, so the
// words "true" and "false" count as booleans too.
std::optional<bool> storedBoolean(const QVariant &value)
{
    // Text other than exactly "true" or "false" gives nothing, so the caller's default applies:
    // with "True" stored, auto-save falls back to on.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QLatin1String("true"))
            return true;
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

} // namespace

RenderLibrary::RenderLibrary(QObject *parent)
    : QObject(parent)
{
    // A single thread is what keeps background record writes in the order they were asked for.
    m_recordWriter.setMaxThreadCount(1);
    QSettings settings;
    m_autoSave = storedBoolean(settings.value(kAutoSaveKey)).value_or(true);
    m_folderURL = defaultFolder();

    // A chosen folder is kept as its absolute path; it is used while it still is a
    // directory, and the stored path stays either way.
    const QByteArray bookmark = settings.value(kFolderBookmarkKey).toByteArray();
    if (!bookmark.isEmpty()) {
        const QString path = QFile::decodeName(bookmark);
        // A relative path is refused because it would depend on the working directory of the
        // process.
        if (QFileInfo(path).isAbsolute() && QFileInfo(path).isDir()) {
            // Members are set directly here rather than through setFolder(): nobody can be
            // connected to the signals yet.
            m_folderURL = QUrl::fromLocalFile(QDir::cleanPath(path));
            m_accessing = startFileAccess(path);
        }
    }
    loadRecords();
}

RenderLibrary::~RenderLibrary()
{
    // Records asked for are written before the folder is let go.
    m_recordWriter.waitForDone();
    if (m_accessing)
        stopFileAccess(folderPath());
}

RenderLibrary &RenderLibrary::shared()
{
    // Created on the first call and never deleted, so the destructor does not run for this
    // instance at exit.
    static RenderLibrary *instance = new RenderLibrary;
    return *instance;
}

void RenderLibrary::setAutoSave(bool autoSave)
{
    if (m_autoSave == autoSave)
        return;
    m_autoSave = autoSave;
    QSettings().setValue(kAutoSaveKey, autoSave);
    Q_EMIT autoSaveChanged();
}

QUrl RenderLibrary::defaultFolder()
{
    QString pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).value(0);
    if (pictures.isEmpty())
        pictures = QDir::home().filePath(QStringLiteral("Pictures"));
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(pictures).filePath(QStringLiteral("Velmora"))));
}

void RenderLibrary::chooseFolder(const QUrl &chosen)
{
    useFolder(chosen); // a cancelled dialog gives an empty URL, which changes nothing
}

void RenderLibrary::useFolder(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return;
    // Access is given back before setFolder(), because folderPath() names the old folder only
    // until m_folderURL changes.
    if (m_accessing)
        stopFileAccess(folderPath());
    const QString path = cleanFolderPath(folder);
    setFolder(QUrl::fromLocalFile(path), startFileAccess(path));
    // The path is stored in the file system's encoding, which the constructor undoes with
    // decodeName().
    if (QFileInfo(path).isAbsolute())
        QSettings().setValue(kFolderBookmarkKey, QFile::encodeName(path));
    loadRecords();
}

void RenderLibrary::resetFolder()
{
    QSettings().remove(kFolderBookmarkKey);
    if (m_accessing)
        stopFileAccess(folderPath());
    // The default folder needs no startFileAccess(), hence false; nothing has to be stopped for it
    // later.
    setFolder(defaultFolder(), false);
    loadRecords();
}

void RenderLibrary::revealFolder()
{
    QDir().mkpath(folderPath()); // a failure still opens what is there
    FileManager::showFolder(folderPath());
}

// Fixes everything the write needs at the time of the call. A photo name "beach/1 " with detail
// "16/9" gives "beach-1-", the cleaned file tag, then "-16-9"; the extension and any "-2" are
// added by writeRenderFile().
RenderFileJob RenderLibrary::saveJob(const Render &render, const QString &photoName) const
{
    // The detail is our own resolution or factor label; a "/" in it (a hand-edited
    // record) must still not lead into another folder.
    QString detail = render.detail;
    detail.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString base = fileNameComponent(photoName) + QLatin1Char('-') + fileNameComponent(fileTag(render))
                         + QLatin1Char('-') + detail;
    return {folderPath(), base, render.image};
}

QUrl RenderLibrary::save(const Render &render, const QString &photoName)
{
    return QUrl::fromLocalFile(writeRenderFile(saveJob(render, photoName)));
}

QFuture<QUrl> RenderLibrary::saveInBackground(const Render &render, const QString &photoName) const
{
    // The job is captured by value and `this` is not, so a later change of folder does not
    // redirect the write and the library need not outlive it.
    return QtConcurrent::run([job = saveJob(render, photoName)] { return QUrl::fromLocalFile(writeRenderFile(job)); });
}

namespace {

// Replaces any record of the same file and places this one last.
void addRecord(QList<RenderRecord> &records, const RenderRecord &record)
{
    // File names are unique in the list, and its order stands for age: the last record is the
    // newest, which recentRenders() relies on.
    records.removeIf([&](const RenderRecord &existing) { return existing.file == record.file; });
    records.append(record);
}

} // namespace

std::optional<RenderRecord> RenderLibrary::recordOf(const Render &render, const QUrl &file,
                                                    const std::optional<QUrl> &photo) const
{
    if (!file.isLocalFile())
        return std::nullopt;
    const QString path = QDir::cleanPath(file.toLocalFile());
    // Only a file directly in the folder qualifies, one in a sub-folder does not. The comparison
    // is textual, so both sides must be cleaned paths; symbolic links are not resolved.
    if (QFileInfo(path).path() != folderPath())
        return std::nullopt;

    RenderRecord record;
    record.file = QFileInfo(path).fileName();
    if (photo)
        record.sourcePath = photo->isLocalFile() ? photo->toLocalFile() : photo->path();
    record.tool = rawValue(render.tool);
    record.label = render.label;
    record.resolution = render.detail;
    record.createdAt = secondsSinceReferenceDate(render.createdAt);
    return record;
}

void RenderLibrary::showWritten(QList<RenderRecord> written)
{
    // Without this, a finished write would make later ones vanish for a moment: with A and B
    // queued, the file holds only A after the first write, and B is put back here.
    for (const RenderRecord &pending : std::as_const(m_unwritten))
        addRecord(written, pending);
    setRecords(std::move(written));
}

void RenderLibrary::record(const Render &render, const QUrl &file, const std::optional<QUrl> &photo)
{
    const std::optional<RenderRecord> record = recordOf(render, file, photo);
    if (!record)
        return;
    const auto add = [&record](QList<RenderRecord> &records) { addRecord(records, *record); };
    std::optional<QList<RenderRecord>> written;
    {
        // The lock ends with this block, before any signal is emitted: a slot that called back
        // into the library would otherwise lock the same non-recursive mutex twice.
        std::lock_guard lock(m_recordsFileMutex);
        written = m_recordsFile.update(add);
    }
    if (written) {
        showWritten(std::move(*written));
        return;
    }
    // The file could not be written (errors here are not the user's to handle):
    // the record still shows for this run.
    QList<RenderRecord> records = m_records;
    add(records);
    setRecords(std::move(records));
}

void RenderLibrary::recordInBackground(const Render &render, const QUrl &file, const std::optional<QUrl> &photo)
{
    const std::optional<RenderRecord> made = recordOf(render, file, photo);
    if (!made)
        return;
    const RenderRecord record = *made;
    // Stays on this list until the write finishes, so that showWritten() keeps the record visible
    // meanwhile.
    m_unwritten.append(record);
    QList<RenderRecord> shown = m_records;
    addRecord(shown, record);
    setRecords(std::move(shown));

    // The folder is captured as it is now, since the user may pick another before the writer gets
    // to this record.
    const QString folder = folderPath();
    QFuture<std::optional<QList<RenderRecord>>> written = QtConcurrent::run(&m_recordWriter, [this, record, folder] {
        std::lock_guard lock(m_recordsFileMutex);
        // The folder may have been changed since: the record goes where its file is.
        RecordsFile elsewhere(folder);
        // Compared under the lock, because loadRecords() may replace m_recordsFile from the main
        // thread.
        RecordsFile &records = m_recordsFile.folder() == folder ? m_recordsFile : elsewhere;
        return records.update([&record](QList<RenderRecord> &onDisk) { addRecord(onDisk, record); });
    });
    whenFinished(written, this, [this, record, folder](const QFuture<std::optional<QList<RenderRecord>>> &done) {
        // Taken off before showWritten(), which would otherwise append it again behind records
        // already in the file. Success or failure makes no difference here.
        m_unwritten.removeOne(record);
        // A result for a folder no longer shown must not replace the current list; no result at
        // all is treated like a failed write.
        if (folder != folderPath() || done.resultCount() == 0 || !done.result())
            return; // a failed write leaves the record shown for this run
        showWritten(*done.result());
    });
}

void RenderLibrary::saveRecords()
{
    const QList<RenderRecord> mine = m_records;
    std::optional<QList<RenderRecord>> written;
    {
        std::lock_guard lock(m_recordsFileMutex);
        written = m_recordsFile.update([&mine](QList<RenderRecord> &records) {
            // A set of names keeps the merge linear in the number of records. With X and A on disk
            // and A and B here, the file becomes X, A, B: this library's version of A wins.
            QSet<QString> files;
            for (const RenderRecord &record : mine)
                files.insert(record.file);
            records.removeIf([&](const RenderRecord &theirs) { return files.contains(theirs.file); });
            records += mine;
        });
    }
    if (written)
        showWritten(std::move(*written));
}

QList<RenderRecord> RenderLibrary::recentRenders(int limit) const
{
    QList<RenderRecord> recent;
    const FolderMembership folder(folderPath());
    // Walks from the newest end and stops at the limit, so old records cost no file system checks.
    // Records whose files are gone are passed over but stay in m_records.
    for (auto it = m_records.crbegin(); it != m_records.crend() && recent.size() < limit; ++it) {
        if (folder.contains(it->file))
            recent.append(*it);
    }
    return recent;
}

std::optional<Render> RenderLibrary::render(const RenderRecord &record) const
{
    return renderFromFile(record, folderPath());
}

QFuture<std::optional<Render>> RenderLibrary::loadRender(const RenderRecord &record) const
{
    // The folder path is taken on the calling thread; the worker never touches the library.
    return QtConcurrent::run([record, folder = folderPath()] { return renderFromFile(record, folder); });
}

QList<QUrl> RenderLibrary::recentPhotos(int limit) const
{
    return RecentDocuments::recentImageFiles(limit);
}

QString RenderLibrary::fileNameComponent(const QString &text)
{
    // " a/b:c " becomes "a-b-c". Blanks inside the text stay, and a text of blanks alone becomes
    // empty.
    static const QRegularExpression separators(QStringLiteral("[/:\\\\]"));
    QString cleaned = text;
    cleaned.replace(separators, QStringLiteral("-"));
    qsizetype begin = 0;
    qsizetype end = cleaned.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(cleaned[begin]))
        ++begin;
    while (end > begin && blank(cleaned[end - 1]))
        --end;
    return cleaned.mid(begin, end - begin);
}

void RenderLibrary::setFolder(const QUrl &folder, bool accessing)
{
    // Slots of folderURLChanged() run before the callers reach loadRecords(), so records() still
    // holds the previous folder's list at that point.
    if (m_folderURL != folder) {
        m_folderURL = folder;
        Q_EMIT folderURLChanged();
    }
    setAccessing(accessing);
}

void RenderLibrary::setAccessing(bool accessing)
{
    if (m_accessing == accessing)
        return;
    m_accessing = accessing;
    Q_EMIT accessingChanged();
}

void RenderLibrary::loadRecords()
{
    RecordsReading reading;
    {
        std::lock_guard lock(m_recordsFileMutex);
        // Swapped under the lock because the writer may be comparing or updating this object.
        m_recordsFile = RecordsFile(folderPath());
        m_recordsFile.sweepLeftovers();
        reading = m_recordsFile.load();
    }
    // Two unreadable objects in a file that was also cut short count as 3.
    const int skipped = reading.skipped + (reading.damaged ? 1 : 0);
    if (m_skippedRecords != skipped) {
        m_skippedRecords = skipped;
        Q_EMIT skippedRecordsChanged();
    }
    setRecords(std::move(reading.records));
}

void RenderLibrary::setRecords(QList<RenderRecord> records)
{
    // An equal list emits nothing, so reloading an unchanged file does not make the views rebuild.
    if (m_records == records)
        return;
    m_records = std::move(records);
    Q_EMIT recordsChanged();
}

QString RenderLibrary::folderPath() const
{
    return cleanFolderPath(m_folderURL);
}
