// Sky regions: gaps in leaves, what the sky encloses, and whether what was found
// can be sky at all.

#include "SkyDetectorParts.h"

#include <opencv2/imgproc.hpp>

namespace skydetector {

// Sky seen through an occluder: a gap in leaves or between branches. Each
// candidate region must be framed by texture (what is already sky does not
// count), distinct from its frame and not darker, of a sky's colour, and not
// running along the bottom (water, snow); a reflection in calm water lies in a
// smooth surface of its own.
cv::Mat1b framedOpenings(const Features &f, const cv::Mat1b &candidates, const cv::Mat1b &sky, float leastLightness,
                         float leastContrast)
{
    const cv::Size size = f.lab.size();
    const Components openings(candidates);
    cv::Mat1b accepted(size, uchar(0));
    const cv::Mat nearKernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, {11, 11});
    const cv::Mat farKernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, {25, 25});
    for (int i = 1; i < openings.count; ++i) {
        const cv::Rect box = openings.box(i);
        const int area = openings.area(i);
        if (area < 4)
            continue;
        // Water or snow fills the bottom across; a gap in leaves may just touch it.
        if (box.br().y >= size.height
            && cv::countNonZero(openings.labels.row(size.height - 1).colRange(box.x, box.br().x) == i) * 4 > size.width)
            continue;
        // The opening and a ring around it, a few pixels out: right at its edge the
        // texture measure still sees the edge itself, not what frames it.
        const cv::Rect around = (box + cv::Size(26, 26) - cv::Point(13, 13)) & cv::Rect(cv::Point(), size);
        const cv::Mat1b inside = openings.labels(around) == i;
        cv::Mat1b near, ring;
        cv::dilate(inside, near, nearKernel);
        cv::dilate(inside, ring, farKernel);
        ring &= ~near & ~sky(around);
        cv::Vec3d insideLab(0, 0, 0), ringLab(0, 0, 0);
        double insideL = 0, ringL = 0, prior = 0;
        int ringCount = 0, ringTextured = 0, insideCount = 0;
        for (int y = 0; y < around.height; ++y) {
            for (int x = 0; x < around.width; ++x) {
                const cv::Vec3f &lab = f.lab(around.y + y, around.x + x);
                if (inside(y, x)) {
                    insideL += lab[0];
                    insideLab += cv::Vec3d(lab);
                    prior += skyColourPrior(lab);
                    ++insideCount;
                } else if (ring(y, x)) {
                    ringL += lab[0];
                    ringLab += cv::Vec3d(lab);
                    ++ringCount;
                    ringTextured += f.texture(around.y + y, around.x + x) > f.smoothLimit ? 1 : 0;
                }
            }
        }
        if (ringCount == 0 || insideCount == 0)
            continue;
        const double meanL = insideL / insideCount;
        const bool framedByTexture = ringTextured * 2 >= ringCount;
        // Distinct from its frame and not darker than it: leaves and branches stand
        // dark against the sky behind them. A blue gap may be a little darker than
        // leaves lit from behind; a grey one is the sky only where it is lighter.
        const cv::Vec3d meanLab = insideLab * (1.0 / insideCount);
        const cv::Vec3d difference = meanLab - ringLab * (1.0 / ringCount);
        const double chroma = std::hypot(meanLab[1], meanLab[2]);
        const bool blueGap = chroma >= 8.0 && meanLab[2] < -0.5 * chroma;
        const bool distinct = cv::norm(difference) >= leastContrast && meanL > ringL / ringCount - (blueGap ? 8.0 : 0.0);
        const bool skyColoured = prior / insideCount >= 0.5;
        if (framedByTexture && distinct && skyColoured && meanL >= leastLightness)
            accepted(box).setTo(255, openings.labels(box) == i);
    }
    return accepted;
}

