// Scenes where the sky shows: something stands in front of the sky along a skyline,
// sometimes with the sky seen through it.

#include "SceneParts.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace scenes {
namespace {

// Cover of everything at or below a skyline profile (one row value per column),
// with a fractional edge.
cv::Mat1f coverBelow(cv::Size size, const std::vector<float> &profile)
{
    // The profile needs one value per column. A pixel's cover is the part of its row that lies
    // below the profile: with a value of 10.25, row 9 gets 0, row 10 gets 0.75 and row 11 gets 1.
    cv::Mat1f cover(size);
    for (int y = 0; y < size.height; ++y) {
        float *row = cover.ptr<float>(y);
        for (int x = 0; x < size.width; ++x)
            row[x] = std::clamp(float(y) + 1.0f - profile[size_t(x)], 0.0f, 1.0f);
    }
    return cover;
}

// Turns a fractal line into skyline rows by stretching the noise between its own extremes, so the
// lowest value lands at base and the highest at base - amplitude. With base 300, amplitude 60 and
// noise from 0.3 to 0.7, a value of 0.5 becomes row 270. Rows grow downward, hence the
// subtraction.
std::vector<float> ridgeProfile(Scene &scene, float base, float amplitude, float cells, float persistence)
{
    std::vector<float> line = fractalLine(scene.size.width, scene.rng, cells, 8, persistence);
    const auto extremes = std::minmax_element(line.begin(), line.end());
    const float low = *extremes.first;
    // The floor keeps a flat line, whose extremes are equal, from dividing by zero.
    const float range = std::max(1e-3f, *extremes.second - low);
    for (float &value : line)
        value = base - amplitude * (value - low) / range;
    return line;
}

// Takes one colour at random and varies it a little, so repeated picks from one palette still
// differ. The list must not be empty, as the index runs from 0 to size - 1.
Colour pick(cv::RNG &rng, std::initializer_list<Colour> colours)
{
    const int index = uniformInt(rng, 0, int(colours.size()) - 1);
    return jitter(rng, *(colours.begin() + index), 0.08f);
}

// An initializer_list only refers to its array, but the array behind a list declared at namespace
// scope lives as long as the list, so pick can read it at run time.
const std::initializer_list<Colour> kFoliage = {
    {0.16f, 0.26f, 0.1f}, {0.1f, 0.18f, 0.08f}, {0.25f, 0.33f, 0.12f}, {0.45f, 0.3f, 0.1f}, {0.5f, 0.42f, 0.12f}};
const std::initializer_list<Colour> kGrass = {
    {0.28f, 0.38f, 0.14f}, {0.45f, 0.42f, 0.22f}, {0.2f, 0.3f, 0.12f}, {0.5f, 0.45f, 0.3f}};
const std::initializer_list<Colour> kRock = {
    {0.42f, 0.4f, 0.38f}, {0.36f, 0.3f, 0.25f}, {0.5f, 0.45f, 0.38f}, {0.18f, 0.24f, 0.14f}};

// Trees standing on the ground, their crowns with gaps where the sky shows.
void addTree(Scene &scene, cv::Point2f foot, float height, float radius, Colour leaves, float haze, float holes)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    // The cover first holds the wood alone. The leaf pass further down only raises it, through a
    // maximum, so a gap in the leaves never cuts a branch.
    cv::Mat1f cover = cv::Mat1f::zeros(size);

    // Trunk and branches first, so they stay in front of the gaps.
    const cv::Point2f crown(foot.x + uniform(rng, -0.1f, 0.1f) * radius, foot.y - height + radius);
    const float trunkWidth = std::max(2.0f, radius * uniform(rng, 0.08f, 0.16f));
    strokeLine(cover, foot, crown, trunkWidth);
    // The bound is drawn afresh on each test, so between 3 and 7 branches come out. Angles from
    // -2.8 to -0.35 have a negative sine, which points upward because rows grow downward.
    for (int b = 0; b < uniformInt(rng, 3, 7); ++b) {
        const float angle = uniform(rng, -2.8f, -0.35f);
        const float length = radius * uniform(rng, 0.5f, 1.0f);
        const cv::Point2f start(crown.x, crown.y + uniform(rng, 0.0f, 0.6f) * radius);
        strokeLine(cover, start, start + cv::Point2f(std::cos(angle), std::sin(angle)) * length,
                   std::max(1.0f, trunkWidth * uniform(rng, 0.25f, 0.5f)));
    }
    // Copied before the leaves join the cover, because the bark colour needs a mask of the wood
    // alone.
    cv::Mat1f wood = cover.clone();

