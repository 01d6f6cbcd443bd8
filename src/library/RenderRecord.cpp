#include "RenderRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

std::optional<RenderRecord> decodeRecord(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue file = object.value(QLatin1String("file"));
    const QJsonValue tool = object.value(QLatin1String("tool"));
    const QJsonValue label = object.value(QLatin1String("label"));
    const QJsonValue resolution = object.value(QLatin1String("resolution"));
    const QJsonValue createdAt = object.value(QLatin1String("createdAt"));
    const QJsonValue sourcePath = object.value(QLatin1String("sourcePath"));
    if (!file.isString() || !tool.isString() || !label.isString() || !resolution.isString()
        || !createdAt.isDouble())
        return std::nullopt;
    if (!sourcePath.isUndefined() && !sourcePath.isNull() && !sourcePath.isString())
        return std::nullopt;

    RenderRecord record;
    record.file = file.toString();
    if (sourcePath.isString())
        record.sourcePath = sourcePath.toString();
    record.tool = tool.toString();
    record.label = label.toString();
    record.resolution = resolution.toString();
    record.createdAt = createdAt.toDouble();
    return record;
}

} // namespace

QDateTime RenderRecord::createdDate() const
{
    return dateFromReferenceSeconds(createdAt);
}

size_t qHash(const RenderRecord &record, size_t seed)
{
    return qHashMulti(seed, record.file, record.sourcePath.value_or(QString()), record.sourcePath.has_value(),
                      record.tool, record.label, record.resolution, record.createdAt);
}

double secondsSinceReferenceDate(const QDateTime &time)
{
    return double(referenceDate().msecsTo(time)) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return {};
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

QByteArray encodeRecords(const QList<RenderRecord> &records)
{
    QJsonArray array;
    for (const RenderRecord &record : records) {
        QJsonObject object{
            {QLatin1String("file"), record.file},
            {QLatin1String("tool"), record.tool},
            {QLatin1String("label"), record.label},
            {QLatin1String("resolution"), record.resolution},
            {QLatin1String("createdAt"), record.createdAt},
        };
        if (record.sourcePath)
            object.insert(QLatin1String("sourcePath"), *record.sourcePath);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<RenderRecord>> decodeRecords(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<RenderRecord> records;
    for (const QJsonValue &value : document.array()) {
        std::optional<RenderRecord> record = decodeRecord(value);
        if (!record)
            return std::nullopt; // one bad object spoils the whole file
        records.append(std::move(*record));
    }
    return records;
}
