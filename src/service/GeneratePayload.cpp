/*
 * Turns the JSON body of a call into an engine job, or throws an EngineError with INVALID_ARGUMENT
 * and a message for the caller. Fields shared by the tasks are read first, then those of the one
 * task named. Each image takes the same path: it is decoded from Base64, inspected and held to the
 * pixel limit. The photo's size found on the way is kept in the result, and the limit on upscaled
 * output is computed from it.
 */
#include "GeneratePayload.h"

#include "imaging/ImageFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace Velmora::Service {

namespace {

using Engines::EncodedInput;
using Engines::EngineError;

// Because this never returns, code after a failed check can rely on the check, and checkImage()
// may end in a call to it without returning a size.
[[noreturn]] void invalid(const QString &message)
{
    throw EngineError(QStringLiteral("INVALID_ARGUMENT"), message);
}

// A JSON null counts as present and is refused as not being a text. An empty text passes.
QString requiredText(const QJsonObject &data, const QString &key)
{
    const QJsonValue value = data.value(key);
    if (value.isUndefined())
        invalid(QStringLiteral("\"%1\" is missing.").arg(key));
    if (!value.isString())
        invalid(QStringLiteral("\"%1\" must be a text.").arg(key));
    return value.toString();
}

// Absent and null both give an empty text, which callers treat as "not given".
QString optionalText(const QJsonObject &data, const QString &key)
{
    const QJsonValue value = data.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        invalid(QStringLiteral("\"%1\" must be a text.").arg(key));
    return value.toString();
}

// Standard Base64 (padding optional, no line breaks or other characters).
QByteArray decodeBase64(const QString &text, const QString &field)
{
    // Without the abort flag, Qt skips characters outside the alphabet and decodes the rest, so
    // damaged data would go through.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding
                                                                             | QByteArray::AbortOnBase64DecodingErrors);
    // An empty text decodes without an error, so it has to be refused separately.
    if (!decoded || text.isEmpty() || decoded.decoded.isEmpty())
        invalid(QStringLiteral("\"%1\" is not valid Base64.").arg(field));
    // toLatin1 would turn characters beyond Latin-1 into '?', which Base64 refuses anyway.
    return *decoded;
}

// Returns the stored size of an acceptable image. The two ways of being too large, reported by the
// inspection or found by the pixel count here, both leave the switch and share the messages below
// it.
QSize checkImage(const QByteArray &bytes, const QString &field, const PayloadLimits &limits)
{
    const ImageDataHeader header = inspectImageData(bytes);
    switch (header.check) {
    case ImageDataCheck::notAnImage:
        invalid(QStringLiteral("\"%1\" is not an image this service reads (JPEG, PNG, HEIF, TIFF, WebP or GIF).")
                    .arg(field));
    case ImageDataCheck::tooLarge:
        break;
    case ImageDataCheck::ok:
        // Widened before multiplying, because QSize holds int: 50000 × 50000 is 2.5 billion, more
        // than a 32-bit int can take. An image exactly at the limit is accepted.
        if (qint64(header.storedSize.width()) * header.storedSize.height() <= limits.maxInputPixels)
            return header.storedSize;
        break;
    }
    const qint64 limit = limits.maxInputPixels / 1'000'000;
    // The inspection can report an image as too large without a usable size, and then the message
    // has no dimensions to quote.
    if (!header.storedSize.isValid())
        invalid(QStringLiteral("\"%1\" has more than %2 megapixels, the most the service accepts.").arg(field).arg(limit));
    invalid(QStringLiteral("\"%1\" is %2 × %3 pixels; the service accepts images of at most %4 megapixels.")
                .arg(field)
                .arg(header.storedSize.width())
                .arg(header.storedSize.height())
                .arg(limit));
}

// The field is the name used in messages and can differ from the key that is read: the first
// reference is read from "data" but reported as "references[0]". The size is handed out only to
// callers that ask for it.
EncodedInput image(const QJsonObject &object, const QString &dataKey, const QString &mimeKey,
                   const QString &field, const PayloadLimits &limits, QSize *size = nullptr)
{
    EncodedInput input;
    input.bytes = decodeBase64(requiredText(object, dataKey), field);
    input.mime = optionalText(object, mimeKey);
    const QSize pixels = checkImage(input.bytes, field, limits);
    if (size)
        *size = pixels;
    return input;
}

} // namespace

// The first entry is the default for calls that name no model, so the order matters. The
// application's approaches use the same four names.
const QStringList &upscaleModels()
{
    static const QStringList models{QStringLiteral("Wonder 3.5"), QStringLiteral("Recover 3"),
                                    QStringLiteral("Standard MAX"), QStringLiteral("Redefine")};
    return models;
}

