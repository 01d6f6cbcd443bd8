/*
 * Runs the built-in sky detector on an image stretched to the configured input size and turns each
 * non-zero result into the sky class, the rest into 0.
 */
#include "BuiltinSkyModel.h"

#include "SkyDetector.h"

BuiltinSkyModel::BuiltinSkyModel(QSize inputSize, int skyClass) : m_inputSize(inputSize), m_skyClass(skyClass) {}

LabelMap BuiltinSkyModel::run(const QImage &input)
{
    const QImage rgb = stretchedToModelInput(input, m_inputSize);
    // Borrows the memory and row stride of rgb without copying, so rgb has to outlive the
    // detection.
    const cv::Mat pixels(rgb.height(), rgb.width(), CV_8UC4, const_cast<uchar *>(rgb.constBits()),
                         size_t(rgb.bytesPerLine()));
    const cv::Mat sky = detectSky(pixels);

    const int height = sky.rows;
    const int width = sky.cols;
    LabelMap labels = LabelMap::int32Plane(height, width);
    qint32 *out = labels.int32Values();
    for (int y = 0; y < height; ++y) {
        const uchar *row = sky.ptr<uchar>(y);
        for (int x = 0; x < width; ++x)
            out[qsizetype(y) * width + x] = row[x] != 0 ? m_skyClass : 0;
    }
    return labels;
}
