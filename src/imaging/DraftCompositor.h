#pragma once

// The draft: a rough local preview of a sky replacement made from the photo, its sky
// mask and a chosen sky. Every operation is const and may run on any thread.

#include "SkyMask.h"

#include <QImage>

#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// The constant tuning of the draft.
struct DraftSettings {
    double feather = 1.5;          // Gaussian sigma in photo pixels on the upscaled mask; <= 0: none
    bool refineEdges = true;       // upsample the mask guided by the photo instead of plain scaling
    double horizonMargin = 0.04;   // added to the coverage to size the band the sky must fill
    double tintStrength = 0.3;     // exponent on the per-channel colour ratio
    double exposureStrength = 0.1; // exponent on the luminance ratio
    double maxGain = 1.6;          // gains are clamped to [1/maxGain, maxGain]

    friend bool operator==(const DraftSettings &, const DraftSettings &) = default;
};

// Red, green, blue in linear light.
using MeanColor = std::array<float, 3>;

// Per-channel factors that move the photo's foreground toward the sky's colour.
using ColorGains = std::array<float, 3>;

// A photo or a sky in linear-light float RGB (CV_32FC3), made once per image and
// reused by every draft operation on it. It keeps the 8-bit image it was made from
// (shared, not copied), so that pixels the draft leaves as they were cost no float work.
class LinearImage
{
public:
    LinearImage() = default;
    [[nodiscard]] static LinearImage fromImage(const QImage &image);

    [[nodiscard]] bool isNull() const { return m_pixels.empty(); }
    [[nodiscard]] int width() const { return m_pixels.cols; }
    [[nodiscard]] int height() const { return m_pixels.rows; }
    [[nodiscard]] const cv::Mat &pixels() const { return m_pixels; }
    // The sRGB image the pixels were decoded from: Format_RGBX8888, Format_RGBA8888
    // or Format_RGB888.
    [[nodiscard]] const QImage &source() const { return m_source; }

private:
    cv::Mat m_pixels;
    QImage m_source;
};

// A draft described but not yet rendered: what composite() decided, rendered by
// renderDraft(). Cheap to make; carries the sky mean it used so the caller can cache it.
struct DraftComposite {
    MeanColor skyMean{};
    // The factors the photo is recoloured with; nothing when it is left as it is
    // (no foreground mean yet, both strengths 0, or gains that are not finite).
    std::optional<ColorGains> gains;
    // Further members are the compositor's own.
    struct Plan;
    std::shared_ptr<const Plan> plan;
};

// The factors for a sky mean against a foreground mean: each mean floored at 0.002,
// their ratio split into a luminance part (BT.709 weights) raised to
// exposureStrength and a chroma part raised to tintStrength, the product clamped
// to [1/maxGain, maxGain]. Single precision throughout.
[[nodiscard]] ColorGains colorGains(const MeanColor &skyMean, const MeanColor &foregroundMean,
                                    const DraftSettings &settings);

class DraftCompositor
{
public:
    [[nodiscard]] MeanColor meanColor(const LinearImage &image) const;
    // The mask at the photo's size, feathered; CV_32F in 0…1, 1 = sky, in steps of
    // 1/255 (the draft keeps its mask at 8 bits, as the canvas shows it). Empty when
    // there is no mask or no photo.
    [[nodiscard]] cv::Mat preparedMask(const QImage &mask, const LinearImage &photo, bool refineEdges,
                                       double feather) const;
    [[nodiscard]] MeanColor foregroundMean(const LinearImage &photo, const QImage &mask) const;
    // The prepared mask over the photo's extent as Format_Grayscale8, or nothing.
    [[nodiscard]] std::optional<QImage> renderMask(const QImage &mask, const LinearImage &photo,
                                                   const DraftSettings &settings) const;
    [[nodiscard]] DraftComposite composite(const LinearImage &photo, const QImage &mask, double coverage,
                                           const LinearImage &sky, std::optional<MeanColor> skyMean,
                                           std::optional<MeanColor> foregroundMean, bool flip,
                                           const DraftSettings &settings) const;
    // The draft over the photo's extent, or nothing when isCancelled() says so
    // before rendering starts, or when rendering fails.
    [[nodiscard]] std::optional<QImage> renderDraft(const DraftComposite &composite, const LinearImage &photo,
                                                    const std::function<bool()> &isCancelled) const;
};
