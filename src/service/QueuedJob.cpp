/*
 * Turns a render job into a byte string and back for storage in a queue. Both directions go
 * through QDataStream, which stores no field names, so the reading order must mirror the writing
 * order exactly. A leading number identifies the layout, and the decoder returns nothing for a
 * foreign number, an impossible reference count or a truncated string.
 */
#include "QueuedJob.h"

#include <QDataStream>
#include <QIODevice>

namespace Velmora::Service {

namespace {

constexpr quint32 kMagic = 0x564d4a31; // "VMJ1": a new layout gets a new number

QDataStream &operator<<(QDataStream &out, const Engines::EncodedInput &input)
{
    return out << input.bytes << input.mime;
}

QDataStream &operator>>(QDataStream &in, Engines::EncodedInput &input)
{
    return in >> input.bytes >> input.mime;
}

} // namespace

QByteArray encodeQueuedJob(const Engines::EngineJob &job)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned so that builds against different Qt releases write the same encoding; the decoder
    // must name the same version.
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << job.task << job.photo << job.sky.has_value();
    if (job.sky)
        out << *job.sky;
    out << job.prompt << job.notes << job.aspectRatio << job.resolution << qint32(job.references.size());
    for (const auto &reference : job.references)
        out << reference;
    // The flag keeps an absent model apart from an empty one. The string is written either way,
    // unlike the sky.
    out << job.upscaleModel << job.upscaleFactor << job.model.has_value() << job.model.value_or(QString());
    return bytes;
}

std::optional<Engines::EngineJob> decodeQueuedJob(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    in >> magic;
    if (magic != kMagic)
        return std::nullopt;
    Engines::EngineJob job;
    bool hasSky = false;
    in >> job.task >> job.photo >> hasSky;
    if (hasSky) {
        Engines::EncodedInput sky;
        in >> sky;
        job.sky = std::move(sky);
    }
    qint32 references = 0;
    in >> job.prompt >> job.notes >> job.aspectRatio >> job.resolution >> references;
    if (references < 0 || references > 64)
        return std::nullopt;
    for (qint32 i = 0; i < references; ++i) {
        Engines::EncodedInput reference;
        in >> reference;
        job.references.push_back(std::move(reference));
    }
    bool hasModel = false;
    QString model;
    in >> job.upscaleModel >> job.upscaleFactor >> hasModel >> model;
    if (hasModel)
        job.model = model;
    // A failed read leaves its status set through later reads, so one check here covers every
    // field.
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return job;
}

} // namespace Velmora::Service
