#include "SkyDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#ifndef SKY_TRACE
#define SKY_TRACE(name, mat)
#define SKY_TRACE_VALUE(name, value)
#endif

namespace {

// ---------------------------------------------------------------------------
// What the detector measures at every pixel.

struct Features {
    cv::Mat3f lab;      // CIELAB of the denoised photo: L 0…100, a and b about ±100
    cv::Mat3f labSmooth; // the same, lightly blurred
    cv::Mat1f gradient; // colour gradient magnitude, ΔE per pixel
    cv::Mat1f texture;  // gradient averaged over a small neighbourhood
    cv::Mat1f density;  // gradient averaged over a wider one: high in dense texture,
                        // low beside a single edge such as a cloud's outline
    float smoothLimit = 0; // texture below this is smooth for this photo
};

// The gradient level of the flattest parts of the photo: what its noise alone makes.
float noiseFloor(const cv::Mat1f &gradient)
{
    const int block = 16;
    std::vector<float> medians;
    std::vector<float> values;
    for (int y = 0; y + block <= gradient.rows; y += block) {
        for (int x = 0; x + block <= gradient.cols; x += block) {
            values.clear();
            for (int by = 0; by < block; ++by) {
                const float *row = gradient.ptr<float>(y + by) + x;
                values.insert(values.end(), row, row + block);
            }
            std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
            medians.push_back(values[values.size() / 2]);
        }
    }
    if (medians.empty())
        return 0.0f;
    const size_t low = medians.size() / 10;
    std::nth_element(medians.begin(), medians.begin() + low, medians.end());
    return medians[low];
}

Features measure(const cv::Mat &rgb)
{
    Features f;
    cv::Mat rgb8;
    if (rgb.channels() == 4)
        cv::cvtColor(rgb, rgb8, cv::COLOR_RGBA2RGB);
    else
        rgb8 = rgb;
    // A median removes stars, grain and dust before anything looks at edges.
    cv::Mat denoised;
    cv::medianBlur(rgb8, denoised, 3);
    cv::Mat3f linear;
    denoised.convertTo(linear, CV_32FC3, 1.0 / 255.0);
    cv::cvtColor(linear, f.lab, cv::COLOR_RGB2Lab);

    cv::GaussianBlur(f.lab, f.labSmooth, cv::Size(), 1.0);
    const cv::Mat3f &smooth = f.labSmooth;
    cv::Mat3f dx, dy;
    cv::Sobel(smooth, dx, CV_32F, 1, 0, 3, 1.0 / 8.0);
    cv::Sobel(smooth, dy, CV_32F, 0, 1, 3, 1.0 / 8.0);
    f.gradient.create(smooth.size());
    for (int y = 0; y < smooth.rows; ++y) {
        const cv::Vec3f *gx = dx.ptr<cv::Vec3f>(y);
        const cv::Vec3f *gy = dy.ptr<cv::Vec3f>(y);
        float *out = f.gradient.ptr<float>(y);
        for (int x = 0; x < smooth.cols; ++x)
            out[x] = std::sqrt(gx[x].dot(gx[x]) + gy[x].dot(gy[x]));
    }
    cv::GaussianBlur(f.gradient, f.texture, cv::Size(), 1.5);
    cv::GaussianBlur(f.gradient, f.density, cv::Size(), 5.0);
    f.smoothLimit = std::clamp(3.0f * noiseFloor(f.gradient), 0.9f, 2.5f);
    return f;
}

// ---------------------------------------------------------------------------
// A colour model learned from the photo itself: how likely a colour is sky,
// from a histogram of sky and one of ground in CIELAB.

class ColourModel
{
public:
    void learn(const cv::Mat3f &lab, const cv::Mat1b &sky, const cv::Mat1b &ground)
    {
        std::fill(m_sky.begin(), m_sky.end(), 0.0f);
        std::fill(m_ground.begin(), m_ground.end(), 0.0f);
        double skyCount = 0, groundCount = 0;
        for (int y = 0; y < lab.rows; ++y) {
            const cv::Vec3f *row = lab.ptr<cv::Vec3f>(y);
            const uchar *s = sky.ptr<uchar>(y);
            const uchar *g = ground.ptr<uchar>(y);
            for (int x = 0; x < lab.cols; ++x) {
                if (s[x]) {
                    m_sky[bin(row[x])] += 1;
                    ++skyCount;
                } else if (g[x]) {
                    m_ground[bin(row[x])] += 1;
                    ++groundCount;
                }
            }
        }
        spread(m_sky);
        spread(m_ground);
        // A floor under both likelihoods keeps rare and unseen colours undecided (0.5).
        const double floor = 2e-5;
        for (size_t i = 0; i < kBins; ++i) {
            const double pSky = m_sky[i] / std::max(1.0, skyCount) + floor;
            const double pGround = m_ground[i] / std::max(1.0, groundCount) + floor;
            m_posterior[i] = float(pSky / (pSky + pGround));
            const float p = std::clamp(m_posterior[i], 0.05f, 0.95f);
            m_logit[i] = std::log(p / (1.0f - p));
        }
        m_trained = skyCount > 0;
    }

