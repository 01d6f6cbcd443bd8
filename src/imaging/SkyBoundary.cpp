// Where the sky ends: the skyline of every column, a straight horizon, and the
// flooding that settles the boundary on the strongest edges.

#include "SkyDetectorParts.h"

namespace skydetector {

std::vector<int> skyline(const cv::Mat1f &evidence, const cv::Mat1f &edges, const SkylineWeights &weights)
{
    const int height = evidence.rows;
    const int width = evidence.cols;
    // above[b] for one column: the sum of the evidence of rows 0 … b-1.
    std::vector<float> score(size_t(height + 1)), previous(size_t(height + 1)), spread(size_t(height + 1));
    std::vector<int> choice(size_t(width) * size_t(height + 1));
    std::vector<float> above(size_t(height + 1));
    for (int x = 0; x < width; ++x) {
        above[0] = 0;
        for (int y = 0; y < height; ++y)
            above[size_t(y + 1)] = above[size_t(y)] + evidence(y, x);
        for (int b = 0; b <= height; ++b) {
            const float edge = b > 0 && b < height ? edges(b, x) : 0.0f;
            score[size_t(b)] = above[size_t(b)] + weights.edge * edge;
        }
        if (x == 0) {
            previous = score;
            continue;
        }
        // Best predecessor under a truncated linear jump cost, in two sweeps.
        int *from = &choice[size_t(x) * size_t(height + 1)];
        for (int b = 0; b <= height; ++b) {
            spread[size_t(b)] = previous[size_t(b)];
            from[b] = b;
        }
        for (int b = 1; b <= height; ++b) {
            if (spread[size_t(b - 1)] - weights.jump > spread[size_t(b)]) {
                spread[size_t(b)] = spread[size_t(b - 1)] - weights.jump;
                from[b] = from[b - 1];
            }
        }
        for (int b = height - 1; b >= 0; --b) {
            if (spread[size_t(b + 1)] - weights.jump > spread[size_t(b)]) {
                spread[size_t(b)] = spread[size_t(b + 1)] - weights.jump;
                from[b] = from[b + 1];
            }
        }
        const auto best = std::max_element(previous.begin(), previous.end());
        const float far = *best - weights.maxJump;
        for (int b = 0; b <= height; ++b) {
            if (far > spread[size_t(b)]) {
                spread[size_t(b)] = far;
                from[b] = int(best - previous.begin());
            }
            previous[size_t(b)] = score[size_t(b)] + spread[size_t(b)];
        }
    }
    std::vector<int> boundary(static_cast<size_t>(width), 0);
    int b = int(std::max_element(previous.begin(), previous.end()) - previous.begin());
    for (int x = width - 1; x >= 0; --x) {
        boundary[size_t(x)] = b;
        if (x > 0)
            b = choice[size_t(x) * size_t(height + 1) + size_t(b)];
    }
    return boundary;
}

cv::Mat1b belowSkyline(cv::Size size, const std::vector<int> &boundary)
{
    cv::Mat1b above(size, uchar(0));
    for (int x = 0; x < size.width; ++x)
        for (int y = 0; y < boundary[size_t(x)]; ++y)
            above(y, x) = 255;
    return above;
}

// Evidence for sky at every pixel: the colour model's log-odds, a small bonus
// for smooth pixels and a growing penalty for texture.
cv::Mat1f skyEvidence(const Features &f, const ColourModel &colours)
{
    cv::Mat1f evidence(f.lab.size());
    for (int y = 0; y < evidence.rows; ++y) {
        const cv::Vec3f *lab = f.lab.ptr<cv::Vec3f>(y);
        const float *t = f.texture.ptr<float>(y);
        const float *d = f.density.ptr<float>(y);
        float *out = evidence.ptr<float>(y);
        for (int x = 0; x < evidence.cols; ++x) {
            const float smoothness = 0.1f * std::max(0.0f, 1.0f - t[x] / f.smoothLimit);
            const float roughness = -0.8f * std::clamp(d[x] / f.smoothLimit - 1.5f, 0.0f, 4.0f);
            out[x] = colours.skyLogit(lab[x]) + smoothness + roughness;
            // White and light grey may be cloud, which the sky's column may run on
            // below: such pixels cost a little, never enough to cut the column.
            if (lab[x][0] > 55.0f && std::hypot(lab[x][1], lab[x][2]) < 15.0f)
                out[x] = std::max(out[x], -0.3f);
        }
    }
    return evidence;
}

Horizon straightHorizon(const cv::Mat1f &steps)
{
    const int width = steps.cols;
    const int height = steps.rows;
    constexpr int kTilts = 13;
    // For every line: the mean step along it and the share of columns that step.
    cv::Mat1f score(height, kTilts, 0.0f), stepping(height, kTilts, 0.0f);
    std::vector<int> rise(static_cast<size_t>(width), 0);
    for (int tilt = 0; tilt < kTilts; ++tilt) {
        const float slope = float(tilt - kTilts / 2) * 0.01f;
        for (int x = 0; x < width; x += 2)
            rise[size_t(x)] = int(std::lround(slope * float(x - width / 2)));
        for (int row = 0; row < height; ++row) {
            float sum = 0;
            int steppingColumns = 0, counted = 0;
            for (int x = 0; x < width; x += 2) {
                const int y = row + rise[size_t(x)];
                if (y < 2 || y >= height - 1)
                    continue;
                const float step = steps(y, x);
                sum += std::min(step, 1.0f);
                steppingColumns += step >= 0.3f ? 1 : 0;
                ++counted;
            }
            if (counted >= width / 4) {
                score(row, tilt) = sum / float(counted);
                stepping(row, tilt) = float(steppingColumns) / float(counted);
            }
        }
    }
    // The best line that steps in four columns of five, while lines a few rows
    // above and below it mostly do not: a line, not a band of texture.
    Horizon best;
    float bestScore = 0;
    for (int tilt = 0; tilt < kTilts; ++tilt) {
        for (int row = height / 10; row < height * 9 / 10; ++row) {
            if (stepping(row, tilt) < 0.8f || score(row, tilt) <= bestScore)
                continue;
            float around = 0;
            for (int offset = 5; offset <= 8; ++offset)
                around += stepping(row - offset, tilt) + stepping(row + offset, tilt);
            if (around / 8.0f < 0.4f) {
                bestScore = score(row, tilt);
                best = {true, float(row), float(tilt - kTilts / 2) * 0.01f};
            }
        }
    }
    return best;
}

cv::Mat1b belowHorizon(cv::Size size, const Horizon &horizon)
{
    cv::Mat1b below(size, uchar(0));
    if (!horizon.found)
        return below;
    for (int x = 0; x < size.width; ++x)
        for (int y = std::max(0, horizon.rowAt(x, size.width) + 2); y < size.height; ++y)
            below(y, x) = 255;
    return below;
}

// A faint horizon, for a sea under a dark or hazy sky whose step is too weak to
// show in single columns: the mean colour of thin bands just above and just below
// a line, compared in eight stretches across the width. A horizon steps the same
// way in every stretch, darker below (water reflects only part of the light of
// the sky above it), and the step stands out from the steps a few rows above
// and below it: a line, not the slow fading of the sky toward the horizon.
Horizon faintHorizon(const Features &f)
{
    const cv::Mat3f &lab = f.labSmooth;
    const int width = lab.cols;
    const int height = lab.rows;
    constexpr int kTilts = 13, kStretches = 8, kBand = 5, kApart = 8;
    // Running sums down every column, so that any band's mean costs two lookups.
    cv::Mat3f sums(height + 1, width, cv::Vec3f(0, 0, 0));
    for (int y = 0; y < height; ++y) {
        const cv::Vec3f *row = lab.ptr<cv::Vec3f>(y);
        const cv::Vec3f *previous = sums.ptr<cv::Vec3f>(y);
        cv::Vec3f *out = sums.ptr<cv::Vec3f>(y + 1);
        for (int x = 0; x < width; ++x)
            out[x] = previous[x] + row[x];
    }
    // For every line (its row at the middle column, its tilt): the mean step and
    // how evenly the stretches share it.
    cv::Mat3f step(height, kTilts, cv::Vec3f(0, 0, 0));
    cv::Mat1f evenness(height, kTilts, 0.0f);
    std::vector<int> rise(static_cast<size_t>(width), 0);
    for (int tilt = 0; tilt < kTilts; ++tilt) {
        const float slope = float(tilt - kTilts / 2) * 0.01f;
        for (int x = 0; x < width; ++x)
            rise[size_t(x)] = int(std::lround(slope * float(x - width / 2)));
        for (int row = 0; row < height; ++row) {
            cv::Vec3f stretch[kStretches];
            bool inside = true;
            for (int s = 0; s < kStretches && inside; ++s) {
                cv::Vec3f sum(0, 0, 0);
                int counted = 0;
                for (int x = s * width / kStretches; x < (s + 1) * width / kStretches; x += 2) {
                    const int y = row + rise[size_t(x)];
                    if (y - kBand - 1 < 0 || y + kBand + 1 > height) {
                        inside = false;
                        break;
                    }
                    const cv::Vec3f above = sums(y - 1, x) - sums(y - 1 - kBand, x);
                    const cv::Vec3f below = sums(y + 1 + kBand, x) - sums(y + 1, x);
                    sum += above - below;
                    ++counted;
                }
                stretch[s] = sum * (1.0f / (float(std::max(1, counted)) * kBand));
            }
            if (!inside)
                continue;
            cv::Vec3f mean(0, 0, 0);
            for (const cv::Vec3f &d : stretch)
                mean += d * (1.0f / kStretches);
            const float norm = std::sqrt(mean.dot(mean));
            if (norm <= 0.0f)
                continue;
            float least = norm;
            for (const cv::Vec3f &d : stretch)
                least = std::min(least, d.dot(mean) / norm);
            step(row, tilt) = mean;
            evenness(row, tilt) = least / norm;
        }
    }
    Horizon best;
    float bestStrength = 0;
    for (int tilt = 0; tilt < kTilts; ++tilt) {
        for (int row = std::max(kApart, height / 10); row < std::min(height - kApart, height * 9 / 10); ++row) {
            const cv::Vec3f here = step(row, tilt);
            const float strength = std::sqrt(here.dot(here));
            if (strength < 1.2f || strength <= bestStrength || evenness(row, tilt) < 0.5f || here[0] < 0.5f * strength)
                continue;
            // Lines a few rows off that step the same way make a ramp; the glow
            // brightening toward the horizon just above it steps the other way.
            const float aside = std::max(step(row - kApart, tilt).dot(here), step(row + kApart, tilt).dot(here)) / strength;
            if (strength < 2.0f * aside)
                continue;
            bestStrength = strength;
            best = {true, float(row), float(tilt - kTilts / 2) * 0.01f};
        }
    }
    return best;
}

// Marker-controlled flooding: sky and ground grow from their seeds over the colour
// gradient, lowest gradient first, and meet on the strongest edges between them.
// The sky flows around an overhanging crown and into clouds it encloses; a
// smooth band below the horizon goes to whichever side reaches it over the weaker edge.
cv::Mat1b flood(const cv::Mat1f &gradient, const cv::Mat1b &skySeeds, const cv::Mat1b &groundSeeds)
{
    constexpr uchar kUnknown = 0, kSky = 1, kGround = 2;
    constexpr int kLevels = 256;
    const int width = gradient.cols;
    const int height = gradient.rows;
    cv::Mat1b label(gradient.size(), kUnknown);
    cv::Mat1b level(gradient.size());
    for (int y = 0; y < height; ++y) {
        const float *g = gradient.ptr<float>(y);
        uchar *out = level.ptr<uchar>(y);
        for (int x = 0; x < width; ++x)
            out[x] = uchar(std::min(kLevels - 1, int(g[x] * 8.0f)));
    }
    std::vector<std::vector<int>> queue(kLevels);
    const auto push = [&](int index, int at) { queue[size_t(at)].push_back(index); };
    uchar *labels = label.ptr<uchar>(0);
    const uchar *levels = level.ptr<uchar>(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int index = y * width + x;
            if (groundSeeds(y, x))
                labels[index] = kGround;
            else if (skySeeds(y, x))
                labels[index] = kSky;
        }
    }
    const auto pushNeighbours = [&](int index, int current) {
        const int x = index % width;
        const int y = index / width;
        const int neighbours[4] = {x > 0 ? index - 1 : -1, x + 1 < width ? index + 1 : -1,
                                   y > 0 ? index - width : -1, y + 1 < height ? index + width : -1};
        for (int n : neighbours)
            if (n >= 0 && labels[n] == kUnknown)
                push(n, std::max(current, int(levels[n])));
    };
    for (int index = 0; index < width * height; ++index)
        if (labels[index] != kUnknown)
            pushNeighbours(index, 0);
    // Each queued pixel takes the label of the first labelled neighbour found when
    // it is taken out; the order of taking out is the flooding order.
    for (int current = 0; current < kLevels; ++current) {
        std::vector<int> &bucket = queue[size_t(current)];
        while (!bucket.empty()) {
            const int index = bucket.back();
            bucket.pop_back();
            if (labels[index] != kUnknown)
                continue;
            const int x = index % width;
            const int y = index / width;
            uchar from = kUnknown;
            if (x > 0 && labels[index - 1] != kUnknown) from = labels[index - 1];
            else if (x + 1 < width && labels[index + 1] != kUnknown) from = labels[index + 1];
            else if (y > 0 && labels[index - width] != kUnknown) from = labels[index - width];
            else if (y + 1 < height && labels[index + width] != kUnknown) from = labels[index + width];
            labels[index] = from;
            pushNeighbours(index, current);
        }
    }
    return label == kSky;
}

} // namespace skydetector