// Gaps below the skyline with the sky's colour.
cv::Mat1b skyPockets(const Features &f, const ColourModel &colours, const cv::Mat1b &sky)
{
    const cv::Size size = f.lab.size();
    cv::Mat1b candidates(size, uchar(0));
    for (int y = 0; y < size.height; ++y) {
        const cv::Vec3f *lab = f.lab.ptr<cv::Vec3f>(y);
        const float *t = f.texture.ptr<float>(y);
        const uchar *s = sky.ptr<uchar>(y);
        uchar *out = candidates.ptr<uchar>(y);
        for (int x = 0; x < size.width; ++x)
            out[x] = !s[x] && colours.skyProbability(lab[x]) > 0.6f && t[x] < 2.0f * f.smoothLimit ? 255 : 0;
    }
    // Sky seen through a gap is as light as the open sky near the horizon;
    // a reflection of it is darker.
    float leastLightness = -1.0f;
    std::vector<double> rowL;
    for (int y = size.height - 1; y >= 0 && int(rowL.size()) < size.height / 20 + 1; --y) {
        const cv::Mat1b row = sky.row(y);
        if (cv::countNonZero(row) > size.width / 20)
            rowL.push_back(cv::mean(f.lab.row(y), row)[0]);
    }
    if (!rowL.empty())
        leastLightness = float(*std::min_element(rowL.begin(), rowL.end())) - 4.0f;
    return framedOpenings(f, candidates, sky, leastLightness, 3.0f);
}

// Small gaps in leaves and the fringe of every opening, where the sky shows
// through a few pixels at a time: too small and too edged to stand out as regions
// of their own, they are found by colour. A colour model learned from the sky
// found and the land well away from it marks the pixels that are plainly the
// sky's; they count where leaves or branches surround them (dense texture
// around) or where they touch the sky. Water and snow are smooth, so their
// sky-coloured patches do not count.
cv::Mat1b leafGaps(const Features &f, const cv::Mat1b &sky)
{
    const cv::Size size = f.lab.size();
    cv::Mat1b gaps(size, uchar(0));
    if (cv::countNonZero(sky) < int(sky.total() / 200))
        return gaps;
    cv::Mat1b skySample, near;
    cv::erode(sky, skySample, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    cv::dilate(sky, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, {9, 9}));
    ColourModel colours;
    colours.learn(f.lab, skySample, ~near);
    // Light gaps only: the sky in a gap is no darker than the darker part of the sky.
    std::vector<float> lightness;
    for (int y = 0; y < size.height; y += 2)
        for (int x = 0; x < size.width; x += 2)
            if (skySample(y, x))
                lightness.push_back(f.lab(y, x)[0]);
    if (lightness.empty())
        return gaps;
    std::nth_element(lightness.begin(), lightness.begin() + lightness.size() / 10, lightness.end());
    const float leastLightness = lightness[lightness.size() / 10] - 3.0f;
    cv::Mat1b touching, beside;
    cv::dilate(sky, touching, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    cv::dilate(sky, beside, cv::getStructuringElement(cv::MORPH_RECT, {7, 7}));
    cv::Mat1b amongLeaves(size, uchar(0));
    for (int y = 0; y < size.height; ++y) {
        const cv::Vec3f *lab = f.lab.ptr<cv::Vec3f>(y);
        const float *density = f.density.ptr<float>(y);
        const uchar *s = sky.ptr<uchar>(y);
        const uchar *t = touching.ptr<uchar>(y);
        uchar *fringe = gaps.ptr<uchar>(y);
        uchar *among = amongLeaves.ptr<uchar>(y);
        for (int x = 0; x < size.width; ++x) {
            if (s[x] || lab[x][0] < leastLightness || colours.skyProbability(lab[x]) < 0.8f)
                continue;
            fringe[x] = t[x] ? 255 : 0;
            among[x] = t[x] || density[x] > 2.0f * f.smoothLimit ? 255 : 0;
        }
    }
    // A gap in leaves is small; a cloud beside a crown is as smooth as the sky it
    // joins. The light wall between the windows of a facade is just as densely
    // framed, but it is one lattice across the whole front, edged everywhere.
    const Components candidates(amongLeaves);
    const int largest = std::max(4, int(sky.total() / 250));
    const int widest = std::max(4, std::min(size.width, size.height) / 8);
    std::vector<double> texture(size_t(candidates.count), 0.0);
    std::vector<uchar> joinsSky(size_t(candidates.count), 0);
    for (int y = 0; y < size.height; ++y) {
        const int *label = candidates.labels.ptr<int>(y);
        const float *t = f.texture.ptr<float>(y);
        const uchar *b = beside.ptr<uchar>(y);
        for (int x = 0; x < size.width; ++x) {
            texture[size_t(label[x])] += t[x];
            joinsSky[size_t(label[x])] |= b[x];
        }
    }
    for (int i = 1; i < candidates.count; ++i) {
        const cv::Rect box = candidates.box(i);
        const bool small = candidates.area(i) <= largest && box.width <= widest && box.height <= widest;
        const bool smooth = texture[size_t(i)] / candidates.area(i) < 1.5 * f.smoothLimit;
        if (small || (joinsSky[size_t(i)] && smooth))
            gaps(box).setTo(255, candidates.labels(box) == i);
    }
    return gaps;
}

// Busy surfaces the sky has flooded: a facade full of windows, a stretch of
// foliage, a fence. Their edges are dense everywhere across a block; a cloud's
// edges are lines, busy only in bands no wider than the texture measure.
void dropBusyBlocks(cv::Mat1b &sky, const Features &f)
{
    // Three times the level of smooth surfaces, over a block a thirty-second of
    // the picture across.
    cv::Mat1b busy = f.density > f.smoothLimit * 3.0f;
    busy &= sky;
    const int side = std::max(5, std::min(sky.cols, sky.rows) / 32) | 1;
    cv::morphologyEx(busy, busy, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, {side, side}));
    sky.setTo(0, busy);
}