    [[nodiscard]] bool trained() const { return m_trained; }
    // Log-odds of sky, clamped: unseen colours give 0.
    [[nodiscard]] float skyLogit(const cv::Vec3f &lab) const { return m_logit[bin(lab)]; }
    [[nodiscard]] float skyProbability(const cv::Vec3f &lab) const { return m_posterior[bin(lab)]; }

private:
    static constexpr int kL = 12, kA = 16, kB = 16;
    static constexpr size_t kBins = size_t(kL) * kA * kB;

    static size_t bin(const cv::Vec3f &lab)
    {
        const int l = std::clamp(int(lab[0] * (kL / 100.0f)), 0, kL - 1);
        const int a = std::clamp(int((lab[1] + 48.0f) * (kA / 96.0f)), 0, kA - 1);
        const int b = std::clamp(int((lab[2] + 64.0f) * (kB / 128.0f)), 0, kB - 1);
        return (size_t(l) * kA + size_t(a)) * kB + size_t(b);
    }

    // A little blur across neighbouring bins, so that a colour just beside the
    // learned ones is judged like them.
    static void spread(std::vector<float> &histogram)
    {
        std::vector<float> out(histogram.size(), 0.0f);
        for (int l = 0; l < kL; ++l)
            for (int a = 0; a < kA; ++a)
                for (int b = 0; b < kB; ++b) {
                    float sum = 0, weight = 0;
                    for (int dl = -1; dl <= 1; ++dl)
                        for (int da = -1; da <= 1; ++da)
                            for (int db = -1; db <= 1; ++db) {
                                const int nl = l + dl, na = a + da, nb = b + db;
                                if (nl < 0 || nl >= kL || na < 0 || na >= kA || nb < 0 || nb >= kB)
                                    continue;
                                const float w = (dl == 0 && da == 0 && db == 0) ? 4.0f : 1.0f;
                                sum += w * histogram[(size_t(nl) * kA + size_t(na)) * kB + size_t(nb)];
                                weight += w;
                            }
                    out[(size_t(l) * kA + size_t(a)) * kB + size_t(b)] = sum / weight;
                }
        histogram.swap(out);
    }

    std::vector<float> m_sky = std::vector<float>(kBins);
    std::vector<float> m_ground = std::vector<float>(kBins);
    std::vector<float> m_posterior = std::vector<float>(kBins);
    std::vector<float> m_logit = std::vector<float>(kBins);
    bool m_trained = false;
};

// ---------------------------------------------------------------------------
// How plausible a colour is for a sky, before anything is learned from the photo:
// blue is the sky's own colour; greys and whites are overcast or haze; the warm
// and violet tones of dusk are a sky's only when light enough. Foliage greens and
// earthy browns are not sky.

float skyColourPrior(const cv::Vec3f &lab)
{
    const float l = lab[0], a = lab[1], b = lab[2];
    const float chroma = std::hypot(a, b);
    if (chroma < 8.0f)
        return 0.6f;
    const float hue = std::atan2(b, a) * float(180.0 / CV_PI); // 0 red, 90 yellow, ±180 green, -90 blue
    if (hue >= -140.0f && hue <= -60.0f)
        return 1.0f; // blue
    if (hue > -60.0f && hue <= 25.0f)
        return l > 20.0f ? 0.7f : 0.4f; // violet, pink
    if (hue > 25.0f && hue <= 80.0f)
        return l > 55.0f ? 0.6f : 0.1f; // orange and gold of a low sun; brown and ochre when dark
    if (hue < -140.0f)
        return chroma < 15.0f ? 0.5f : 0.2f; // cyan, teal
    return chroma < 12.0f ? 0.4f : 0.0f; // yellow-green to green
}

// ---------------------------------------------------------------------------
// The skyline: in every column the sky is a run of rows from the top down to a
// boundary. The boundary of all columns together is chosen to maximise the sky
// evidence above it and the ground evidence below, rewarding boundaries on edges
// and charging for jumps between neighbouring columns.

struct SkylineWeights {
    float edge = 3.0f;       // reward for a boundary on a clear colour step
    float jump = 0.08f;      // cost per row of a jump between neighbouring columns
    float maxJump = 6.0f;    // cost of any larger jump (building corners, tree trunks)
};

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

// How clearly the colour steps between row b-1 and row b: the colour difference
// (ΔE) of the two rows above and the two rows below, scaled so that a step of
// 8 ΔE counts fully (more counts up to one and a half).
cv::Mat1f colourSteps(const Features &f)
{
    const cv::Mat3f &lab = f.labSmooth;
    cv::Mat1f steps(lab.size(), 0.0f);
    for (int b = 2; b + 1 < lab.rows; ++b) {
        const cv::Vec3f *a1 = lab.ptr<cv::Vec3f>(b - 2);
        const cv::Vec3f *a2 = lab.ptr<cv::Vec3f>(b - 1);
        const cv::Vec3f *b1 = lab.ptr<cv::Vec3f>(b);
        const cv::Vec3f *b2 = lab.ptr<cv::Vec3f>(b + 1);
        float *out = steps.ptr<float>(b);
        for (int x = 0; x < lab.cols; ++x) {
            const cv::Vec3f d = (b1[x] + b2[x] - a1[x] - a2[x]) * 0.5f;
            out[x] = std::min(std::sqrt(d.dot(d)) / 8.0f, 1.5f);
        }
    }
    return steps;
}

// Connected components with their boxes and sizes.
struct Components {
    cv::Mat1i labels;
    cv::Mat stats;
    int count = 0;

