/*
 * Turns a JSON description of a sky segmentation model into a checked ModelDescription, and then
 * into a model object. Parsing is strict: an optional key may be left out and takes a default, but
 * one that is present with a wrong type or an out-of-range value rejects the whole description.
 * Each failed check throws the same modelUnavailable error, so a caller can't tell from it which
 * key was at fault. Unknown keys are ignored. The model is built in a separate step, from the
 * description alone, without reading the JSON again.
 */
#include "ModelDescription.h"

#include "BuiltinSkyModel.h"
#include "OnnxSegmentationModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Being noreturn lets the readers use this as the last statement of a branch, or of a function
// with a result, without a dummy return after it.
[[noreturn]] void unavailable()
{
    throw SegmentationException(SegmentationError::modelUnavailable);
}

// Model inputs beyond this are a typo, not a model this machine can run.
constexpr int kMaxInputSide = 4096;

QSize readInputSize(const QJsonValue &value)
{
    // toArray() gives an empty array for a missing key or another type, so the size test rejects
    // those as well.
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble())
        unavailable();
    const double width = pair[0].toDouble();
    const double height = pair[1].toDouble();
    // Sides are compared as doubles, before the cast to int: 512 passes, while 512.5, 0 and 5000
    // are refused instead of being rounded or clamped.
    const auto valid = [](double side) { return side >= 1 && side <= kMaxInputSide && std::floor(side) == side; };
    if (!valid(width) || !valid(height))
        unavailable();
    return {int(width), int(height)};
}

std::array<float, 3> readTriple(const QJsonObject &object, const QString &key, std::array<float, 3> fallback)
{
    // Only an absent key selects the fallback; a key set to null or to a single number becomes an
    // empty array and is rejected below.
    if (!object.contains(key))
        return fallback;
    const QJsonArray values = object.value(key).toArray();
    if (values.size() != 3)
        unavailable();
    std::array<float, 3> triple{};
    for (int c = 0; c < 3; ++c) {
        if (!values[c].isDouble())
            unavailable();
        triple[size_t(c)] = float(values[c].toDouble());
    }
    return triple;
}

InputNormalization readNormalization(const QJsonValue &value)
{
    InputNormalization normalization;
    // Undefined means the key is absent; an explicit null is a value of the wrong type and fails
    // the next test.
    if (value.isUndefined())
        return normalization;
    if (!value.isObject())
        unavailable();
    const QJsonObject object = value.toObject();
    if (object.contains(QLatin1String("scale"))) {
        if (!object.value(QLatin1String("scale")).isDouble())
            unavailable();
        normalization.scale = float(object.value(QLatin1String("scale")).toDouble());
    }
    normalization.mean = readTriple(object, QStringLiteral("mean"), normalization.mean);
    normalization.std = readTriple(object, QStringLiteral("std"), normalization.std);
    // Tested after the conversion to float, so a tiny value such as 1e-60, which is non-zero as a
    // double but becomes 0.0f, is refused too.
    for (float deviation : normalization.std) {
        if (deviation == 0.0f)
            unavailable();
    }
    return normalization;
}

double readNumber(const QJsonObject &object, const QString &key, double fallback, double lowest, double highest)
{
    if (!object.contains(key))
        return fallback;
    const QJsonValue value = object.value(key);
    // Both limits are allowed values. The fallback is returned above without passing this test, so
    // callers must supply one that makes sense.
    if (!value.isDouble() || !(value.toDouble() >= lowest && value.toDouble() <= highest))
        unavailable();
    return value.toDouble();
}

SkyDecision readSkyDecision(const QJsonValue &value)
{
    if (!value.isObject())
        unavailable();
    const QJsonObject object = value.toObject();
    SkyDecision decision;
    constexpr double kScoreLimit = 1e6;
    decision.margin = float(readNumber(object, QStringLiteral("margin"), 0, -kScoreLimit, kScoreLimit));
    decision.minRegion = readNumber(object, QStringLiteral("minRegion"), 0, 0, 1);
    decision.reachTop = readNumber(object, QStringLiteral("reachTop"), 1, 0, 1);
    const bool fixed = object.contains(QLatin1String("confidentMargin"));
    const bool relative = object.contains(QLatin1String("confidentShare"));
    if (fixed && relative)
        unavailable(); // two thresholds for one rule
    // Compares presence on both sides: confidentMargin alone gives true != false and minConfident
    // alone gives false != true, and both are rejected. With none of the keys the sides are equal,
    // and the three fields keep the defaults of SkyDecision.
    if ((fixed || relative) != object.contains(QLatin1String("minConfident")))
        unavailable(); // one without the other decides nothing
    if (fixed)
        decision.confidentMargin = float(readNumber(object, QStringLiteral("confidentMargin"), 0, -kScoreLimit, kScoreLimit));
    if (relative)
        decision.confidentShare = float(readNumber(object, QStringLiteral("confidentShare"), 0, 0, 1));
    if (fixed || relative)
        decision.minConfident = readNumber(object, QStringLiteral("minConfident"), 0, 0, 1);
    const QJsonValue mirror = object.value(QLatin1String("mirrorAverage"));
    if (!mirror.isUndefined()) {
        if (!mirror.isBool())
            unavailable();
        decision.mirrorAverage = mirror.toBool();
    }
    // The presence of the object is what sets the refinement: an empty {} sets it with the default
    // sure and weight, whereas leaving the key out leaves decision.colourRefinement untouched.
    const QJsonValue colour = object.value(QLatin1String("colourRefinement"));
    if (!colour.isUndefined()) {
        if (!colour.isObject())
            unavailable();
        ColourRefinement refinement;
        refinement.sure = float(readNumber(colour.toObject(), QStringLiteral("sure"), refinement.sure, 0, kScoreLimit));
        refinement.weight = float(readNumber(colour.toObject(), QStringLiteral("weight"), refinement.weight, 0, 100));
        decision.colourRefinement = refinement;
    }
    return decision;
}

} // namespace

