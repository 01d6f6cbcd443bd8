#pragma once

// The parts of the built-in sky detector (SkyDetector.h), shared by its files.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace skydetector {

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

[[nodiscard]] Features measure(const cv::Mat &rgb);

// ---------------------------------------------------------------------------
// How plausible a colour is for a sky, before anything is learned from the photo:
// blue is the sky's own colour; greys and whites are overcast or haze; the warm
// and violet tones of dusk are a sky's only when light enough. Foliage greens and
// earthy browns are not sky.

[[nodiscard]] float skyColourPrior(const cv::Vec3f &lab);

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
    }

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
};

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

[[nodiscard]] std::vector<int> skyline(const cv::Mat1f &evidence, const cv::Mat1f &steps, const SkylineWeights &weights);
[[nodiscard]] cv::Mat1b belowSkyline(cv::Size size, const std::vector<int> &boundary);

// Evidence for sky at every pixel, for the skyline.
[[nodiscard]] cv::Mat1f skyEvidence(const Features &f, const ColourModel &colours);

// How clearly the colour steps between each row and the one above it (SkyFeatures.cpp).
[[nodiscard]] cv::Mat1f colourSteps(const Features &f);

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

[[nodiscard]] Horizon straightHorizon(const cv::Mat1f &steps);
[[nodiscard]] cv::Mat1b belowHorizon(cv::Size size, const Horizon &horizon);
[[nodiscard]] Horizon faintHorizon(const Features &f);

// Sky and ground grown from their seeds until they meet (SkyBoundary.cpp).
[[nodiscard]] cv::Mat1b flood(const cv::Mat1f &gradient, const cv::Mat1b &skySeeds, const cv::Mat1b &groundSeeds);

// Sky seen through gaps in an occluder, what the sky encloses, and whether a sky
// found can be one (SkyRegions.cpp).
[[nodiscard]] cv::Mat1b framedOpenings(const Features &f, const cv::Mat1b &candidates, const cv::Mat1b &sky,
                                       float leastLightness, float leastContrast);
[[nodiscard]] cv::Mat1b skyPockets(const Features &f, const ColourModel &colours, const cv::Mat1b &sky);
[[nodiscard]] cv::Mat1b leafGaps(const Features &f, const cv::Mat1b &sky);
void fillEnclosed(cv::Mat1b &sky, const Features &f);
void dropBusyBlocks(cv::Mat1b &sky, const Features &f);
void keepPlausibleSky(cv::Mat1b &sky, const Features &f, bool overSea);

} // namespace skydetector
