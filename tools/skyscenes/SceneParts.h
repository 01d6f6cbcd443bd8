#pragma once

// Building blocks shared by the scene painters. Colours are display-referred
// red, green, blue floats in 0…1 (CV_32FC3).

#include "SkyScenes.h"

#include <opencv2/core.hpp>

#include <vector>

namespace scenes {

using Colour = cv::Vec3f;

// Smooth random variation in about 0…1: octaves of bicubically enlarged random
// grids. cellsX/cellsY: grid cells across the image for the coarsest octave.
[[nodiscard]] cv::Mat1f fractalNoise(cv::Size size, cv::RNG &rng, float cellsX, float cellsY, int octaves,
                                     float persistence = 0.5f);

// The same along one line.
[[nodiscard]] std::vector<float> fractalLine(int length, cv::RNG &rng, float cells, int octaves,
                                             float persistence = 0.55f);

[[nodiscard]] inline float uniform(cv::RNG &rng, float low, float high) { return rng.uniform(low, high); }
[[nodiscard]] inline int uniformInt(cv::RNG &rng, int low, int highInclusive) { return rng.uniform(low, highInclusive + 1); }
[[nodiscard]] inline bool chance(cv::RNG &rng, float probability) { return rng.uniform(0.0f, 1.0f) < probability; }
[[nodiscard]] Colour jitter(cv::RNG &rng, Colour colour, float amount);
[[nodiscard]] inline Colour mix(Colour a, Colour b, float t) { return a * (1.0f - t) + b * t; }
[[nodiscard]] float smoothstep(float edge0, float edge1, float x);

// What the painters share about a scene.
struct Scene {
    cv::Size size;
    cv::RNG rng;
    SceneSky skyKind = SceneSky::clear;
    cv::Mat3f colour;   // the picture being painted
    cv::Mat3f sky;      // the sky alone, before anything stood in front of it
    cv::Mat1b ground;   // 255 where something stands in front of the sky
    float horizon = 0;  // row of the true horizon (may lie outside the picture)
    Colour horizonColour; // the sky's colour at the horizon, which haze tends to
    Colour light;       // colour and strength of the light on the ground
    bool artificialLight = false; // night scenes: lit windows and lamps
};

// Paints the sky of the scene's kind over the whole picture and keeps a copy in
// scene.sky; sets the horizon colour and the light on the ground.
void paintSky(Scene &scene);

// Puts colour where a cover (0…1, CV_32F) says, marking covered pixels (> 0.5) as ground.
void paintCovered(Scene &scene, const cv::Mat1f &cover, const cv::Mat3f &colour);

// Aerial perspective: a layer blended toward the horizon colour.
[[nodiscard]] Colour hazed(const Scene &scene, Colour colour, float haze);

// Textures as brightness multipliers around 1.
[[nodiscard]] cv::Mat1f rockTexture(Scene &scene, float contrast);
[[nodiscard]] cv::Mat1f foliageTexture(Scene &scene, float leafCells, float contrast);
[[nodiscard]] cv::Mat1f grassTexture(Scene &scene, float contrast);

// A layer of uniform base colour times a texture, lit by the scene light.
[[nodiscard]] cv::Mat3f texturedLayer(const Scene &scene, Colour base, const cv::Mat1f &texture, float haze = 0);

// Scenes with sky.
void paintRidges(Scene &scene, float haze, bool snowCaps, int layers);
void paintCity(Scene &scene, float haze);
void paintTrees(Scene &scene, float haze);
void paintCanopy(Scene &scene);
void paintLake(Scene &scene, float haze);
void paintSea(Scene &scene);
void paintField(Scene &scene, float haze);
void paintSnowfield(Scene &scene, float haze);

// Scenes without sky: they cover the whole picture.
void paintInterior(Scene &scene);
void paintCloseUp(Scene &scene);
void paintForestFloor(Scene &scene);
void paintWall(Scene &scene);
void paintSnowSlope(Scene &scene);
void paintPond(Scene &scene);

// Draws a line of the given width (pixels) with a soft edge into a cover.
void strokeLine(cv::Mat1f &cover, cv::Point2f from, cv::Point2f to, float width);

} // namespace scenes
