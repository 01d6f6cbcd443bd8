#pragma once

#include "SkySegmenter.h"

// The segmentation model the application ships without any weights: the project's
// own sky detector (SkyDetector.h), answering in the class-map convention of the
// semantic models (skyClass where the sky is, 0 elsewhere).
class BuiltinSkyModel : public SegmentationModel
{
public:
    explicit BuiltinSkyModel(QSize inputSize, int skyClass = kSkyClass);

    [[nodiscard]] QSize inputSize() const override { return m_inputSize; }
    [[nodiscard]] LabelMap run(const QImage &input) override;

private:
    QSize m_inputSize;
    int m_skyClass;
};