    // The crown: overlapping lobes, roughened, with holes.
    cv::Mat1f lobes = cv::Mat1f::zeros(size);
    for (int i = 0; i < uniformInt(rng, 5, 10); ++i) {
        const cv::Point2f centre = crown + cv::Point2f(uniform(rng, -0.6f, 0.6f), uniform(rng, -0.5f, 0.45f)) * radius;
        cv::circle(lobes, centre, int(radius * uniform(rng, 0.35f, 0.6f)), cv::Scalar(1.0), cv::FILLED);
    }
    // Blurring turns the hard discs into a slope from 1 inside to 0 outside. The outline is cut
    // from that slope, and the gap test reads it as a measure of how deep in the crown a pixel
    // lies.
    cv::GaussianBlur(lobes, lobes, cv::Size(), std::max(1.0f, radius * 0.15f));
    // These cells are about half a crown radius across, so the outline's bumps scale with the
    // tree. The gap noise below keeps cells of about 14 pixels whatever the tree's size.
    const cv::Mat1f rough = fractalNoise(size, rng, float(size.width) / radius * 2.0f, float(size.height) / radius * 2.0f, 4, 0.6f);
    const cv::Mat1f gaps = fractalNoise(size, rng, float(size.width) / 14.0f, float(size.height) / 14.0f, 3, 0.55f);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            // The noise shifts the slope by up to about 0.3 either way, which makes the outline
            // ragged before smoothstep cuts it around 0.5.
            const float body = lobes(y, x) + (rough(y, x) - 0.5f) * 0.6f;
            float leaf = smoothstep(0.45f, 0.55f, body);
            // Gaps open where the crown thins out toward its edge and in the thin interior.
            const float gapChance = holes * (1.2f - std::min(1.0f, lobes(y, x)));
            // With holes at 0.8, the full interior (lobes 1) opens only where the noise exceeds
            // 0.92, while a pixel on the slope at 0.5 already opens above 0.72.
            if (gaps(y, x) > 1.0f - gapChance * 0.5f)
                leaf = 0.0f;
            cover(y, x) = std::max(cover(y, x), leaf);
        }
    }

    const cv::Mat1f texture = foliageTexture(scene, float(size.width) / 5.0f, 1.0f);
    cv::Mat3f colour = texturedLayer(scene, leaves, texture, haze);
    // The bark is written over a layer that texturedLayer has already lit and hazed, so it must
    // get its own light and haze here.
    const Colour bark = hazed(scene, Colour(0.16f, 0.12f, 0.09f).mul(scene.light), haze);
    colour.setTo(cv::Scalar(bark[0], bark[1], bark[2]), wood > 0.5f);
    paintCovered(scene, cover, colour);
}

} // namespace

// Paints from the farthest ridge to the nearest, each one covering the lower part of those before
// it. Nearer layers start lower, rise less, carry less haze and show a stronger rock texture. With
// no layers nothing is painted.
void paintRidges(Scene &scene, float haze, bool snowCaps, int layers)
{
    cv::RNG &rng = scene.rng;
    const float h = float(scene.size.height);
    float base = scene.horizon;
    for (int layer = 0; layer < layers; ++layer) {
        // Runs up to exactly 1 for the nearest layer. With three layers and haze 0.6, the layer
        // haze goes 0.45, 0.25, 0.05.
        const float depth = float(layer + 1) / float(layers);
        const float amplitude = h * uniform(rng, 0.08f, 0.3f) * (1.15f - 0.6f * depth);
        const std::vector<float> profile = ridgeProfile(scene, base, amplitude, uniform(rng, 1.5f, 5.0f), uniform(rng, 0.45f, 0.62f));
        const float layerHaze = haze * (1.0f - depth) + 0.05f;
        const cv::Mat1f texture = rockTexture(scene, 0.15f + 0.3f * depth);
        cv::Mat3f colour = texturedLayer(scene, pick(rng, kRock), texture, layerHaze);

        // The nearest ridge never gets snow, so a call with a single layer paints none.
        if (snowCaps && layer + 1 < layers && chance(rng, 0.7f)) {
            const std::vector<float> depthOfSnow = fractalLine(scene.size.width, rng, 6, 6, 0.6f);
            const float reach = amplitude * uniform(rng, 0.2f, 0.6f);
            const Colour snow = hazed(scene, Colour(0.92f, 0.94f, 0.97f).mul(scene.light), layerHaze);
            // The smallest row is the highest point. The snow line hangs from this one summit and
            // not from each column's own ridge, so low shoulders stay bare: with peak 100, reach
            // 40 and noise 0.25 the line is row 130, and a column whose ridge starts at row 150
            // gets no snow.
            const float peak = *std::min_element(profile.begin(), profile.end());
            for (int y = 0; y < scene.size.height; ++y) {
                for (int x = 0; x < scene.size.width; ++x) {
                    const float line = peak + reach * (0.5f + depthOfSnow[size_t(x)]);
                    if (float(y) < line)
                        colour(y, x) = snow * (0.9f + 0.1f * texture(y, x));
                }
            }
        }
        // Snow was written above the ridge line too, but the cover limits what reaches the
        // picture.
        paintCovered(scene, coverBelow(scene.size, profile), colour);
        base += h * uniform(rng, 0.02f, 0.12f);
    }
}