ParsedCall parseGeneratePayload(const QByteArray &body, const PayloadLimits &limits)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        invalid(QStringLiteral("The body is not JSON: %1 at offset %2.").arg(error.errorString()).arg(error.offset));
    // A missing "data" gives an undefined value, which is not an object either, so one message
    // covers both cases.
    if (!document.isObject() || !document.object().value(QStringLiteral("data")).isObject())
        invalid(QStringLiteral("The body must be an object with a \"data\" object."));
    const QJsonObject data = document.object().value(QStringLiteral("data")).toObject();

    ParsedCall call;
    Engines::EngineJob &job = call.job;
    job.task = requiredText(data, QStringLiteral("task"));
    static const QStringList kTasks{QStringLiteral("sky"), QStringLiteral("edit"), QStringLiteral("upscale")};
    // The match is exact, including case. Quoted input is cut to 40 characters to keep messages
    // short. After this check only three tasks remain, so the last branch further down can take
    // upscale for granted.
    if (!kTasks.contains(job.task))
        invalid(QStringLiteral("Unknown task \"%1\"; expected sky, edit or upscale.").arg(job.task.left(40)));

    // Every task needs a photo. Its size is kept because the upscale branch multiplies it.
    job.photo = image(data, QStringLiteral("photo"), QStringLiteral("photoMime"), QStringLiteral("photo"), limits,
                      &call.photoSize);
    job.aspectRatio = optionalText(data, QStringLiteral("aspectRatio"));
    job.resolution = optionalText(data, QStringLiteral("resolution"));
    static const QStringList kResolutions{QStringLiteral("0.5K"), QStringLiteral("1K"), QStringLiteral("2K"),
                                          QStringLiteral("4K")};
    // An empty resolution means none was asked for and is passed on as it is.
    if (!job.resolution.isEmpty() && !kResolutions.contains(job.resolution))
        invalid(QStringLiteral("Unknown resolution \"%1\"; expected 0.5K, 1K, 2K or 4K.").arg(job.resolution.left(40)));
    job.notes = optionalText(data, QStringLiteral("notes"));
    // Stricter than the optional texts above: a null "model" is present and not a text, so it is
    // refused. When the key is absent, the job keeps its initial value.
    if (data.contains(QStringLiteral("model"))) {
        if (!data.value(QStringLiteral("model")).isString())
            invalid(QStringLiteral("\"model\" must be a text."));
        job.model = data.value(QStringLiteral("model")).toString();
    }

    if (job.task == QStringLiteral("sky")) {
        // Tested here so that the message can say what the task needs; image() would only report a
        // missing field.
        if (!data.contains(QStringLiteral("sky")))
            invalid(QStringLiteral("A sky task needs \"sky\", the new sky image."));
        job.sky = image(data, QStringLiteral("sky"), QStringLiteral("skyMime"), QStringLiteral("sky"), limits);
    } else if (job.task == QStringLiteral("edit")) {
        job.prompt = requiredText(data, QStringLiteral("prompt"));
        const QJsonValue references = data.value(QStringLiteral("references"));
        // Leaving the key out means no references, while null is refused as not being a list.
        if (!references.isUndefined()) {
            if (!references.isArray())
                invalid(QStringLiteral("\"references\" must be a list."));
            const QJsonArray list = references.toArray();
            // The count is checked before the loop, so a list that is too long costs no decoding.
            if (list.size() > limits.maxReferences)
                invalid(QStringLiteral("%1 references were sent; at most %2 are accepted.")
                            .arg(list.size())
                            .arg(limits.maxReferences));
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QString field = QStringLiteral("references[%1]").arg(i);
                if (!list.at(i).isObject())
                    invalid(QStringLiteral("\"%1\" must be an object with \"data\" and \"mime\".").arg(field));
                job.references.append(
                    image(list.at(i).toObject(), QStringLiteral("data"), QStringLiteral("mime"), field, limits));
            }
        }
    } else {
        job.upscaleModel = optionalText(data, QStringLiteral("upscaleModel"));
        // An empty text is treated like a missing one and gets the first model.
        if (job.upscaleModel.isEmpty())
            job.upscaleModel = upscaleModels().first();
        if (!upscaleModels().contains(job.upscaleModel))
            invalid(QStringLiteral("Unknown upscale model \"%1\"; expected %2.")
                        .arg(job.upscaleModel.left(40), upscaleModels().join(QStringLiteral(", "))));
        const QJsonValue factor = data.value(QStringLiteral("upscaleFactor"));
        if (!factor.isUndefined() && !factor.isDouble())
            invalid(QStringLiteral("\"upscaleFactor\" must be a number."));
        job.upscaleFactor = factor.isUndefined() ? 2.0 : factor.toDouble();
        // Both ends are allowed. This is wider than the factors the application offers, which run
        // from 1.5 to 4.
        if (!(job.upscaleFactor >= 1.0 && job.upscaleFactor <= 8.0))
            invalid(QStringLiteral("\"upscaleFactor\" must be between 1 and 8."));
        // The application's own rounding: each side rounded, halves away from zero.
        const double width = std::round(call.photoSize.width() * job.upscaleFactor);
        const double height = std::round(call.photoSize.height() * job.upscaleFactor);
        // Uses the rounded sides, as UpscaleState::estimate() does: 1001 × 667 at 1.5 gives 1501.5
        // and 1000.5, so 1502 × 1001, or 1,503,502 pixels. Multiplying as doubles avoids integer
        // overflow, and a result exactly at the limit is accepted.
        if (width * height > double(limits.maxUpscalePixels))
            invalid(QStringLiteral("The upscaled image would be %1 × %2 pixels (%3 megapixels); "
                                   "the service makes at most %4 megapixels.")
                        .arg(qint64(width))
                        .arg(qint64(height))
                        .arg(QString::number(width * height / 1e6, 'f', 1))
                        .arg(limits.maxUpscalePixels / 1'000'000));
    }
    return call;
}

} // namespace Velmora::Service
