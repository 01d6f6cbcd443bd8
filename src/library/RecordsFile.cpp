#include "RecordsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRecordsFile = QStringLiteral("renders.json");
const QString kLockFile = QStringLiteral(".renders.json.lock");
constexpr int kLockWaitMs = 10'000;

// A free name beside the records file for one that could not be read whole.
QString asideName(const QString &folder)
{
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? QStringLiteral("renders-unreadable.json")
                                    : QStringLiteral("renders-unreadable-%1.json").arg(n);
        const QString path = QDir(folder).filePath(name);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return path;
    }
}

// True when no process with this id runs any more.
bool processIsGone(qint64 pid)
{
    if (pid <= 0)
        return true;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString temporaryNamePrefix(const QString &kind)
{
    return QStringLiteral(".velmora-%1-").arg(kind);
}

RecordsFile::RecordsFile(QString folder)
    : m_folder(std::move(folder))
{
}

QString RecordsFile::path() const
{
    return QDir(m_folder).filePath(kRecordsFile);
}

std::optional<RecordsFile::Stamp> RecordsFile::stamp() const
{
    struct stat status {};
    if (::stat(QFile::encodeName(path()).constData(), &status) != 0)
        return std::nullopt;
    return Stamp{qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size),
                 qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

RecordsReading RecordsFile::readFresh()
{
    const std::optional<Stamp> now = stamp();
    if (!now) {
        m_cachedStamp.reset();
        m_cachedRecords.clear();
        return {};
    }
    if (m_cachedStamp && *m_cachedStamp == *now) {
        RecordsReading cached;
        cached.records = m_cachedRecords;
        return cached;
    }
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) {
        m_cachedStamp.reset();
        RecordsReading unreadable;
        unreadable.damaged = true;
        return unreadable;
    }
    RecordsReading reading = readRecords(file.readAll());
    if (reading.intact()) {
        m_cachedStamp = now;
        m_cachedRecords = reading.records;
    } else {
        m_cachedStamp.reset();
    }
    return reading;
}

RecordsReading RecordsFile::load()
{
    return readFresh();
}

std::optional<QList<RenderRecord>> RecordsFile::update(const std::function<void(QList<RenderRecord> &)> &change)
{
    if (!QDir().mkpath(m_folder))
        return std::nullopt;
    QLockFile lock(QDir(m_folder).filePath(kLockFile));
    if (!lock.tryLock(kLockWaitMs))
        return std::nullopt;

    RecordsReading reading = readFresh();
    if (!reading.intact() && QFileInfo::exists(path())) {
        // Never write over what could not be read: the whole file is kept as it is.
        if (!QFile::rename(path(), asideName(m_folder)))
            return std::nullopt;
    }
    QList<RenderRecord> records = std::move(reading.records);
    change(records);
    if (!write(records))
        return std::nullopt;
    return records;
}

bool RecordsFile::write(const QList<RenderRecord> &records)
{
    const QByteArray bytes = encodeRecords(records);
    QTemporaryFile file(QDir(m_folder).filePath(temporaryNamePrefix(QStringLiteral("records"))
                                                + QString::number(QCoreApplication::applicationPid())
                                                + QStringLiteral("-XXXXXX.json")));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    file.setAutoRemove(false);
    const QString temporary = file.fileName();
    file.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path()).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    m_cachedStamp = stamp();
    m_cachedRecords = records;
    return true;
}

void RecordsFile::sweepLeftovers() const
{
    QDirIterator entries(m_folder, {QStringLiteral(".velmora-*")}, QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        const QString name = QFileInfo(entries.next()).fileName();
        for (const QString &kind : {QStringLiteral("save"), QStringLiteral("records")}) {
            const QString prefix = temporaryNamePrefix(kind);
            if (!name.startsWith(prefix))
                continue;
            bool ok = false;
            const qint64 pid = name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
            if (ok && processIsGone(pid))
                QFile::remove(QDir(m_folder).filePath(name));
        }
    }
}