// Builds the city from back to front: far blocks, near buildings from left to right, then the
// street and its lamp posts. Buildings run down to the bottom of the picture, so the street has to
// come after them to cut off their feet.
void paintCity(Scene &scene, float haze)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    const float w = float(size.width);
    const float h = float(size.height);
    const float street = scene.horizon;

    // Far blocks, hazy and low, fill most gaps between the near ones.
    if (chance(rng, 0.7f)) {
        std::vector<float> profile(size_t(size.width));
        for (int x = 0; x < size.width;) {
            // Adding 1 keeps the loop moving even when a tiny picture rounds the width to 0. At
            // 768 pixels the blocks are 16 to 62 columns wide, and the inner loop clips the last
            // one at the right edge.
            const int width = uniformInt(rng, int(w * 0.02f), int(w * 0.08f)) + 1;
            const float top = street - h * uniform(rng, 0.03f, 0.18f);
            for (int i = x; i < std::min(size.width, x + width); ++i)
                profile[size_t(i)] = top;
            x += width;
        }
        const cv::Mat1f texture = rockTexture(scene, 0.1f);
        paintCovered(scene, coverBelow(size, profile),
                     texturedLayer(scene, pick(rng, {{0.5f, 0.52f, 0.55f}, {0.4f, 0.4f, 0.42f}}), texture, haze * 0.8f + 0.1f));
    }

    const cv::Mat1f roughGrain = rockTexture(scene, 0.12f);
    const cv::Mat1f smoothGrain = rockTexture(scene, 0.04f);
    // Drawn once per city, so the pattern of lit windows changes from picture to picture but stays
    // constant across the pixels of one window.
    const int litSalt = uniformInt(rng, 0, 1 << 20);
    // Starting up to 5% left of the picture lets its edge cut through the first building. Both
    // branches move x forward by a positive step, which ends the loop.
    for (float x = uniform(rng, -0.05f, 0.0f) * w; x < w;) {
        if (chance(rng, 0.2f)) { // an open gap down to the far blocks or the street
            x += w * uniform(rng, 0.015f, 0.06f);
            continue;
        }
        const float width = w * uniform(rng, 0.05f, 0.2f);
        const float top = street - h * uniform(rng, 0.08f, 0.65f);
        const cv::Rect2f body(x, top, width, h - top);
        x += width;

        // The drawn number is cast straight to the enum, so a new facade needs the upper bound
        // raised and a case of its own in the switch.
        enum { concrete, brick, plaster, glass, dark } facade = static_cast<decltype(concrete)>(uniformInt(rng, 0, 4));
        Colour wall;
        switch (facade) {
        case concrete: wall = jitter(rng, {0.55f, 0.55f, 0.53f}, 0.1f); break;
        case brick: wall = jitter(rng, {0.55f, 0.3f, 0.22f}, 0.1f); break;
        case plaster: wall = jitter(rng, {0.9f, 0.89f, 0.86f}, 0.04f); break;
        case glass: wall = jitter(rng, {0.25f, 0.32f, 0.38f}, 0.1f); break;
        case dark: wall = jitter(rng, {0.2f, 0.2f, 0.22f}, 0.1f); break;
        }
        const float sideShade = uniform(rng, 0.75f, 1.05f);
        const float floorHeight = std::max(4.0f, h * uniform(rng, 0.02f, 0.04f));
        const float bayWidth = std::max(4.0f, w * uniform(rng, 0.012f, 0.03f));
        const float windowFill = uniform(rng, 0.45f, 0.8f);
        const cv::Mat1f &grain = facade == plaster ? smoothGrain : roughGrain;

        cv::Mat1f cover = cv::Mat1f::zeros(size);
        cv::Mat3f colour(size, Colour(0, 0, 0));
        const int x0 = std::max(0, int(std::floor(body.x)));
        const int x1 = std::min(size.width, int(std::ceil(body.x + body.width)));
        // A tall building may have its roof above the picture, so the first row is clamped while
        // top keeps its true value for the floor grid and the mirror.
        const int y0 = std::max(0, int(std::floor(top)));
        for (int y = y0; y < size.height; ++y) {
            for (int px = x0; px < x1; ++px) {
                cover(y, px) = 1.0f;
                // Position within the current bay and storey, from 0 to 1. The first column or row
                // can lie a fraction before the building's edge and give a slightly negative
                // value, which fails the window test.
                const float u = std::fmod(float(px) - body.x, bayWidth) / bayWidth;
                const float v = std::fmod(float(y) - top, floorHeight) / floorHeight;
                // The window is centred in its bay: a fill of 0.6 spans u from 0.2 to 0.8. The
                // last condition keeps the upper half of the top storey as plain wall below the
                // roof.
                const bool window = u > (1 - windowFill) / 2 && u < (1 + windowFill) / 2 && v > 0.25f && v < 0.8f
                                    && float(y) > top + floorHeight * 0.5f;
                Colour c = wall.mul(scene.light) * sideShade * grain(y, px);
                if (facade == glass) {
                    // Glass mirrors the sky, darkened and tinted, broken by mullions.
                    const int mirrored = std::clamp(int(2 * top - float(y)), 0, size.height - 1);
                    c = scene.sky(mirrored, px) * 0.55f + Colour(0.03f, 0.05f, 0.07f);
                    if (u < 0.08f || v < 0.1f)
                        c = wall.mul(scene.light) * 0.5f;
                } else if (window) {
                    const int bay = int((float(px) - body.x) / bayWidth);
                    const int storey = int((float(y) - top) / floorHeight);
                    // A hash of bay, storey and salt stands in for a random draw, because each
                    // pixel of a window must reach the same answer. Three of ten remainders count
                    // as lit, roughly 30% of the windows, and only in scenes with artificial
                    // light.
                    const bool lit = scene.artificialLight
                                     && unsigned((bay * 73856093) ^ (storey * 19349663) ^ litSalt) % 10u < 3u;
                    c = lit ? Colour(1.0f, 0.82f, 0.5f) * 0.8f : Colour(0.08f, 0.1f, 0.13f) + scene.light * 0.05f;
                }
                colour(y, px) = hazed(scene, c, haze * 0.3f);
            }
        }
        // Roof furniture: parapets, boxes and the odd antenna against the sky.
        if (chance(rng, 0.5f)) {
            const float bx = body.x + uniform(rng, 0.1f, 0.6f) * width;
            const cv::Rect box(int(bx), int(top - h * 0.025f), std::max(2, int(width * 0.25f)), int(h * 0.025f) + 1);
            cv::rectangle(cover, box, cv::Scalar(1.0), cv::FILLED);
            cv::rectangle(colour, box, cv::Scalar(wall[0] * 0.6, wall[1] * 0.6, wall[2] * 0.6), cv::FILLED);
        }
        if (chance(rng, 0.35f)) {
            const cv::Point2f foot(body.x + uniform(rng, 0.2f, 0.8f) * width, top);
            const cv::Point2f tip = foot - cv::Point2f(0, h * uniform(rng, 0.03f, 0.12f));
            strokeLine(cover, foot, tip, uniform(rng, 1.0f, 2.5f));
            // The coloured line is 3 pixels wide, at least as wide as the stroke in the cover.
            // Otherwise the antenna would pick up the layer's black background at its sides.
            cv::line(colour, foot, tip, cv::Scalar(0.15, 0.15, 0.16), 3);
        }
        paintCovered(scene, cover, colour);
    }

    // The street: asphalt, with a few lamp posts reaching up.
    std::vector<float> kerb(size_t(size.width), std::min(h - 1, street + h * uniform(rng, 0.0f, 0.08f)));
    paintCovered(scene, coverBelow(size, kerb), texturedLayer(scene, {0.22f, 0.22f, 0.23f}, rockTexture(scene, 0.2f)));
    for (int i = 0; i < uniformInt(rng, 0, 3); ++i) {
        cv::Mat1f pole = cv::Mat1f::zeros(size);
        const float px = uniform(rng, 0.05f, 0.95f) * w;
        strokeLine(pole, {px, h}, {px, street - h * uniform(rng, 0.15f, 0.4f)}, uniform(rng, 1.5f, 4.0f));
        paintCovered(scene, pole, cv::Mat3f(size, Colour(0.12f, 0.12f, 0.12f)));
    }
}