ModelDescription readModelDescription(const QString &descriptionFile)
{
    QFile file(descriptionFile);
    if (!file.open(QIODevice::ReadOnly))
        unavailable();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        unavailable();
    const QJsonObject object = document.object();

    ModelDescription description;
    // A missing or non-string kind reads as an empty string and ends in the last branch, so there
    // is no default kind.
    const QString kind = object.value(QLatin1String("kind")).toString();
    if (kind == QLatin1String("builtin"))
        description.kind = ModelDescription::Kind::builtin;
    else if (kind == QLatin1String("onnx"))
        description.kind = ModelDescription::Kind::onnx;
    else
        unavailable();

    description.inputSize = readInputSize(object.value(QLatin1String("inputSize")));

    const QJsonValue skyClass = object.value(QLatin1String("skyClass"));
    if (!skyClass.isUndefined()) {
        // Must come before toInt(), which returns 0 for a number that isn't whole: 2.5 would
        // silently select class 0. The upper bound keeps the value well within an int.
        if (!skyClass.isDouble() || skyClass.toDouble() != std::floor(skyClass.toDouble()) || skyClass.toDouble() < 0
            || skyClass.toDouble() > 1e6)
            unavailable();
        description.skyClass = skyClass.toInt();
    }

    const QJsonValue fallback = object.value(QLatin1String("fallback"));
    if (!fallback.isUndefined()) {
        const QJsonObject stand = fallback.toObject();
        if (stand.value(QLatin1String("kind")).toString() != QLatin1String("builtin"))
            unavailable();
        description.fallbackInputSize = readInputSize(stand.value(QLatin1String("inputSize")));
    }

    // The keys read in here are ignored for a builtin model, even when they are malformed.
    if (description.kind == ModelDescription::Kind::onnx) {
        const QString modelFile = object.value(QLatin1String("file")).toString();
        if (modelFile.isEmpty())
            unavailable();
        // A relative name is resolved against the folder of the description, not the working
        // directory: "sky.onnx" named in /models/a.json becomes /models/sky.onnx. An absolute path
        // stays as it is. Whether the file exists is not checked here.
        description.file = QFileInfo(descriptionFile).absoluteDir().absoluteFilePath(modelFile);
        description.normalization = readNormalization(object.value(QLatin1String("normalization")));
        const QString output = object.value(QLatin1String("output")).toString();
        if (output == QLatin1String("classMap"))
            description.output = ModelOutputForm::classMap;
        else if (output == QLatin1String("scores"))
            description.output = ModelOutputForm::scores;
        else
            unavailable();
        // Has to follow the reading of output, because the test inside depends on it.
        const QJsonValue decision = object.value(QLatin1String("skyDecision"));
        if (!decision.isUndefined()) {
            if (description.output != ModelOutputForm::scores)
                unavailable(); // a class map has no scores to decide on
            description.skyDecision = readSkyDecision(decision);
        }
    }
    return description;
}

// Creates a new model on each call and keeps no reference to it, so a caller that wants to reuse
// one must hold on to the pointer. The fallback size is not used here.
std::shared_ptr<SegmentationModel> loadSegmentationModel(const ModelDescription &description)
{
    switch (description.kind) {
    case ModelDescription::Kind::builtin:
        return std::make_shared<BuiltinSkyModel>(description.inputSize, description.skyClass);
    case ModelDescription::Kind::onnx:
        return std::make_shared<OnnxSegmentationModel>(description.file, description.inputSize,
                                                       description.normalization, description.output,
                                                       description.skyDecision, description.skyClass);
    }
    // Reached only when kind holds a value outside the cases above; without it the function would
    // run off its end with no result.
    unavailable();
}
