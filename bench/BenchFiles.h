#pragma once

#include "Fixtures.h"

#include "engines/Engine.h"
#include "imaging/ImageFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <string>

// The resource folder the cases read: the build's, unless VELMORA_RESOURCES names another.
inline QString benchResources()
{
    const QString configured = qEnvironmentVariable("VELMORA_RESOURCES");
    return configured.isEmpty() ? QStringLiteral(VELMORA_BENCH_RESOURCES) : configured;
}

// A generated photograph written once per run and shared by the cases that read it.
inline const QString &benchPhoto6000x4000()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("photo-6000x4000.jpg"));
        writeImageFile(makePhotoLikeImage(6000, 4000, 42), file, {.quality = 90});
        return file;
    }();
    return path;
}

inline QByteArray benchFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A sky replacement job as the application sends it: a generated 12-megapixel photo
// shrunk to `photoSide` pixels on its longer side (JPEG 0.9) and a generated sky.
inline Velmora::Engines::EngineJob benchSkyJob(int photoSide, const QString &resolution, int photoSeed, int skySeed)
{
    QTemporaryDir dir;
    const QString photoPath = dir.filePath(QStringLiteral("photo.jpg"));
    const QString skyPath = dir.filePath(QStringLiteral("sky.jpg"));
    writeImageFile(makePhotoLikeImage(4000, 3000, photoSeed), photoPath, {.quality = 92});
    writeImageFile(makeSkyLikeImage(2400, 1350, skySeed), skyPath, {.quality = 92});
    Velmora::Engines::EngineJob job;
    job.task = QStringLiteral("sky");
    job.photo = {downsampledJPEG(photoPath, photoSide, 0.9), QStringLiteral("image/jpeg")};
    job.sky = Velmora::Engines::EncodedInput{benchFileBytes(skyPath), QStringLiteral("image/jpeg")};
    job.resolution = resolution;
    return job;
}

// A 2K sky replacement as the application sends it (the photo at 2560 pixels on its
// longer side, JPEG 0.9, and a sky), as an engine job and as the generate call's body.
struct BenchSkyCall {
    Velmora::Engines::EngineJob job;
    std::string body;
};

inline const BenchSkyCall &benchSkyCall2K()
{
    static const BenchSkyCall call = [] {
        BenchSkyCall made;
        made.job = benchSkyJob(2560, QStringLiteral("2K"), 33, 8);
        made.job.aspectRatio = QStringLiteral("4:3");
        const QJsonObject payload{{QStringLiteral("task"), made.job.task},
                                  {QStringLiteral("photo"), QString::fromLatin1(made.job.photo.bytes.toBase64())},
                                  {QStringLiteral("photoMime"), made.job.photo.mime},
                                  {QStringLiteral("sky"), QString::fromLatin1(made.job.sky->bytes.toBase64())},
                                  {QStringLiteral("skyMime"), made.job.sky->mime},
                                  {QStringLiteral("aspectRatio"), made.job.aspectRatio},
                                  {QStringLiteral("resolution"), made.job.resolution}};
        made.body = QJsonDocument(QJsonObject{{QStringLiteral("data"), payload}}).toJson(QJsonDocument::Compact).toStdString();
        return made;
    }();
    return call;
}