// Paints an optional distant tree line, then grass, then one to four trees in the order they are
// drawn, so a later tree covers an earlier one wherever they overlap. Only the distant line takes
// the haze; the trees pass 0.
void paintTrees(Scene &scene, float haze)
{
    cv::RNG &rng = scene.rng;
    const float w = float(scene.size.width);
    const float h = float(scene.size.height);
    if (chance(rng, 0.6f)) { // a distant tree line
        std::vector<float> line = ridgeProfile(scene, scene.horizon, h * uniform(rng, 0.02f, 0.08f), w / 12.0f, 0.5f);
        paintCovered(scene, coverBelow(scene.size, line),
                     texturedLayer(scene, pick(rng, kFoliage), foliageTexture(scene, w / 4.0f, 0.6f), haze * 0.7f));
    }
    // The crest lies 1% of the height above the horizon and the lowest dip 1% below it. Tree feet
    // start 2% below the horizon, so each tree stands on grass.
    std::vector<float> field = ridgeProfile(scene, scene.horizon + h * 0.01f, h * 0.02f, 3, 0.5f);
    paintCovered(scene, coverBelow(scene.size, field), texturedLayer(scene, pick(rng, kGrass), grassTexture(scene, 0.35f)));

    const int trees = uniformInt(rng, 1, 4);
    for (int i = 0; i < trees; ++i) {
        const cv::Point2f foot(uniform(rng, 0.05f, 0.95f) * w, scene.horizon + h * uniform(rng, 0.02f, 0.3f));
        const float height = h * uniform(rng, 0.35f, 0.95f);
        const float radius = std::min(w, h) * uniform(rng, 0.12f, 0.3f);
        addTree(scene, foot, height, radius, pick(rng, kFoliage), 0.0f, uniform(rng, 0.1f, 0.8f));
    }
}

