/*
 * Finished images are stored with put(), looked up with find() or read(), and removed by sweep()
 * once their lifetime is over. The store decides where the bytes go: when keepsResultBytes() is
 * true they go into it, otherwise into files in the result folder, with only an index entry in the
 * store. The current time is passed in by the caller, in seconds.
 */
#include "ResultFiles.h"

#include "IdTokens.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace Velmora::Service {

ResultFiles::ResultFiles(ServiceStore &store, QString directory, std::int64_t lifetimeSeconds)
    : m_store(store), m_directory(std::move(directory)), m_lifetime(lifetimeSeconds)
{
    QDir().mkpath(m_directory);
}

bool ResultFiles::isWellFormedId(const QString &id)
{
    if (id.size() != 32)
        return false;
    for (const QChar c : id) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QString ResultFiles::put(const QByteArray &bytes, const QString &mime, std::int64_t now)
{
    const QString id = randomHex(16);
    if (m_store.keepsResultBytes()) {
        m_store.addResultWithBytes({id, mime, QString(), now + m_lifetime}, bytes);
        return id;
    }
    const QString extension = mime == QStringLiteral("image/jpeg") ? QStringLiteral(".jpg")
                              : mime == QStringLiteral("image/png") ? QStringLiteral(".png")
                                                                     : QStringLiteral(".img");
    const QString fileName = id + extension;
    QSaveFile file(QDir(m_directory).filePath(fileName));
    // QSaveFile puts the finished file in place only on commit(), and the index entry follows
    // after that, so an id is not handed out before its image is complete.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot write a result file in " + m_directory.toStdString());
    m_store.addResult({id, mime, fileName, now + m_lifetime});
    return id;
}

std::optional<ResultFiles::Found> ResultFiles::find(const QString &id, std::int64_t now)
{
    if (!isWellFormedId(id))
        return std::nullopt;
    const auto entry = m_store.result(id);
    // The expiry second itself no longer counts: a result stored at 1000 with a lifetime of 3600
    // is found at 4599 but not at 4600.
    if (!entry || entry->expiresAt <= now)
        return std::nullopt;
    if (m_store.keepsResultBytes())
        return Found{QString(), entry->mime, entry->size};
    const QString path = QDir(m_directory).filePath(entry->fileName);
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return Found{path, entry->mime, info.size()};
}

std::optional<QByteArray> ResultFiles::read(const QString &id, std::int64_t now, std::int64_t offset,
                                            std::int64_t length)
{
    if (!m_store.keepsResultBytes() || !isWellFormedId(id))
        return std::nullopt;
    return m_store.resultBytes(id, now, offset, length);
}

int ResultFiles::sweep(std::int64_t now)
{
    const auto expired = m_store.takeExpiredResults(now);
    // The entries are already gone from the store here, so a new find() no longer offers a file
    // that is being removed.
    for (const auto &entry : expired)
        if (!entry.fileName.isEmpty())
            QFile::remove(QDir(m_directory).filePath(entry.fileName));
    return int(expired.size());
}

} // namespace Velmora::Service
