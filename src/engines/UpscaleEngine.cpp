/*
 * Turns an upscale job into a PNG. run checks the model name and factor, decodes the photo, checks
 * the output size, and then picks a learned model through LearnedModels::forCall or, failing that,
 * plain resampler settings. Either way upscaleTiled does the enlarging. The learned models are
 * loaded when the engine is constructed and shared by later calls.
 */
#include "UpscaleEngine.h"

#include "EngineImages.h"
#include "LearnedModel.h"

#include <QDir>

#include <cmath>

namespace Velmora::Engines {

std::optional<UpscaleModel> upscaleModelNamed(const QString &name)
{
    // Names are compared exactly, including case. An empty name counts as a job that made no
    // choice and selects wonder, whereas an unknown one yields nullopt, which run rejects.
    if (name == QLatin1String("Standard MAX"))
        return UpscaleModel::standardMax;
    if (name == QLatin1String("Recover 3"))
        return UpscaleModel::recover;
    if (name == QLatin1String("Wonder 3.5") || name.isEmpty())
        return UpscaleModel::wonder;
    if (name == QLatin1String("Redefine"))
        return UpscaleModel::redefine;
    return std::nullopt;
}

UpscaleSettings upscaleSettingsFor(UpscaleModel model)
{
    UpscaleSettings settings;
    switch (model) {
    case UpscaleModel::standardMax:
        // The designated initialisers replace the whole struct, so fields not named here take
        // DetailSettings' own defaults.
        settings.detail = {.fineAmount = 0.25, .fineSigma = 0.8, .haloLimit = 0.1};
        break;
    case UpscaleModel::recover:
        settings.cleanSource = true;
        settings.detail = {.fineAmount = 0.35, .fineSigma = 0.9, .haloLimit = 0.1};
        break;
    case UpscaleModel::wonder:
        settings.detail = {.fineAmount = 0.6, .fineSigma = 0.9, .coarseAmount = 0.15, .coarseSigma = 3.0,
                           .haloLimit = 0.15};
        break;
    case UpscaleModel::redefine:
        settings.detail = {.fineAmount = 0.9, .fineSigma = 0.8, .coarseAmount = 0.3, .coarseSigma = 3.0,
                           .haloLimit = 0.25};
        break;
    }
    return settings;
}

LearnedModels LearnedModels::load(const QString &resourceDirectory)
{
    const QDir folder(QDir(resourceDirectory).filePath(QLatin1String(kUpscaleModelFolder)));
    LearnedModels models;
    // The number passed with each file is its enlargement factor and has to match the model,
    // because upscaleTiled sizes its intermediate image from it.
    models.wonder2 = LearnedModel::load(folder.filePath(QStringLiteral("wonder-x2.onnx")), 2);
    models.wonder4 = LearnedModel::load(folder.filePath(QStringLiteral("wonder-x4.onnx")), 4);
    models.recover2 = LearnedModel::load(folder.filePath(QStringLiteral("recover-x2.onnx")), 2);
    return models;
}

std::shared_ptr<const LearnedModel> LearnedModels::forCall(UpscaleModel model, double factor) const
{
    switch (model) {
    case UpscaleModel::standardMax:
        return nullptr;
    case UpscaleModel::recover:
        return recover2;
    case UpscaleModel::wonder:
    case UpscaleModel::redefine:
        // At a factor of 3 the x4 model is used and Lanczos shrinks its result by 0.75; at 2.9 the
        // x2 model is used and Lanczos enlarges by 1.45. If the preferred model is absent the
        // other one serves, and if both are, the null result sends run to the plain resampler.
        if (factor >= 3.0 && wonder4)
            return wonder4;
        return wonder2 ? wonder2 : wonder4;
    }
    return nullptr;
}

// What the learned models leave to the resampler: Redefine's stronger detail on top of
// the Best Quality model; nothing more for the others.
namespace {

UpscaleSettings learnedSettingsFor(UpscaleModel model, std::shared_ptr<const LearnedModel> learned)
{
    UpscaleSettings settings;
    settings.model = std::move(learned);
    // Larger strips mean fewer model calls and less repeated overlap, at the cost of more memory
    // per strip and longer waits between cancellation checks.
    settings.stripRows = 512;
    if (model == UpscaleModel::redefine)
        settings.detail = {.fineAmount = 0.5, .fineSigma = 0.8, .coarseAmount = 0.25, .coarseSigma = 3.0,
                           .haloLimit = 0.2};
    return settings;
}

} // namespace

UpscaleEngine::UpscaleEngine(const QString &resourceDirectory) : m_models(LearnedModels::load(resourceDirectory)) {}

EngineOutput UpscaleEngine::run(const EngineJob &job, const EngineContext &context)
{
    context.throwIfCancelled();
    const std::optional<UpscaleModel> model = upscaleModelNamed(job.upscaleModel);
    if (!model)
        throw EngineError(QStringLiteral("INVALID_ARGUMENT"),
                          QStringLiteral("Unknown upscale model \"%1\".").arg(job.upscaleModel));
    const double factor = job.upscaleFactor;
    // The isfinite test is needed because NaN compares false with both limits and would otherwise
    // pass.
    if (!std::isfinite(factor) || factor < 1.0 || factor > 16.0)
        throw EngineError(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("The upscale factor must be between 1 and 16."));

    const QImage photo = decodeUpright(job.photo, QStringLiteral("photo"));
    const cv::Size output = upscaledSize(cv::Size(photo.width(), photo.height()), factor);
    // Widening to 64 bits comes before the multiplication: 50000x50000 is 2.5 billion, more than a
    // 32-bit int holds. The limit itself is allowed, so a 6000x4000 photo at factor 2 gives
    // exactly 96,000,000 pixels and passes. Checking here comes before the result is allocated.
    if (qint64(output.width) * output.height > kMaxUpscalePixels)
        throw EngineError(QStringLiteral("INVALID_ARGUMENT"),
                          QStringLiteral("The upscaled image would be larger than 96 megapixels."));
    context.report(0.02);

    try {
        const std::shared_ptr<const LearnedModel> learned = m_models.forCall(*model, factor);
        UpscaleSettings settings = learned ? learnedSettingsFor(*model, learned) : upscaleSettingsFor(*model);
        // Detail passes are measured in output pixels; keep them tied to source detail.
        settings.detail.fineSigma *= std::max(1.0, factor / 2.0);
        settings.detail.coarseSigma *= std::max(1.0, factor / 2.0);
        const QImage enlarged = upscaleTiled(photo, output, settings, context);
        context.throwIfCancelled();
        // Encoding happens inside the try block, so a failed allocation here is translated as
        // well.
        return encodedPng(enlarged);
    } catch (const cv::Exception &error) {
        throw EngineError(QStringLiteral("INTERNAL"), QString::fromStdString(error.msg));
    } catch (const std::bad_alloc &) {
        throw EngineError(QStringLiteral("RESOURCE_EXHAUSTED"), QStringLiteral("Not enough memory for this image."));
    }
}

} // namespace Velmora::Engines