// Builds one full-picture layer of leaves and wood with the sky left open around a random point,
// and paints it in a single step. The horizon plays no part.
void paintCanopy(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    const float w = float(size.width);
    const float h = float(size.height);

    // Leaves fill the frame's edges and thin out toward an opening; small gaps everywhere.
    const cv::Mat1f mass = fractalNoise(size, rng, uniform(rng, 2.0f, 4.0f), uniform(rng, 2.0f, 4.0f), 4, 0.5f);
    const cv::Mat1f gaps = fractalNoise(size, rng, w / 16.0f, h / 16.0f, 3, 0.55f);
    const cv::Point2f opening(uniform(rng, 0.3f, 0.7f) * w, uniform(rng, 0.25f, 0.6f) * h);
    const float openness = uniform(rng, 0.0f, 0.35f);
    const float gapAmount = uniform(rng, 0.0f, 0.35f);
    cv::Mat1f cover(size);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            // Distance from the opening in fractions of the picture's sides, so the hole takes on
            // the picture's proportions.
            const float d = std::hypot((float(x) - opening.x) / w, (float(y) - opening.y) / h);
            float value = mass(y, x) + d * 0.9f - openness;
            // Only gap noise above 1 - gapAmount bites, three times enlarged. With mass 0.5, d 0.5
            // and openness 0.2 the value is 0.75, a leaf; gapAmount 0.3 and gap noise 0.8 take off
            // 0.3, leaving 0.45, which is sky.
            value -= std::max(0.0f, gaps(y, x) - (1.0f - gapAmount)) * 3.0f;
            cover(y, x) = smoothstep(0.52f, 0.56f, value);
        }
    }
    const Colour leaves = pick(rng, {{0.3f, 0.45f, 0.12f}, {0.2f, 0.3f, 0.08f}, {0.55f, 0.4f, 0.1f}, {0.12f, 0.18f, 0.06f}});
    // Seen against the sky, leaves glow where the light comes through.
    cv::Mat3f colour = texturedLayer(scene, leaves * uniform(rng, 0.8f, 1.6f), foliageTexture(scene, w / 5.0f, 1.0f));

    // Branches and trunks reaching in from the edges, thinning as they go.
    cv::Mat1f wood = cv::Mat1f::zeros(size);
    for (int i = 0; i < uniformInt(rng, 2, 6); ++i) {
        cv::Point2f from;
        switch (uniformInt(rng, 0, 3)) {
        case 0: from = {uniform(rng, 0, w), h}; break;
        case 1: from = {0, uniform(rng, 0, h)}; break;
        case 2: from = {w, uniform(rng, 0, h)}; break;
        default: from = {uniform(rng, 0, w), 0}; break;
        }
        // Widths are meant for a picture 768 pixels wide and scale with it: 4 to 14 pixels there,
        // 2 to 7 at half that width.
        float width = uniform(rng, 4.0f, 14.0f) * w / 768.0f;
        cv::Point2f direction = opening - from;
        direction *= 1.0f / std::max(1.0f, float(cv::norm(direction)));
        // The heading stays fixed and each segment strays from it by at most 0.5 radians, so the
        // branch keeps reaching toward the opening. The width shrinks by 0.7 a step: starting at 4
        // it runs 4, 2.8, 1.96, 1.37 and stops below 1 after four segments.
        for (int step = 0; step < 6 && width >= 1.0f; ++step) {
            const float angle = std::atan2(direction.y, direction.x) + uniform(rng, -0.5f, 0.5f);
            const cv::Point2f to = from + cv::Point2f(std::cos(angle), std::sin(angle)) * uniform(rng, 0.06f, 0.16f) * w;
            strokeLine(wood, from, to, width);
            if (chance(rng, 0.5f)) {
                const float side = angle + (chance(rng, 0.5f) ? 0.8f : -0.8f);
                strokeLine(wood, to, to + cv::Point2f(std::cos(side), std::sin(side)) * 0.08f * w, std::max(1.0f, width * 0.5f));
            }
            from = to;
            width *= 0.7f;
        }
    }
    const Colour bark = Colour(0.1f, 0.08f, 0.06f).mul(scene.light);
    colour.setTo(cv::Scalar(bark[0], bark[1], bark[2]), wood > 0.5f);
    // Wood joins the cover last, so branches stay visible across the opening and the leaf gaps.
    cover = cv::max(cover, wood);
    paintCovered(scene, cover, colour);
}