    explicit Components(const cv::Mat1b &mask)
    {
        cv::Mat centroids;
        count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    }
    [[nodiscard]] cv::Rect box(int i) const
    {
        return {stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), stats.at<int>(i, cv::CC_STAT_WIDTH),
                stats.at<int>(i, cv::CC_STAT_HEIGHT)};
    }
    [[nodiscard]] int area(int i) const { return stats.at<int>(i, cv::CC_STAT_AREA); }
};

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
        // Distinct from its frame and not darker than it; a blue gap may be a little
        // darker than leaves lit from behind.
        const cv::Vec3d difference = insideLab * (1.0 / insideCount) - ringLab * (1.0 / ringCount);
        const bool distinct = cv::norm(difference) >= leastContrast && meanL > ringL / ringCount - 8.0;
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
        if (density < 2.5 * f.smoothLimit || holes.area(i) < sky.total() / 2000)
            sky(box).setTo(255, hole);
    }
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

// Drops what cannot be sky: regions of implausible colour, and regions that run
// along the bottom of the picture (a wall, a snowfield, water filling the frame).
void keepPlausibleSky(cv::Mat1b &sky, const Features &f)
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
    std::vector<float> steps, lightSteps;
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
    }
    // Medians over the columns; a sky that reaches the bottom everywhere has no
    // skyline to judge.
    float step = 100.0f, lightStep = 100.0f;
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        step = steps[steps.size() / 2];
        std::nth_element(lightSteps.begin(), lightSteps.begin() + lightSteps.size() / 2, lightSteps.end());
        lightStep = lightSteps[lightSteps.size() / 2];
    }
    const cv::Scalar skyMean = cv::mean(f.lab, sky);
    const cv::Scalar groundMean = cv::mean(f.lab, ~sky);
    const double skyL = skyMean[0], groundL = groundMean[0];
    const double chroma = std::hypot(skyMean[1], skyMean[2]);
    const bool blue = chroma >= 8.0 && skyMean[2] < -0.5 * chroma;
    SKY_TRACE_VALUE("fraction", double(skyPixels) / double(sky.total()));
    SKY_TRACE_VALUE("bottom", double(cv::countNonZero(sky.row(sky.rows - 1))) / sky.cols);
    SKY_TRACE_VALUE("topRow", double(cv::countNonZero(sky.row(0))) / sky.cols);
    SKY_TRACE_VALUE("skyL", skyL);
    SKY_TRACE_VALUE("groundL", groundL);
    SKY_TRACE_VALUE("skyChroma", chroma);
    SKY_TRACE_VALUE("blue", blue);
    SKY_TRACE_VALUE("step", step);
    SKY_TRACE_VALUE("lightStep", lightStep);
    bool plausible = true;
    if (skyL < 20.0) {
        // A night sky glows over the land right beneath it, or is a blue plainly
        // set apart from it.
        plausible = lightStep > 2.0f || (blue && step >= 4.0f);
    } else if (chroma < 10.0) {
        // White and grey skies (overcast, haze) are far lighter than the land, or
        // lighter than the land right beneath them and set apart from it by a clear
        // skyline; walls, ceilings and snow in soft light are neither. A dim grey
        // is a sky only over land that is plainly darker still.
        const bool silhouetted = lightStep >= (skyL < 50.0 ? 15.0f : 8.0f) && step >= 8.0f;
        plausible = (skyL < 50.0 ? false : skyL > groundL + 15.0) || silhouetted;
    } else if (lightStep < -8.0f || (skyL < groundL && skyMean[2] < 0.0)) {
        // A bluish sky darker than the land below it is a deep blue over snow or
        // sand; a pale blue over brighter white is shade on snow. (A warm evening
        // sky may well be darker than the snow it lights.)
        plausible = blue && chroma >= 20.0;
    }
    // A sky spanning the top of the frame and coming down to its bottom leaves no
    // land beneath it: a surface fills the frame.
    const double top = double(cv::countNonZero(sky.row(0))) / sky.cols;
    const double bottom = double(cv::countNonZero(sky.row(sky.rows - 1))) / sky.cols;
    if (top >= 0.8 && bottom >= 0.1)
        plausible = false;
    if (!plausible)
        sky.setTo(0);
}

