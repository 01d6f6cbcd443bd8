#pragma once

// The records file "renders.json" of one output folder, shared by every process
// that saves into that folder: changes are made under a lock on the freshest
// content and written whole under a temporary name first, so that no writer loses
// another's records and no reader ever sees half a file.

#include "library/RenderRecord.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class RecordsFile
{
public:
    explicit RecordsFile(QString folder = {});

    [[nodiscard]] const QString &folder() const { return m_folder; }
    [[nodiscard]] QString path() const;

    // The records on disk now. A missing file reads as no records.
    [[nodiscard]] RecordsReading load();

    // Applies the change to the records on disk now, under the folder's lock, and
    // writes the result. A file with unreadable parts is first kept aside
    // byte for byte ("renders-unreadable.json", "-2", …): its good records are
    // carried into the new file. Gives the records written, or nothing when the
    // lock or the write failed (the file is then left as it was).
    [[nodiscard]] std::optional<QList<RenderRecord>> update(const std::function<void(QList<RenderRecord> &)> &change);

    // Removes files that saves and record writes of processes no longer running
    // left behind when they were killed.
    void sweepLeftovers() const;

private:
    struct Stamp {
        qint64 device = -1;
        qint64 inode = -1;
        qint64 size = -1;
        qint64 modified = -1;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };
    [[nodiscard]] std::optional<Stamp> stamp() const;
    [[nodiscard]] RecordsReading readFresh();
    // Writes the first keptLength bytes of the current file followed by bytes, under a
    // temporary name first.
    [[nodiscard]] bool write(qint64 keptLength, const QByteArray &bytes, const QList<RenderRecord> &records);
    void forget();

    QString m_folder;
    // The last content read or written, so that a save in a folder no other process
    // touched does not parse the whole file again.
    std::optional<Stamp> m_cachedStamp;
    QList<RenderRecord> m_cachedRecords;
    qint64 m_cachedArrayEnd = -1; // where the file's closing bracket is, so a save can append
};

// The prefix of the hidden names under which this application writes files before
// they take their real name; what a killed process leaves under it is swept.
// The process id follows, then a random part: ".velmora-save-1234-Ab3xYz.png".
[[nodiscard]] QString temporaryNamePrefix(const QString &kind);