// Paints the far shore first, as ridges or a line of trees, then a strip of rock, then water that
// reads those back as its reflection.
void paintLake(Scene &scene, float haze)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    const float h = float(size.height);
    const float waterline = std::min(h * 0.85f, scene.horizon + h * uniform(rng, 0.02f, 0.08f));

    if (chance(rng, 0.5f))
        paintRidges(scene, haze, scene.skyKind != SceneSky::sunset, uniformInt(rng, 1, 2));
    else {
        std::vector<float> line = ridgeProfile(scene, scene.horizon, h * uniform(rng, 0.04f, 0.15f), float(size.width) / 10.0f, 0.5f);
        paintCovered(scene, coverBelow(size, line),
                     texturedLayer(scene, pick(rng, kFoliage), foliageTexture(scene, float(size.width) / 4.0f, 0.8f), haze * 0.4f));
    }
    // The rock starts just above the waterline and the water later covers the rest, so only a thin
    // strip between the two remains.
    std::vector<float> shore(size_t(size.width), waterline - h * uniform(rng, 0.005f, 0.02f));
    paintCovered(scene, coverBelow(size, shore), texturedLayer(scene, pick(rng, kRock), rockTexture(scene, 0.4f)));

    // The water mirrors what stands above it, rippled, darker and tinted.
    const cv::Mat3f above = scene.colour.clone();
    // Few cells across and many down make the noise long and flat, like ripples seen at a low
    // angle.
    const cv::Mat1f streaks = fractalNoise(size, rng, 3, 60, 3, 0.5f);
    const cv::Mat1f ripples = fractalNoise(size, rng, 6, 90, 2, 0.5f);
    const float reflectance = uniform(rng, 0.45f, 0.85f);
    const Colour water = jitter(rng, {0.04f, 0.1f, 0.12f}, 0.2f).mul(scene.light);
    const float rippleReach = uniform(rng, 2.0f, 12.0f) * float(size.width) / 768.0f;
    cv::Mat1f cover = cv::Mat1f::zeros(size);
    cv::Mat3f colour(size, Colour(0, 0, 0));
    for (int y = int(std::ceil(waterline)); y < size.height; ++y) {
        const float distance = (float(y) - waterline) / h;
        for (int x = 0; x < size.width; ++x) {
            // Ripples displace the reflection more toward the viewer: the factor is 0.3 at the
            // waterline and 0.9 at 15% of the height below it. Ripple noise 0.75 with a reach of 8
            // then shifts by 1.8 pixels.
            const float shift = (ripples(y, x) - 0.5f) * rippleReach * (0.3f + distance * 4.0f);
            const int sx = std::clamp(int(float(x) + shift), 0, size.width - 1);
            // Mirrors the row about the waterline: with 400, row 430 reads row 370. The clamp
            // repeats the top row where the mirrored row would lie above the picture.
            const int sy = std::clamp(int(2.0f * waterline - float(y) + shift * 0.5f), 0, size.height - 1);
            const float sheen = 1.0f + (streaks(y, x) - 0.5f) * 0.4f;
            colour(y, x) = (above(sy, sx) * reflectance + water * (1.0f - reflectance)) * sheen;
            cover(y, x) = 1.0f;
        }
    }
    paintCovered(scene, cover, colour);
}