// Whatever the sky wholly surrounds (clouds it did not take in, stars, the moon, a
// bird) belongs to it, unless it is dense texture. The top edge counts as sky: a
// cloud cut by the frame is still surrounded.
void fillEnclosed(cv::Mat1b &sky, const Features &f)
{
    const Components holes(~sky);
    for (int i = 1; i < holes.count; ++i) {
        const cv::Rect box = holes.box(i);
        if (box.x == 0 || box.br().x >= sky.cols || box.br().y >= sky.rows)
            continue;
        const cv::Mat1b hole = holes.labels(box) == i;
        const double density = cv::mean(f.density(box), hole)[0];
        if (density < 2.5 * f.smoothLimit || holes.area(i) < int(sky.total() / 2000))
            sky(box).setTo(255, hole);
    }
}

namespace {

// How much of the sky's colours the land also has: the intersection of their
// CIELAB histograms, 0 (nothing shared) to 1 (the same mix). A sky and the land
// under it are different stuff; a line across one surface (a track across snow,
// the edge of a shadow on a wall) has the same mix on both sides.
float sharedColours(const cv::Mat3f &lab, const cv::Mat1b &sky)
{
    constexpr int kL = 20, kAB = 24; // bins of 5 L and 4 a or b
    std::vector<float> skyBins(size_t(kL * kAB * kAB), 0.0f), landBins(skyBins.size(), 0.0f);
    double skyCount = 0, landCount = 0;
    for (int y = 0; y < lab.rows; ++y) {
        const cv::Vec3f *row = lab.ptr<cv::Vec3f>(y);
        const uchar *s = sky.ptr<uchar>(y);
        for (int x = 0; x < lab.cols; ++x) {
            const int l = std::clamp(int(row[x][0] * 0.2f), 0, kL - 1);
            const int a = std::clamp(int((row[x][1] + 48.0f) * 0.25f), 0, kAB - 1);
            const int b = std::clamp(int((row[x][2] + 48.0f) * 0.25f), 0, kAB - 1);
            const size_t bin = size_t((l * kAB + a) * kAB + b);
            if (s[x]) {
                skyBins[bin] += 1.0f;
                ++skyCount;
            } else {
                landBins[bin] += 1.0f;
                ++landCount;
            }
        }
    }
    if (skyCount == 0 || landCount == 0)
        return 0.0f;
    double shared = 0;
    for (size_t i = 0; i < skyBins.size(); ++i)
        shared += std::min(skyBins[i] / skyCount, landBins[i] / landCount);
    return float(shared);
}

// Relative luminance of a CIELAB lightness, above a floor where 8-bit photos hold
// little but noise.
double luminance(double lightness)
{
    const double t = (std::max(lightness, 2.0) + 16.0) / 116.0;
    return t * t * t;
}

float median(std::vector<float> values, float none)
{
    if (values.empty())
        return none;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

// Drops what cannot be sky: regions of implausible colour, and regions that run
// along the bottom of the picture (a wall, a snowfield, water filling the frame).
void keepPlausibleSky(cv::Mat1b &sky, const Features &f, bool overSea)
{
    const Components regions(sky);
    for (int i = 1; i < regions.count; ++i) {
        const cv::Rect box = regions.box(i);
        const cv::Mat1b region = regions.labels(box) == i;
        double prior = 0;
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width; ++x)
                if (region(y, x))
                    prior += skyColourPrior(f.lab(box.y + y, box.x + x));
        prior /= regions.area(i);
        int bottomContact = 0;
        if (box.br().y >= sky.rows)
            bottomContact = cv::countNonZero(region.row(box.height - 1));
        if (prior < 0.45 || bottomContact * 4 > sky.cols)
            sky(box).setTo(0, region);
    }
    const int skyPixels = cv::countNonZero(sky);
    {
    }
    if (skyPixels < int(sky.total() / 200) || skyPixels > int(sky.total() * 17 / 20)) {
        // Nearly no sky is noise; nearly all sky leaves nothing for it to be above.
        sky.setTo(0);
        return;
    }

    // A skyline is a real boundary: what stands below the sky differs from it.
    // Across a soft shading boundary (snow, a ceiling) the colour barely changes.
    // Measured twice: right at the boundary, and between bands a few rows above
    // and below it, which a thin line along the boundary (a wire, a track in the
    // snow) does not fool.
    std::vector<float> steps, lightSteps, bandSteps;
    const cv::Mat3f &lab = f.labSmooth;
    for (int x = 0; x < sky.cols; ++x) {
        // The foot of the column's topmost run of sky: gaps further down (and
        // anything seen through them) do not make the skyline.
        int y = 0;
        while (y < sky.rows && !sky(y, x))
            ++y;
        if (y == sky.rows)
            continue;
        while (y < sky.rows && sky(y, x))
            ++y;
        const int lowest = y - 1;
        if (lowest + 1 >= sky.rows)
            continue;
        const cv::Vec3f d = lab(std::max(0, lowest - 2), x) - lab(std::min(sky.rows - 1, lowest + 4), x);
        steps.push_back(std::sqrt(d.dot(d)));
        lightSteps.push_back(d[0]);
        cv::Vec3f above(0, 0, 0), below(0, 0, 0);
        int aboveCount = 0, belowCount = 0;
        for (int row = std::max(0, lowest - 12); row <= lowest - 3; ++row) {
            if (sky(row, x)) {
                above += lab(row, x);
                ++aboveCount;
            }
        }
        for (int row = lowest + 4; row <= std::min(sky.rows - 1, lowest + 16); ++row) {
            if (!sky(row, x)) {
                below += lab(row, x);
                ++belowCount;
            }
        }
        if (aboveCount >= 3 && belowCount >= 4) {
            const cv::Vec3f band = above * (1.0f / float(aboveCount)) - below * (1.0f / float(belowCount));
            bandSteps.push_back(std::sqrt(band.dot(band)));
        }
    }
    // Medians over the columns; a sky that reaches the bottom everywhere has no
    // skyline to judge.
    const float step = median(steps, 100.0f);
    const float lightStep = median(lightSteps, 100.0f);
    const float bandStep = median(bandSteps, 100.0f);
    const float shared = sharedColours(lab, sky);
    const cv::Scalar skyMean = cv::mean(f.lab, sky);
    const cv::Scalar groundMean = cv::mean(f.lab, ~sky);
    const double skyL = skyMean[0], groundL = groundMean[0];
    const double chroma = std::hypot(skyMean[1], skyMean[2]);
    const bool blue = chroma >= 8.0 && skyMean[2] < -0.5 * chroma;
    const double top = double(cv::countNonZero(sky.row(0))) / sky.cols;
    const double bottom = double(cv::countNonZero(sky.row(sky.rows - 1))) / sky.cols;
    // Set apart from the land: a sky across the top of the frame whose colours the
    // land hardly has, above a clear step. A sky lighting snow or sand may be darker
    // than it and as grey; it still differs from it.
    const bool setApart = shared < 0.1f && bandStep >= 6.0f && top >= 0.8;
    bool plausible = true;
    if (skyL < 20.0) {
        // A night sky glows over the land right beneath it, or is a blue plainly
        // set apart from it. Where the boundary is uncertain (a sea fading into
        // the dark) the sky across the top of the frame is still plainly brighter
        // than the land it lights.
        const bool glows = top >= 0.5 && shared < 0.2f && luminance(skyL) >= 1.5 * luminance(groundL);
        // A deep blue across the top whose colours the land hardly has is a night
        // sky too, over snow or water that may be lighter than it.
        const bool deepBlue = blue && top >= 0.8 && shared < 0.1f;
        // A dark sky ending on a faint sea horizon across the top of the frame
        // stands too.
        plausible = lightStep > 2.0f || (blue && step >= 4.0f) || glows || deepBlue || (overSea && top >= 0.8);
    } else if (chroma < 10.0) {
        // White and grey skies (overcast, haze) are far lighter than the land, or
        // lighter than the land right beneath them and set apart from it by a clear
        // skyline; walls, ceilings and snow in soft light are neither. A dim grey
        // is a sky only over land that is plainly darker still and unlike it (the
        // lit walls of a room over its floor are the same greys as the shaded ones).
        const bool silhouetted = skyL < 50.0 ? lightStep >= 15.0f && step >= 8.0f && shared < 0.1f
                                             : lightStep >= 8.0f && step >= 8.0f;
        // A dim grey ending on a sea horizon it brightens toward, set apart from the
        // darker water, is a dusk or haze over the sea.
        plausible = (skyL < 50.0 ? overSea && setApart : skyL > groundL + 15.0 || setApart) || silhouetted;
    } else if (lightStep < -8.0f || (skyL < groundL && skyMean[2] < 0.0)) {
        // A bluish sky darker than the land below it is a deep blue over snow or
        // sand; a pale blue over brighter white is shade on snow. (A warm evening
        // sky may well be darker than the snow it lights.)
        plausible = (blue && chroma >= 20.0) || setApart;
    }
    // The same mix of colours above and below is one surface with a line across it,
    // unless the line is a sea horizon: water mirrors the sky's colours.
    if (shared >= (overSea ? 0.6f : 0.4f))
        plausible = false;
    // A sky spanning the top of the frame and coming down to its bottom leaves no
    // land beneath it: a surface fills the frame.
    if (top >= 0.8 && bottom >= 0.1)
        plausible = false;
    if (!plausible)
        sky.setTo(0);
}

} // namespace skydetector
