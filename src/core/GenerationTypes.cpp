/*
 * Converts between the small generation values: mode to task, pixel size to nearest aspect ratio,
 * and run events to phases. closest() measures each listed case with ratio(), which parses the
 * case's raw text, so the table in the header drives both.
 */
#include "GenerationTypes.h"

#include <cmath>

GenerationTask taskFor(Mode mode)
{
    switch (mode) {
    case Mode::skyReplace:
        return GenerationTask::sky;
    case Mode::aiEdit:
        return GenerationTask::edit;
    case Mode::upscale:
        return GenerationTask::upscale;
    }
    return GenerationTask::sky;
}

double ratio(NB2AspectRatio aspect)
{
    const QString raw = rawValue(aspect);
    const qsizetype colon = raw.indexOf(QLatin1Char(':'));
    // "16:9" has its colon at index 2, giving 16 / 9.
    return raw.left(colon).toDouble() / raw.mid(colon + 1).toDouble();
}

NB2AspectRatio closest(int width, int height)
{
    // Keeps zero and negative sizes away from the division and logarithm.
    if (width < 1 || height < 1)
        return NB2AspectRatio::r1x1;

    // Logarithms make 2:1 and 1:2 equally far from square. For 1000×700 the target is about 0.357:
    // 3:2 is 0.049 away and 4:3 is 0.069, so 3:2 wins.
    const double target = std::log(double(width) / double(height));
    const auto cases = allCases<NB2AspectRatio>();
    NB2AspectRatio best = cases.front();
    double bestDistance = std::abs(std::log(ratio(best)) - target);
    for (NB2AspectRatio candidate : cases) {
        const double distance = std::abs(std::log(ratio(candidate)) - target);
        // Strictly less, so the earlier case keeps a tie.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

GenerationPhase GenerationPhase::queued(std::optional<int> position)
{
    GenerationPhase phase(Kind::queued);
    phase.m_position = position;
    return phase;
}

GenerationPhase GenerationPhase::done(double elapsedSeconds)
{
    GenerationPhase phase(Kind::done);
    phase.m_elapsed = elapsedSeconds;
    return phase;
}

GenerationPhase GenerationPhase::failed(const QString &message)
{
    GenerationPhase phase(Kind::failed);
    phase.m_message = message;
    return phase;
}

bool GenerationPhase::isBusy() const
{
    switch (m_kind) {
    case Kind::encoding:
    case Kind::queued:
    case Kind::running:
    case Kind::downloading:
        return true;
    case Kind::idle:
    case Kind::done:
    case Kind::failed:
        return false;
    }
    return false;
}
