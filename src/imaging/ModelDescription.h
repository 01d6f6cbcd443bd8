#pragma once

// How the application finds its segmentation model: a small JSON file in the
// resource folder, beside the model file it names.
//
//   {
//     "kind": "onnx",                    "onnx" or "builtin" (the project's own detector)
//     "file": "segmentation.onnx",       onnx: the model file, relative to this file's folder
//     "inputSize": [512, 512],           width and height the photo is stretched to
//     "normalization": {                 onnx, optional: input = (8-bit value * scale - mean) / std
//       "scale": 0.00392156862745098,    default 1/255
//       "mean": [0.485, 0.456, 0.406],   red, green, blue; default 0
//       "std": [0.229, 0.224, 0.225]     red, green, blue; default 1
//     },
//     "output": "scores",                onnx: "classMap" (class indices, one channel) or
//                                        "scores" (one channel per class, argmax taken)
//     "skyClass": 187,                   optional, default 187
//     "skyDecision": {                   scores only, optional: how scores become sky (SkyDecision.h)
//       "margin": 1.0,                   the sky score's lead over every other class
//       "minRegion": 0.01,               smaller sky regions (share of the frame) are dropped
//       "reachTop": 0.5,                 as are regions starting below this share of the height
//       "confidentMargin": 3.0,          with both: no sky at all when the sky leading by
//       "minConfident": 0.02,            confidentMargin covers less than minConfident
//       "confidentShare": 0.3,           instead of confidentMargin: that share of the
//                                        frame's best lead (99th percentile of |lead|)
//       "mirrorAverage": true,           average the scores with the mirrored photo's
//       "colourRefinement": {            pull unsure pixels towards the colours of the
//         "sure": 3.0,                   sky and ground leading by more than sure
//         "weight": 1.0
//       }
//     },
//     "fallback": {                      optional: what runs when the model file fails to load
//       "kind": "builtin",               only the built-in detector can stand in
//       "inputSize": [512, 512]
//     }
//   }
//
// ONNX inputs are NCHW float tensors in red, green, blue order.

#include "SkyDecision.h"
#include "SkySegmenter.h"

#include <QSize>
#include <QString>

#include <array>
#include <memory>
#include <optional>

struct InputNormalization {
    float scale = 1.0f / 255.0f;
    std::array<float, 3> mean{0, 0, 0};
    std::array<float, 3> std{1, 1, 1};
};

enum class ModelOutputForm { classMap, scores };

struct ModelDescription {
    enum class Kind { builtin, onnx };

    Kind kind = Kind::builtin;
    QString file; // absolute path of the model file; empty for builtin
    QSize inputSize;
    InputNormalization normalization;
    ModelOutputForm output = ModelOutputForm::classMap;
    int skyClass = kSkyClass;
    std::optional<SkyDecision> skyDecision;
    // The built-in detector's input size when it stands in for a model that fails to load.
    std::optional<QSize> fallbackInputSize;
};

// Reads and checks a description. A missing, unreadable or malformed description
// throws SegmentationException(modelUnavailable).
[[nodiscard]] ModelDescription readModelDescription(const QString &descriptionFile);

// Loads the described model. The runtime's own load errors (a missing or corrupt
// model file) are thrown as SegmentationException with the runtime's description.
[[nodiscard]] std::shared_ptr<SegmentationModel> loadSegmentationModel(const ModelDescription &description);