// A straight edge right across the picture, level or nearly so: the horizon of a
// sea or a plain. The sky never goes on below such a line. Found as the line along
// which the colour steps most consistently; none if no line steps in at least
// four columns of five.
struct Horizon {
    bool found = false;
    float row = 0;   // at the middle column
    float slope = 0; // rows per column
    [[nodiscard]] int rowAt(int x, int width) const { return int(std::lround(row + slope * float(x - width / 2))); }
};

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

} // namespace

cv::Mat detectSky(const cv::Mat &rgb)
{
    const Features f = measure(rgb);
    SKY_TRACE("texture", f.texture);
    SKY_TRACE_VALUE("smoothLimit", f.smoothLimit);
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
    // Gaps in a canopy that hides the top of the picture.
    // Seen from below, sky through leaves is far lighter than the leaves around it.
    const cv::Mat1b openings = framedOpenings(f, smooth & ~topRegions, topRegions, -1.0f, 12.0f);
    SKY_TRACE("openings", openings);
    cv::Mat1b skySample = topRegions.clone();
    skySample.rowRange(size.height / 2, size.height).setTo(0);
    skySample |= openings;
    cv::Mat1b groundSample = bottom | textured;

    // Alternate between learning the colours and placing the skyline.
    ColourModel colours;
    const cv::Mat1f steps = colourSteps(f);
    const cv::Mat1b underHorizon = belowHorizon(size, straightHorizon(steps));
    SKY_TRACE("underHorizon", underHorizon);
    cv::Mat1b open;
    for (int round = 0; round < 3; ++round) {
        colours.learn(f.lab, skySample, groundSample);
        cv::Mat1f evidence = skyEvidence(f, colours);
        evidence.setTo(-3.0f, underHorizon);
        if (round == 0)
            SKY_TRACE("evidence0", evidence);
        open = belowSkyline(size, skyline(evidence, steps, SkylineWeights{}));
        skySample = (open & smooth) | openings;
        // Below the skyline only what is clearly ground teaches the ground's colours:
        // a smooth band just under a wrong boundary may still be sky.
        groundSample = ~open & (~smooth | bottom);
    }
    SKY_TRACE("open", open);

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
            // windows); lighter texture only when its colour is not the sky's, for
            // the heaped edges of clouds above the skyline are textured too.
            // White and light grey may be cloud: it is left for the flooding to settle.
            const float density = f.density(y, x) / f.smoothLimit;
            const bool cloudLike = lab[x][0] > 55.0f && std::hypot(lab[x][1], lab[x][2]) < 15.0f;
            const bool groundTexture = density > 6.0f || (t[x] && p < 0.4f && !cloudLike);
            groundOut[x] = groundTexture || (!o[x] && p < 0.3f && !cloudLike) || bottomEdge || underHorizon(y, x) ? 255 : 0;
        }
    }
    SKY_TRACE("skySeeds", skySeeds);
    SKY_TRACE("groundSeeds", groundSeeds);
    cv::Mat1b sky = flood(f.gradient, skySeeds, groundSeeds);
    SKY_TRACE("flood", sky);
    sky |= skyPockets(f, colours, sky);
    fillEnclosed(sky, f);
    keepPlausibleSky(sky, f);
    return sky;
}
