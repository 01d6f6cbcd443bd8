/*
 * Raw class scores become a label map in stages that each narrow the last. decideSky first finds
 * the best class other than sky and sky's lead over it, optionally shifts that lead by the photo's
 * colours, then thresholds it into a mask. Regions are filtered from the mask before the
 * confidence test counts what remains, so the order matters. Labels start as the best other class
 * and are overwritten only where the mask survives.
 */
#include "SkyDecision.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Changes `lead` in place. Two colour histograms are filled from the sure pixels, turned into one
// log-ratio per colour cell, and added to every pixel, sure ones included. With fewer than 50 sure
// pixels on either side, `lead` stays as it was.
void refineByColour(cv::Mat &lead, const cv::Mat &pixels, const ColourRefinement &refinement)
{
    constexpr int kBins = 8; // per channel: coarse enough to learn from a few hundred pixels
    constexpr int kCells = kBins * kBins * kBins;
    constexpr int kMinPixels = 50;
    constexpr float kClamp = 4;
    cv::Mat rgb;
    if (pixels.size() == lead.size())
        rgb = pixels;
    else
        cv::resize(pixels, rgb, lead.size(), 0, 0, cv::INTER_AREA);

    // Stepping by the channel count lets three- and four-channel pixels share the loop; a fourth
    // channel is skipped.
    const int height = lead.rows, width = lead.cols, step = rgb.channels();
    std::vector<int> cell(size_t(height) * size_t(width));
    std::array<double, kCells> sky{}, ground{};
    double skyCount = 0, groundCount = 0;
    for (int y = 0; y < height; ++y) {
        const uchar *pixel = rgb.ptr<uchar>(y);
        const float *leads = lead.ptr<float>(y);
        for (int x = 0; x < width; ++x, pixel += step) {
            // Each channel falls into one of 8 bins, and the three bins form one index below 512:
            // (255, 128, 0) gives bins 7, 4, 0 and cell (7 * 8 + 4) * 8 + 0 = 480.
            const int c = ((pixel[0] * kBins / 256) * kBins + pixel[1] * kBins / 256) * kBins + pixel[2] * kBins / 256;
            cell[size_t(y) * size_t(width) + size_t(x)] = c;
            if (leads[x] > refinement.sure) {
                sky[size_t(c)] += 1;
                skyCount += 1;
            } else if (leads[x] < -refinement.sure) {
                ground[size_t(c)] += 1;
                groundCount += 1;
            }
        }
    }
    if (skyCount < kMinPixels || groundCount < kMinPixels)
        return; // too little to learn a photo's colours from
    std::array<float, kCells> ratio{};
    for (size_t c = 0; c < size_t(kCells); ++c) {
        // Adding one to each cell keeps the logarithm finite for colours one side never shows.
        // With 488 sure pixels on each side, a cell with 99 sky and 0 ground pixels gives log(100
        // / 1), about 4.6, clamped to 4.
        const double r = std::log((sky[c] + 1) / (skyCount + kCells)) - std::log((ground[c] + 1) / (groundCount + kCells));
        ratio[c] = std::clamp(float(r), -kClamp, kClamp);
    }
    for (int y = 0; y < height; ++y) {
        float *leads = lead.ptr<float>(y);
        for (int x = 0; x < width; ++x)
            leads[x] += refinement.weight * ratio[size_t(cell[size_t(y) * size_t(width) + size_t(x)])];
    }
}

// The 99th percentile of |lead|, interpolated between neighbouring ranks as the
// training tools compute it.
float bestLead(const cv::Mat &lead)
{
    std::vector<float> magnitudes;
    magnitudes.reserve(lead.total());
    for (int y = 0; y < lead.rows; ++y) {
        const float *row = lead.ptr<float>(y);
        for (int x = 0; x < lead.cols; ++x) {
            // NaN has no place in an ordering, so it must stay out of nth_element below.
            if (!std::isnan(row[x]))
                magnitudes.push_back(std::abs(row[x]));
        }
    }
    if (magnitudes.empty())
        return 0;
    // The rank is usually fractional: 151 values give 148.5, halfway between the sorted values at
    // indices 148 and 149.
    const double rank = 0.99 * double(magnitudes.size() - 1);
    const auto below = size_t(rank);
    std::nth_element(magnitudes.begin(), magnitudes.begin() + std::ptrdiff_t(below), magnitudes.end());
    const float low = magnitudes[below];
    if (below + 1 >= magnitudes.size())
        return low;
    // nth_element leaves nothing smaller than `low` after its position, so the minimum of that
    // tail is the next rank without a full sort.
    const float high = *std::min_element(magnitudes.begin() + std::ptrdiff_t(below) + 1, magnitudes.end());
    return low + float(rank - double(below)) * (high - low);
}

} // namespace

