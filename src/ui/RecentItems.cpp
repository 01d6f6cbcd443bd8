/*
 * Fills the two tile lists: renders within the call to reload(), photos later, when a worker has
 * read them. The render records are kept beside the list built from them in the same order, so one
 * index from QML fits both. Each list signals a change only when its new entries differ from the
 * old ones.
 */
#include "RecentItems.h"

#include "core/Async.h"
#include "library/FileManager.h"
#include "library/RecentDocuments.h"
#include "library/RenderLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

RecentItems::RecentItems(QObject *parent) : QObject(parent) {}

QString RecentItems::photoCaption(const QUrl &photo)
{
    // Only the last extension is cut: "alps.v2.jpg" gives "alps.v2".
    return QFileInfo(photo.toLocalFile()).completeBaseName();
}

QString RecentItems::renderCaption(const RenderRecord &record)
{
    return record.label + QStringLiteral(" · ") + record.resolution;
}

QUrl RecentItems::renderFile(const RenderRecord &record) const
{
    const QString folder = RenderLibrary::shared().folderURL().toLocalFile();
    return QUrl::fromLocalFile(QDir(folder).filePath(record.file));
}

void RecentItems::reload()
{
    // A dozen file checks against the library's own records: quick, and the records
    // belong to the main thread.
    m_renderRecords = RenderLibrary::shared().recentRenders(kRenderLimit);
    QVariantList renders;
    for (const RenderRecord &record : std::as_const(m_renderRecords))
        renders.append(QVariantMap{{QStringLiteral("url"), renderFile(record)},
                                   {QStringLiteral("caption"), renderCaption(record)}});
    // The records above are replaced even when the lists compare equal, so renderRecord() also
    // returns fresh values of fields the tiles do not show.
    if (renders != m_renders) {
        m_renders = renders;
        Q_EMIT rendersChanged();
    }

    // Two quick reloads take numbers 1 and 2; if answer 1 arrives last, 1 differs from m_reloads
    // and it is dropped.
    const int reload = ++m_reloads;
    whenResult(QtConcurrent::run([] { return RecentDocuments::recentImageFiles(kPhotoLimit); }), this,
               [this, reload](const QList<QUrl> &photos) {
                   // Stale-result guard: only the latest reload's answer is shown.
                   if (reload != m_reloads)
                       return;
                   setPhotos(photos);
               });
}

void RecentItems::setPhotos(const QList<QUrl> &photos)
{
    QVariantList entries;
    for (const QUrl &photo : photos)
        entries.append(QVariantMap{{QStringLiteral("url"), photo}, {QStringLiteral("caption"), photoCaption(photo)}});
    if (entries == m_photos)
        return;
    m_photos = entries;
    Q_EMIT photosChanged();
}

RenderRecord RecentItems::renderRecord(int index) const
{
    // An index kept from a longer, older list gets an empty record instead of reading past the
    // end.
    if (index < 0 || index >= m_renderRecords.size())
        return {};
    return m_renderRecords.at(index);
}

void RecentItems::revealRender(int index)
{
    if (index < 0 || index >= m_renderRecords.size())
        return;
    FileManager::showFile(renderFile(m_renderRecords.at(index)).toLocalFile());
}