void paintSea(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    const float h = float(size.height);
    const cv::Mat1f waves = fractalNoise(size, rng, 25, 140, 3, 0.5f);
    const cv::Mat1f swell = fractalNoise(size, rng, 4, 25, 3, 0.5f);
    const Colour deep = jitter(rng, {0.04f, 0.14f, 0.26f}, 0.2f);
    // The total slant of the horizon across the width, shared between both sides: 10 pixels put
    // the left edge 5 rows higher and the right edge nearly 5 rows lower.
    const float tilt = uniform(rng, -0.03f, 0.03f) * h;
    cv::Mat1f cover = cv::Mat1f::zeros(size);
    cv::Mat3f colour(size, Colour(0, 0, 0));
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const float horizonHere = scene.horizon + tilt * (float(x) / float(size.width) - 0.5f);
            const float below = float(y) - horizonHere;
            if (below <= -1.0f)
                continue;
            // Rows up to one pixel above the horizon get this far for the soft edge and have a
            // negative offset, so the clamp also protects the square root below. The square root
            // brings in the water's own colour quickly: at d 0.04 it already has a share of 0.2.
            const float d = std::clamp(below / std::max(1.0f, h - horizonHere), 0.0f, 1.0f);
            // Far water reflects the horizon sky; near water shows its own colour.
            Colour base = mix(scene.horizonColour * 0.8f, deep.mul(scene.light) * 1.6f, std::sqrt(d));
            base *= 1.0f + (waves(y, x) - 0.5f) * (0.2f + 0.8f * d) + (swell(y, x) - 0.5f) * 0.3f;
            colour(y, x) = base;
            cover(y, x) = std::clamp(below + 1.0f, 0.0f, 1.0f);
        }
    }
    paintCovered(scene, cover, colour);
    if (chance(rng, 0.5f)) { // a beach or rocks in front
        std::vector<float> beach = ridgeProfile(scene, h * uniform(rng, 0.85f, 0.98f), h * uniform(rng, 0.02f, 0.1f), 4, 0.5f);
        paintCovered(scene, coverBelow(size, beach),
                     texturedLayer(scene, pick(rng, {{0.76f, 0.68f, 0.52f}, {0.3f, 0.28f, 0.26f}}), rockTexture(scene, 0.3f)));
    }
}

