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

#include <algorithm>
#include <utility>
#include <vector>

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
        forget();
        return {};
    }
    if (m_cachedStamp && *m_cachedStamp == *now) {
        RecordsReading cached;
        cached.records = m_cachedRecords;
        return cached;
    }
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) {
        forget();
        RecordsReading unreadable;
        unreadable.damaged = true;
        return unreadable;
    }
    const QByteArray bytes = file.readAll();
    RecordsReading reading = readRecords(bytes);
    if (reading.intact()) {
        m_cachedStamp = now;
        m_cachedRecords = reading.records;
        m_cachedArrayEnd = bytes.lastIndexOf(']');
    } else {
        forget();
    }
    return reading;
}

void RecordsFile::forget()
{
    m_cachedStamp.reset();
    m_cachedRecords.clear();
    m_cachedArrayEnd = -1;
}

RecordsReading RecordsFile::load()
{
    return readFresh();
}

namespace {

// What identifies a record's content cheaply: records a change did not touch still
// share their texts with the ones read, so comparing where the texts live is enough
// to tell them unchanged (a text that moved is compared in full).
struct RecordPrint {
    const QChar *file, *tool, *label, *resolution, *sourcePath;
    double createdAt;
    bool hasSource;

    explicit RecordPrint(const RenderRecord &r)
        : file(r.file.constData()), tool(r.tool.constData()), label(r.label.constData()),
          resolution(r.resolution.constData()), sourcePath(r.sourcePath ? r.sourcePath->constData() : nullptr),
          createdAt(r.createdAt), hasSource(r.sourcePath.has_value())
    {
    }
    bool operator==(const RecordPrint &) const = default;
};

// Copies the first `length` bytes of one file to the end of another inside the
// kernel, without passing them through this process's memory.
bool copyPrefix(int from, int to, qint64 length)
{
    off64_t in = 0;
    while (length > 0) {
        const ssize_t copied = ::copy_file_range(from, &in, to, nullptr, size_t(length), 0);
        if (copied > 0) {
            length -= copied;
            continue;
        }
        if (copied == 0 || in != 0 || (errno != ENOSYS && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP))
            return false;
        // A file system that cannot copy in the kernel: through a buffer, then.
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        while (length > 0) {
            const ssize_t got = ::pread(from, buffer.data(), size_t(std::min<qint64>(length, buffer.size())), in);
            if (got <= 0)
                return false;
            for (ssize_t put = 0; put < got;) {
                const ssize_t wrote = ::write(to, buffer.constData() + put, size_t(got - put));
                if (wrote <= 0)
                    return false;
                put += wrote;
            }
            in += got;
            length -= got;
        }
    }
    return true;
}

} // namespace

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
    // A save adds one record to a file that may hold a hundred thousand: when the
    // change only appended, the text on disk is kept and only the new records are
    // encoded. The list is handed to the change unshared so appending does not copy it.
    const bool canAppend = reading.intact() && m_cachedStamp && m_cachedArrayEnd > 0;
    std::vector<RecordPrint> before;
    if (canAppend) {
        before.reserve(size_t(reading.records.size()));
        for (const RenderRecord &record : std::as_const(reading.records))
            before.emplace_back(record);
    }
    const qint64 arrayEnd = m_cachedArrayEnd;
    m_cachedRecords.clear();
    QList<RenderRecord> records = std::move(reading.records);
    change(records);

    const auto untouched = [&] {
        if (qsizetype(before.size()) > records.size())
            return false;
        for (size_t i = 0; i < before.size(); ++i) {
            if (!(RecordPrint(records[qsizetype(i)]) == before[i]))
                return false;
        }
        return true;
    };
    bool written = false;
    if (canAppend && untouched()) {
        QByteArray tail;
        if (!before.empty() && records.size() > qsizetype(before.size()))
            tail.append(',');
        appendEncodedRecords(tail, records.constData() + before.size(), records.constData() + records.size());
        tail.append(']');
        written = write(arrayEnd, tail, records);
    } else {
        written = write(0, encodeRecords(records), records);
    }
    if (!written) {
        forget();
        return std::nullopt;
    }
    return records;
}

bool RecordsFile::write(qint64 keptLength, const QByteArray &bytes, const QList<RenderRecord> &records)
{
    QTemporaryFile file(QDir(m_folder).filePath(temporaryNamePrefix(QStringLiteral("records"))
                                                + QString::number(QCoreApplication::applicationPid())
                                                + QStringLiteral("-XXXXXX.json")));
    if (!file.open())
        return false;
    if (keptLength > 0) {
        QFile current(path());
        if (!current.open(QIODevice::ReadOnly) || !copyPrefix(current.handle(), file.handle(), keptLength)
            || !file.seek(keptLength))
            return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush())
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
    m_cachedArrayEnd = keptLength + bytes.lastIndexOf(']');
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
