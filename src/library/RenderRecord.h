#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One saved render file in the output folder, as kept in its "renders.json".
struct RenderRecord {
    Q_GADGET
    Q_PROPERTY(QString file MEMBER file CONSTANT)
    Q_PROPERTY(QString sourcePath READ sourcePathOrEmpty CONSTANT)
    Q_PROPERTY(QString tool MEMBER tool CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString resolution MEMBER resolution CONSTANT)
    Q_PROPERTY(QDateTime createdDate READ createdDate CONSTANT)

public:
    QString file;                      // the file's name inside the output folder
    std::optional<QString> sourcePath; // path of the photo it was made from
    QString tool;                      // a Mode raw value as written; any text when read
    QString label;
    QString resolution;                // the render's detail: "2K", or "2x" for an upscale
    double createdAt = 0;              // seconds since 2001-01-01 00:00:00 UTC

    [[nodiscard]] QString sourcePathOrEmpty() const { return sourcePath.value_or(QString()); }
    [[nodiscard]] QDateTime createdDate() const;

    friend bool operator==(const RenderRecord &, const RenderRecord &) = default;
};

[[nodiscard]] size_t qHash(const RenderRecord &record, size_t seed = 0);

// Seconds between 2001-01-01 00:00:00 UTC and a time, and back.
[[nodiscard]] double secondsSinceReferenceDate(const QDateTime &time);
[[nodiscard]] QDateTime dateFromReferenceSeconds(double seconds);

// The records file's content: one compact JSON array of record objects, in the
// order given.
[[nodiscard]] QByteArray encodeRecords(const QList<RenderRecord> &records);

// Appends the records from first to last to an array's text, comma-separated,
// without the brackets.
void appendEncodedRecords(QByteArray &out, const RenderRecord *first, const RenderRecord *last);

// What reading a records file found.
struct RecordsReading {
    QList<RenderRecord> records; // every readable record, in file order
    int skipped = 0;             // objects that are not readable records
    bool damaged = false;        // the text is not a complete JSON array: records after the fault are lost
    [[nodiscard]] bool intact() const { return skipped == 0 && !damaged; }
};

// Reads as much as can be read: a bad object is skipped and counted, the good
// ones around it are kept; a file cut short keeps the records before the cut.
[[nodiscard]] RecordsReading readRecords(const QByteArray &json);

// The records in file order, or nothing when the bytes are not such an array: every
// object needs "file", "tool", "label" and "resolution" as strings and "createdAt" as
// a number; "sourcePath" may be a string, null or absent.
[[nodiscard]] std::optional<QList<RenderRecord>> decodeRecords(const QByteArray &json);

Q_DECLARE_METATYPE(RenderRecord)
