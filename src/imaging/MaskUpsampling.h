#pragma once

// Bringing a model-size sky mask to the photo's size. Masks here are CV_8U, 255 = sky.

#include <opencv2/core.hpp>

// The mask scaled to `size` bilinearly, edges clamped.
[[nodiscard]] cv::Mat scaledMask(const cv::Mat &mask, cv::Size size);

// Joint-bilateral upsampling guided by the photo (CV_32FC3, linear light): every
// photo pixel averages the mask samples around its position, each weighted by a
// Gaussian of its distance (sigma `spatialSigma` photo pixels) and by a Gaussian of
// the difference between the photo's luma at the pixel and at the sample (sigma
// `lumaSigma` on the 0…1 sRGB-encoded luma). Edges of the mask thereby snap to the
// photo's. Pixels whose samples all agree take that value without any weighing.
[[nodiscard]] cv::Mat edgePreservingUpsample(const cv::Mat &mask, const cv::Mat &photo, double spatialSigma,
                                             double lumaSigma);

// Gaussian blur with the given sigma, edge pixels repeated outward. `feathered` may
// be a view of the mask's size, which is then written in place; it must not share
// memory with the mask.
void featherMask(const cv::Mat &mask, cv::Mat &feathered, double sigma);

// The photo's encoded luma (0…255) sampled at the centre of each cell of a grid of
// `cells`, averaged over the four photo pixels nearest that centre; only at the
// cells where `wanted` (CV_8U, the grid's size) is non-zero, when it is given.
[[nodiscard]] cv::Mat cellLuma(const cv::Mat &photo, cv::Size cells, const cv::Mat &wanted = {});

// 255 where every mask sample within `reach` cells (the window [i - reach + 1, i + reach]
// on both axes, clamped) has the same value.
[[nodiscard]] cv::Mat uniformCells(const cv::Mat &mask, int reach);

// Thin dark lines across the sky (cables, wires, stays, bare twigs) are narrower than
// a cell of the model's mask, so the mask counts them as sky and the draft would
// paint over them. Lowers the mask (CV_8U, 255 = sky) where the photo is much darker
// than the sky within two pixels around it: fully from a luma step of `fullStep`
// (0…255, sRGB-encoded), not at all up to `noStep`. Only grey or very dark pixels
// count: a narrow gap of coloured sky between clouds is not a line. Wider dark areas
// are left to the mask.
void keepThinDarkLines(cv::Mat &mask, const cv::Mat &photo, int noStep = 32, int fullStep = 80);
