#pragma once

#include "ModelDescription.h"
#include "SkyDecision.h"

#include <opencv2/dnn.hpp>

// A semantic-segmentation network in an ONNX file, run on the CPU with OpenCV DNN.
class OnnxSegmentationModel : public SegmentationModel
{
public:
    // Throws SegmentationException with OpenCV's own description when the file is
    // missing or is not a network OpenCV can load.
    // With a sky decision, per-class scores become the class map through it (see
    // SkyDecision.h) rather than through the plain highest score.
    OnnxSegmentationModel(const QString &file, QSize inputSize, InputNormalization normalization,
                          ModelOutputForm output, std::optional<SkyDecision> decision = {}, int skyClass = kSkyClass);

    [[nodiscard]] QSize inputSize() const override { return m_inputSize; }
    [[nodiscard]] LabelMap run(const QImage &input) override;

private:
    // The network's input from the stretched photo's 8-bit RGBX pixels.
    [[nodiscard]] cv::Mat inputBlob(const cv::Mat &pixels) const;

    cv::dnn::Net m_net;
    QSize m_inputSize;
    InputNormalization m_normalization;
    ModelOutputForm m_output;
    std::optional<SkyDecision> m_decision;
    int m_skyClass;
};

// The class map of per-class scores: the index of the highest score along the
// third-from-last dimension (the first such index on ties), as int32 [H, W].
// Throws SegmentationException(badOutput) for fewer than three dimensions.
[[nodiscard]] LabelMap argmaxLabelMap(const cv::Mat &scores);

// A network output read as it stands: its shape, its strides and its element type.
[[nodiscard]] LabelMap labelMapOfOutput(const cv::Mat &output);
