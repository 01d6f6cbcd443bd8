#pragma once

// Scores a sky segmenter against generated scenes with exact masks.

#include "SkyScenes.h"

#include "imaging/SkySegmenter.h"

#include <functional>
#include <map>

struct SceneScore {
    QString name;
    SceneGround ground = SceneGround::ridges;
    SceneSky sky = SceneSky::clear;
    bool hasSky = false;
    double iou = 0;         // sky scenes: intersection over union with the true sky
    double skyFraction = 0; // share of the photo marked as sky
};

struct SkyEvaluation {
    std::vector<SceneScore> scenes;
    double meanIoU = 0;       // over scenes with sky
    double meanFalseSky = 0;  // over scenes without sky: mean share of pixels marked as sky
    double worstFalseSky = 0;
    std::map<QString, double> meanIoUByGround;
    std::map<QString, double> meanIoUBySky;
};

// The mask brought to the truth's size (plain bilinear scaling, as the draft does
// without refinement) and compared with it. Both Format_Grayscale8.
[[nodiscard]] double skyIoU(const QImage &mask, const QImage &truth);
[[nodiscard]] QImage maskAtSize(const QImage &mask, QSize size);

// The photo with the sky found tinted and its outline drawn, for looking at results.
[[nodiscard]] QImage maskOverlay(const QImage &photo, const QImage &mask);

// Photographs with hand masks: 255 sky, 0 not sky, 128 where nobody can tell (not counted).
struct PhotoScore {
    QString name;
    bool hasSky = false;
    double iou = 0;      // photos with sky
    double falseSky = 0; // photos without sky: share of the decided pixels taken for sky
};

// The sky as the draft shows it: the model-size mask refined along the photo's own
// edges, at `size`. Format_Grayscale8, 255 sky.
[[nodiscard]] QImage refinedSkyAtSize(const QImage &photo, const QImage &mask, QSize size);

// `found` (255 sky) against a hand mask of the same size.
[[nodiscard]] PhotoScore scoreAgainstHandMask(const QString &name, const QImage &found, const QImage &truth);

using SceneObserver = std::function<void(const SkyScene &scene, const SkyMask &mask, const SceneScore &score)>;

// Segments every recipe's scene and scores it. Throws what segment() throws.
[[nodiscard]] SkyEvaluation evaluateSkySegmentation(SkySegmenter &segmenter, const std::vector<SceneRecipe> &recipes,
                                                    const SceneObserver &observe = {});
