/*
 * Supplies the noise, colour and compositing steps from which scenes are assembled. Random grids
 * are summed into fractal noise, the texture functions turn that into brightness multipliers, and
 * texturedLayer applies them to a lit and hazed base colour. paintCovered then blends such a layer
 * into the scene through a cover and marks the ground mask. Noise and textures advance the scene's
 * generator, so changing the order or number of calls changes what is drawn afterwards.
 */
#include "SceneParts.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace scenes {

// Each octave doubles the cells and scales its weight by persistence. Needs at least one octave,
// since the sum is divided by the total weight.
cv::Mat1f fractalNoise(cv::Size size, cv::RNG &rng, float cellsX, float cellsY, int octaves, float persistence)
{
    cv::Mat1f sum = cv::Mat1f::zeros(size);
    float amplitude = 1.0f;
    float total = 0.0f;
    for (int octave = 0; octave < octaves; ++octave) {
        // Five cells give 7 columns, then 12, then 22. The upper limit stops the grid at one value
        // per pixel.
        const int columns = std::clamp(int(std::ceil(cellsX)) + 2, 3, size.width);
        const int rows = std::clamp(int(std::ceil(cellsY)) + 2, 3, size.height);
        cv::Mat1f grid(rows, columns);
        rng.fill(grid, cv::RNG::UNIFORM, 0.0f, 1.0f);
        cv::Mat1f layer;
        cv::resize(grid, layer, size, 0, 0, cv::INTER_CUBIC);
        cv::scaleAdd(layer, amplitude, sum, sum);
        total += amplitude;
        amplitude *= persistence;
        cellsX *= 2.0f;
        cellsY *= 2.0f;
    }
    // Brings the sum back to about 0 to 1; cubic enlargement can overshoot slightly.
    sum /= total;
    return sum;
}

std::vector<float> fractalLine(int length, cv::RNG &rng, float cells, int octaves, float persistence)
{
    const cv::Mat1f noise = fractalNoise(cv::Size(length, 1), rng, cells, 1, octaves, persistence);
    return std::vector<float>(noise.begin(), noise.end());
}

// One factor moves the whole colour and a second, half as strong, moves each channel, so
// brightness varies more than hue.
Colour jitter(cv::RNG &rng, Colour colour, float amount)
{
    const float brightness = 1.0f + uniform(rng, -amount, amount);
    Colour out;
    for (int c = 0; c < 3; ++c)
        out[c] = std::clamp(colour[c] * brightness * (1.0f + uniform(rng, -amount, amount) * 0.5f), 0.0f, 1.0f);
    return out;
}

float smoothstep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Blends over what is already there, so callers paint from back to front. The mask is only ever
// set, never cleared: a pixel with cover 0.4 takes 40% of the colour but still counts as sky.
void paintCovered(Scene &scene, const cv::Mat1f &cover, const cv::Mat3f &colour)
{
    for (int y = 0; y < scene.size.height; ++y) {
        const float *coverRow = cover.ptr<float>(y);
        const Colour *source = colour.ptr<Colour>(y);
        Colour *target = scene.colour.ptr<Colour>(y);
        uchar *ground = scene.ground.ptr<uchar>(y);
        for (int x = 0; x < scene.size.width; ++x) {
            const float a = std::clamp(coverRow[x], 0.0f, 1.0f);
            if (a <= 0.0f)
                continue;
            target[x] = target[x] * (1.0f - a) + source[x] * a;
            if (a > 0.5f)
                ground[x] = 255;
        }
    }
}

Colour hazed(const Scene &scene, Colour colour, float haze)
{
    return mix(colour, scene.horizonColour, std::clamp(haze, 0.0f, 1.0f));
}

cv::Mat1f rockTexture(Scene &scene, float contrast)
{
    const float cells = float(scene.size.width) / 48.0f;
    cv::Mat1f noise = fractalNoise(scene.size, scene.rng, cells, cells, 5, 0.6f);
    cv::Mat1f fine = fractalNoise(scene.size, scene.rng, cells * 8, cells * 8, 2, 0.5f);
    // With contrast 0.2 the coarse noise adds about ±0.2 and the fine about ±0.1.
    cv::Mat1f texture = (noise - 0.5f) * (2.0f * contrast) + (fine - 0.5f) * contrast + 1.0f;
    return texture;
}

cv::Mat1f foliageTexture(Scene &scene, float leafCells, float contrast)
{
    // Leaf clusters with dark gaps between them: thresholded fine noise over broad shading.
    cv::Mat1f leaves = fractalNoise(scene.size, scene.rng, leafCells, leafCells, 2, 0.5f);
    cv::Mat1f broad = fractalNoise(scene.size, scene.rng, leafCells / 8, leafCells / 8, 3, 0.5f);
    cv::Mat1f texture(scene.size);
    for (int y = 0; y < scene.size.height; ++y) {
        for (int x = 0; x < scene.size.width; ++x) {
            const float leaf = smoothstep(0.35f, 0.65f, leaves(y, x));
            texture(y, x) = (0.45f + 0.9f * leaf) * (0.7f + 0.6f * broad(y, x));
        }
    }
    // Contrast scales the distance from 1: at 0.5, a gap of 0.45 becomes 0.725.
    return (texture - 1.0f) * contrast + 1.0f;
}

cv::Mat1f grassTexture(Scene &scene, float contrast)
{
    const float cells = float(scene.size.width) / 6.0f;
    // A sixth as many cells down as across stretches the noise into upright blades.
    cv::Mat1f blades = fractalNoise(scene.size, scene.rng, cells, cells / 6, 2, 0.5f);
    cv::Mat1f patches = fractalNoise(scene.size, scene.rng, 6, 4, 4, 0.5f);
    return (blades - 0.5f) * (1.6f * contrast) + (patches - 0.5f) * contrast + 1.0f;
}

cv::Mat3f texturedLayer(const Scene &scene, Colour base, const cv::Mat1f &texture, float haze)
{
    cv::Mat3f layer(scene.size);
    for (int y = 0; y < scene.size.height; ++y) {
        const float *t = texture.ptr<float>(y);
        Colour *out = layer.ptr<Colour>(y);
        for (int x = 0; x < scene.size.width; ++x) {
            // The floor stops strong contrast from producing negative colours. Haze follows the
            // light, because the horizon colour is not to be lit again.
            Colour lit = base.mul(scene.light) * std::max(0.0f, t[x]);
            out[x] = hazed(scene, lit, haze);
        }
    }
    return layer;
}

void strokeLine(cv::Mat1f &cover, cv::Point2f from, cv::Point2f to, float width)
{
    // Widths are rounded and never fall below one pixel. Pixels on the line get the full 1.0.
    cv::line(cover, from, to, cv::Scalar(1.0), std::max(1, int(std::lround(width))), cv::LINE_8);
}

} // namespace scenes