// Layers a hazy band of distant foliage, a nearer stretch of grass and, half the time, a row of
// poles whose wires join neighbouring tops.
void paintField(Scene &scene, float haze)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    const float w = float(size.width);
    const float h = float(size.height);
    std::vector<float> far = ridgeProfile(scene, scene.horizon, h * uniform(rng, 0.01f, 0.06f), 6, 0.5f);
    paintCovered(scene, coverBelow(size, far),
                 texturedLayer(scene, pick(rng, kFoliage), foliageTexture(scene, w / 6.0f, 0.5f), haze * 0.8f + 0.05f));
    std::vector<float> near = ridgeProfile(scene, scene.horizon + h * uniform(rng, 0.02f, 0.1f), h * uniform(rng, 0.02f, 0.08f), 2, 0.5f);
    paintCovered(scene, coverBelow(size, near), texturedLayer(scene, pick(rng, kGrass), grassTexture(scene, 0.4f)));

    // Utility poles and their wires cross the sky.
    if (chance(rng, 0.5f)) {
        cv::Mat1f lines = cv::Mat1f::zeros(size);
        const int poles = uniformInt(rng, 2, 4);
        std::vector<cv::Point2f> tops;
        for (int i = 0; i < poles; ++i) {
            // Each pole stays within the middle 60% of its own slot, so the tops are ordered from
            // left to right and each wire links true neighbours.
            const float px = (float(i) + uniform(rng, 0.2f, 0.8f)) * w / float(poles);
            const float foot = scene.horizon + h * (0.05f + 0.1f * float(i) / float(poles));
            const cv::Point2f top(px, foot - h * uniform(rng, 0.2f, 0.4f));
            strokeLine(lines, {px, foot}, top, uniform(rng, 2.0f, 4.0f) * w / 768.0f);
            strokeLine(lines, top + cv::Point2f(-0.02f * w, 0.01f * h), top + cv::Point2f(0.02f * w, 0.01f * h), 2.0f);
            tops.push_back(top);
        }
        for (size_t i = 0; i + 1 < tops.size(); ++i) {
            cv::Point2f previous = tops[i];
            for (int s = 1; s <= 16; ++s) { // a sagging wire
                const float t = float(s) / 16.0f;
                cv::Point2f p = tops[i] * (1 - t) + tops[i + 1] * t;
                // The term 4t(1 - t) is 0 at both ends and 1 halfway, so the wire meets both tops
                // and sags by 3% of the height in the middle: 15 pixels at a height of 500, and
                // 11.25 a quarter of the way along.
                p.y += 4.0f * t * (1 - t) * h * 0.03f;
                strokeLine(lines, previous, p, 1.0f);
                previous = p;
            }
        }
        paintCovered(scene, lines, cv::Mat3f(size, Colour(0.1f, 0.1f, 0.1f)));
    }
}

// Lays a snow slope over the sky or an optional single ridge, then scatters dark ellipses on it.
// The snow's colour is computed for the whole picture and cut out by the slope's cover.
void paintSnowfield(Scene &scene, float haze)
{
    cv::RNG &rng = scene.rng;
    const cv::Size size = scene.size;
    const float h = float(size.height);
    if (chance(rng, 0.6f))
        paintRidges(scene, haze, true, 1);
    std::vector<float> slope = ridgeProfile(scene, scene.horizon + h * uniform(rng, 0.0f, 0.05f), h * uniform(rng, 0.01f, 0.06f), 3, 0.5f);
    const cv::Mat1f shading = fractalNoise(size, rng, 3, 4, 4, 0.5f);
    const cv::Mat1f crust = fractalNoise(size, rng, float(size.width) / 8.0f, float(size.height) / 8.0f, 2, 0.5f);
    cv::Mat3f colour(size);
    const Colour snow = jitter(rng, {0.9f, 0.92f, 0.96f}, 0.04f).mul(scene.light);
    const Colour shadow = Colour(0.62f, 0.7f, 0.85f).mul(scene.light);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            colour(y, x) = mix(shadow, snow, smoothstep(0.3f, 0.6f, shading(y, x))) * (0.96f + 0.08f * crust(y, x));
    paintCovered(scene, coverBelow(size, slope), colour);
    // Rocks and small trees poke out of the snow.
    for (int i = 0; i < uniformInt(rng, 2, 10); ++i) {
        cv::Mat1f blob = cv::Mat1f::zeros(size);
        // The slope's surface lies at most 5% of the height below the horizon, so starting there
        // puts the centres on snow and not in the sky.
        const cv::Point centre(int(uniform(rng, 0, 1) * float(size.width)), int(uniform(rng, scene.horizon / h + 0.05f, 1.0f) * h));
        const cv::Size axes(int(uniform(rng, 0.005f, 0.03f) * float(size.width)) + 1, int(uniform(rng, 0.005f, 0.02f) * h) + 1);
        cv::ellipse(blob, centre, axes, uniform(rng, 0, 180), 0, 360, cv::Scalar(1.0), cv::FILLED);
        paintCovered(scene, blob, texturedLayer(scene, pick(rng, kRock) * 0.6f, rockTexture(scene, 0.3f)));
    }
}

} // namespace scenes
