#include "SkyDetector.h"

#include "SkyDetectorParts.h"

#include <opencv2/imgproc.hpp>

using namespace skydetector;

// The sky is found in three passes. A colour model of this photo's sky and ground,
// learned from first guesses, and a skyline (one boundary a column, chosen for the
// whole picture at once) refine each other. Flooding from seeds on both sides
// then settles the boundary on the strongest edges, taking in clouds and the sky
// under overhanging crowns. Last come gaps in leaves below the skyline, what the
// sky encloses, the busy blocks (facades, foliage) the flooding took, and the
// judgement whether what was found can be a sky at all; a sky that stands is
// then extended by its own colours into the small gaps among leaves.
cv::Mat detectSky(const cv::Mat &rgb)
{
    const Features f = measure(rgb);
    const cv::Size size = f.lab.size();

    // First guess: the smooth regions reaching the top are sky, the bottom of the
    // picture and dense texture are ground.
    const cv::Mat1b smooth = f.texture < f.smoothLimit;
    const cv::Mat1b textured = f.density > f.smoothLimit * 2.5f;
    cv::Mat1b bottom(size, uchar(0));
    bottom.rowRange(size.height * 3 / 4, size.height).setTo(255);
    cv::Mat1b topRegions(size, uchar(0));
    {
        const Components regions(smooth);
        std::vector<uchar> reachesTop(size_t(regions.count), 0);
        for (int x = 0; x < size.width; ++x)
            reachesTop[size_t(regions.labels(0, x))] = regions.labels(0, x) != 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                topRegions(y, x) = reachesTop[size_t(regions.labels(y, x))] ? 255 : 0;
    }
    // Gaps in a canopy that hides the top of the picture: judged before any colour
    // is learned, so they must stand out clearly from the leaves around them.
    const cv::Mat1b openings = framedOpenings(f, smooth & ~topRegions, topRegions, -1.0f, 12.0f);
    cv::Mat1b skySample = topRegions.clone();
    skySample.rowRange(size.height / 2, size.height).setTo(0);
    skySample |= openings;
    cv::Mat1b groundSample = bottom | textured;

    // Alternate between learning the colours and placing the skyline.
    ColourModel colours;
    const cv::Mat1f steps = colourSteps(f);
    const cv::Mat1b underHorizon = belowHorizon(size, straightHorizon(steps));
    cv::Mat1b open;
    for (int round = 0; round < 3; ++round) {
        colours.learn(f.lab, skySample, groundSample);
        cv::Mat1f evidence = skyEvidence(f, colours);
        evidence.setTo(-3.0f, underHorizon);
        open = belowSkyline(size, skyline(evidence, steps, SkylineWeights{}));
        skySample = (open & smooth) | openings;
        // Below the skyline only what is clearly ground teaches the ground's colours:
        // a smooth band just under a wrong boundary may still be sky.
        groundSample = ~open & (~smooth | bottom);
    }

    // Seeds for the flooding: sky that is smooth, sky-coloured, above the skyline and
    // joined to the top; ground that is textured or plainly not sky-coloured.
    cv::Mat1b skySeeds(size, uchar(0)), groundSeeds(size, uchar(0));
    for (int y = 0; y < size.height; ++y) {
        const cv::Vec3f *lab = f.lab.ptr<cv::Vec3f>(y);
        const uchar *o = open.ptr<uchar>(y);
        const uchar *top = topRegions.ptr<uchar>(y);
        const uchar *t = textured.ptr<uchar>(y);
        uchar *skyOut = skySeeds.ptr<uchar>(y);
        uchar *groundOut = groundSeeds.ptr<uchar>(y);
        for (int x = 0; x < size.width; ++x) {
            const float p = colours.skyProbability(lab[x]);
            skyOut[x] = (o[x] && top[x] && p > 0.6f) || openings(y, x) ? 255 : 0;
            // The bottom edge of a photo is ground unless it is sky seen through a gap.
            const bool bottomEdge = y >= size.height - std::max(2, size.height / 40) && !o[x] && !skyOut[x];
            // Dense texture is ground whatever its colour (a white facade full of
            // windows); lighter texture only when its colour is not the sky's. White
            // and light grey may be cloud, whose heaped edges are textured too: it is
            // left for the flooding to settle.
            const float density = f.density(y, x) / f.smoothLimit;
            const bool cloudLike = lab[x][0] > 55.0f && std::hypot(lab[x][1], lab[x][2]) < 15.0f;
            const bool groundTexture = density > 6.0f || (t[x] && p < 0.4f && !cloudLike);
            groundOut[x] = groundTexture || (!o[x] && p < 0.3f && !cloudLike) || bottomEdge || underHorizon(y, x) ? 255 : 0;
        }
    }
    cv::Mat1b sky = flood(f.gradient, skySeeds, groundSeeds);
    sky |= skyPockets(f, colours, sky);
    // A sea under a dark or hazy sky: where the sky ran on past a faint horizon
    // in most columns, the horizon is where it ends. A sky that ends on such a
    // horizon and brightens toward it, as a sky does toward the horizon, stands
    // above water, however dark it is.
    cv::Mat1b sea(size, uchar(0));
    bool overSea = false;
    if (const Horizon faint = faintHorizon(f); faint.found) {
        int past = 0, ending = 0;
        double near = 0, far = 0;
        int nearCount = 0, farCount = 0;
        for (int x = 0; x < size.width; ++x) {
            const int line = faint.rowAt(x, size.width);
            past += line + 4 < size.height && sky(line + 4, x) ? 1 : 0;
            ending += line - 4 >= 0 && sky(line - 4, x) ? 1 : 0;
            for (int y = std::max(0, line - 6); y < line - 1; ++y, ++nearCount)
                near += f.lab(y, x)[0];
            for (int y = std::max(0, line - 60); y < line - 30; ++y, ++farCount)
                far += f.lab(y, x)[0];
        }
        const bool brightens = nearCount > 0 && farCount > 0 && near / nearCount >= far / farCount;
        if (past * 2 >= size.width) {
            for (int x = 0; x < size.width; ++x)
                sea.col(x).rowRange(std::clamp(faint.rowAt(x, size.width), 0, size.height), size.height).setTo(255);
            sky.setTo(0, sea);
        }
        overSea = brightens && ending * 5 >= size.width * 4;
    }
    fillEnclosed(sky, f);
    dropBusyBlocks(sky, f);
    keepPlausibleSky(sky, f, overSea);
    sky |= leafGaps(f, sky);
    sky.setTo(0, sea);
    return sky;
}