ScorePlanes scorePlanesOf(const cv::Mat &scores)
{
    if (scores.dims < 3 || scores.depth() != CV_32F || scores.channels() != 1)
        throw SegmentationException(SegmentationError::badOutput);
    ScorePlanes planes;
    // ScorePlanes::plane finds a class by plain pointer arithmetic, which needs the planes without
    // gaps. Continuous scores are shared rather than copied.
    planes.dense = scores.isContinuous() ? scores : scores.clone();
    planes.classes = planes.dense.size[planes.dense.dims - 3];
    planes.height = planes.dense.size[planes.dense.dims - 2];
    planes.width = planes.dense.size[planes.dense.dims - 1];
    if (planes.classes < 1 || planes.height < 1 || planes.width < 1)
        throw SegmentationException(SegmentationError::badOutput);
    return planes;
}

LabelMap decideSky(const cv::Mat &scores, int skyClass, const SkyDecision &decision, const cv::Mat &pixels)
{
    const ScorePlanes planes = scorePlanesOf(scores);
    const int classes = planes.classes;
    const int height = planes.height;
    const int width = planes.width;
    if (classes < 2 || skyClass < 0 || skyClass >= classes)
        throw SegmentationException(SegmentationError::badOutput);

    const size_t plane = planes.area();
    const float *skyScores = planes.plane(skyClass);

    // The best class other than sky, and by how much sky leads it.
    LabelMap labels = LabelMap::int32Plane(height, width);
    qint32 *label = labels.int32Values();
    // The starting label must not be skyClass: a pixel whose other scores are all NaN never gets
    // past the comparison below and keeps this value.
    std::fill(label, label + plane, skyClass == 0 ? 1 : 0);
    std::vector<float> best(plane, -std::numeric_limits<float>::infinity());
    for (int c = 0; c < classes; ++c) {
        if (c == skyClass)
            continue;
        const float *scoresOfClass = planes.plane(c);
        for (size_t p = 0; p < plane; ++p) {
            if (scoresOfClass[p] > best[p]) {
                best[p] = scoresOfClass[p];
                label[p] = c;
            }
        }
    }
    cv::Mat lead(height, width, CV_32F);
    auto *leads = lead.ptr<float>();
    for (size_t p = 0; p < plane; ++p)
        leads[p] = skyScores[p] - best[p]; // NaN compares false below: not sky
    // From here on `lead` may include the colour term, so the margin, the confident margin and
    // bestLead all work on the refined values.
    if (decision.colourRefinement && !pixels.empty() && pixels.depth() == CV_8U
        && (pixels.channels() == 3 || pixels.channels() == 4))
        refineByColour(lead, pixels, *decision.colourRefinement);

    cv::Mat sky = lead > decision.margin;
    if (decision.minRegion > 0 || decision.reachTop < 1) {
        cv::Mat regions, stats, centroids;
        const int count = cv::connectedComponentsWithStats(sky, regions, stats, centroids, 8, CV_32S);
        const double frame = double(plane);
        // Component 0 is the background; the loop starts at 1, so its entry stays 0 and those
        // pixels remain outside the sky.
        std::vector<uchar> keep(size_t(count), 0);
        for (int r = 1; r < count; ++r) {
            const double area = stats.at<int>(r, cv::CC_STAT_AREA) / frame;
            // The topmost row as a share of the height: a region starting at row 60 of 100 gives
            // 0.6 and is dropped when reachTop is 0.5.
            const double top = double(stats.at<int>(r, cv::CC_STAT_TOP)) / height;
            keep[size_t(r)] = area >= decision.minRegion && top <= decision.reachTop ? 255 : 0;
        }
        for (int y = 0; y < height; ++y) {
            const int *region = regions.ptr<int>(y);
            uchar *out = sky.ptr<uchar>(y);
            for (int x = 0; x < width; ++x)
                out[x] = keep[size_t(region[x])];
        }
    }
    std::optional<float> confidentMargin = decision.confidentMargin;
    // When both are set, the share replaces the fixed margin.
    if (decision.confidentShare)
        confidentMargin = *decision.confidentShare * bestLead(lead);
    if (confidentMargin) {
        // Only pixels in regions kept above count, so a confident patch that was dropped cannot
        // vouch for the rest. With minConfident at 0 the test never clears the mask.
        const int confident = cv::countNonZero(sky & (lead > *confidentMargin));
        if (confident < decision.minConfident * double(plane))
            sky.setTo(0);
    }

    const auto *isSky = sky.ptr<uchar>();
    for (size_t p = 0; p < plane; ++p) {
        if (isSky[p] != 0)
            label[p] = skyClass;
    }
    return labels;
}
