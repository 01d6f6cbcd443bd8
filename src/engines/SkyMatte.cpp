#include "SkyMatte.h"

#include "imaging/MaskUpsampling.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Velmora::Engines {

namespace {

// The edge-aware upsampling's spread (photo pixels) and luma tolerance, as the draft uses.
constexpr double kUpsampleSpatialSigma = 3.0;
constexpr double kUpsampleLumaSigma = 0.15;

// Relative spread of the sky's light around a pixel below which the sky counts as smooth.
constexpr float kSmoothSky = 0.04f;

// The colour fields are estimated on a copy this size (longer side); they are smooth.
constexpr int kFieldSide = 640;

double stripesFor(int rows)
{
    return std::max(1.0, rows / 64.0);
}

int oddAtLeast(double value, int minimum)
{
    int size = std::max(minimum, int(std::lround(value)));
    return size | 1;
}

// The local mean colour of the pixels where `weight` is 1: a normalised convolution at
// two spreads, the wide one filling where the narrow one has seen too little; the
// overall mean where even the wide one has seen nothing.
cv::Mat localMeanColour(const cv::Mat &photo, const cv::Mat &weight, double sigma)
{
    cv::Mat weighted;
    cv::Mat weight3;
    cv::merge(std::vector<cv::Mat>{weight, weight, weight}, weight3);
    cv::multiply(photo, weight3, weighted);

    const auto spread = [&](double s, cv::Mat &colour, cv::Mat &total) {
        cv::GaussianBlur(weighted, colour, cv::Size(), s, s, cv::BORDER_REPLICATE);
        cv::GaussianBlur(weight, total, cv::Size(), s, s, cv::BORDER_REPLICATE);
    };
    cv::Mat nearColour, nearTotal, farColour, farTotal;
    spread(sigma, nearColour, nearTotal);
    spread(sigma * 5, farColour, farTotal);

    const double count = cv::sum(weight)[0];
    const cv::Scalar overall = count > 0 ? cv::sum(weighted) / count : cv::mean(photo);

    cv::Mat mean(photo.size(), CV_32FC3);
    for (int y = 0; y < photo.rows; ++y) {
        const cv::Vec3f *nc = nearColour.ptr<cv::Vec3f>(y);
        const float *nt = nearTotal.ptr<float>(y);
        const cv::Vec3f *fc = farColour.ptr<cv::Vec3f>(y);
        const float *ft = farTotal.ptr<float>(y);
        cv::Vec3f *out = mean.ptr<cv::Vec3f>(y);
        for (int x = 0; x < photo.cols; ++x) {
            cv::Vec3f wideMean{float(overall[0]), float(overall[1]), float(overall[2])};
            if (ft[x] > 1e-4f)
                wideMean = fc[x] / ft[x];
            if (nt[x] > 1e-4f) {
                const float trust = std::min(1.0f, nt[x] / 0.05f);
                out[x] = trust * (nc[x] / nt[x]) + (1.0f - trust) * wideMean;
            } else {
                out[x] = wideMean;
            }
        }
    }
    return mean;
}

} // namespace

SkyMatte refineSkyMatte(const cv::Mat &photo, const cv::Mat &coarseMask, const MatteSettings &settings)
{
    CV_Assert(photo.type() == CV_32FC3 && coarseMask.type() == CV_8U && !coarseMask.empty());
    const cv::Size size = photo.size();
    const int longer = std::max(size.width, size.height);

    // The coarse mask snapped to the photo's edges: the prior the colours refine.
    cv::Mat prior8 = edgePreservingUpsample(coarseMask, photo, kUpsampleSpatialSigma, kUpsampleLumaSigma);
    cv::Mat hard = prior8 >= 128;

    // Local colours of the sky and of the land, from pixels well inside each.
    const double fieldScale = std::min(1.0, double(kFieldSide) / longer);
    const cv::Size fieldSize(std::max(1, int(std::lround(size.width * fieldScale))),
                             std::max(1, int(std::lround(size.height * fieldScale))));
    cv::Mat smallPhoto, smallHard;
    cv::resize(photo, smallPhoto, fieldSize, 0, 0, cv::INTER_AREA);
    cv::resize(hard, smallHard, fieldSize, 0, 0, cv::INTER_AREA);
    const cv::Mat core = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
    cv::Mat skyCore, landCore;
    cv::erode(smallHard >= 250, skyCore, core);
    cv::erode(smallHard <= 5, landCore, core);
    cv::Mat skyWeight, landWeight;
    skyCore.convertTo(skyWeight, CV_32F, 1.0 / 255.0);
    landCore.convertTo(landWeight, CV_32F, 1.0 / 255.0);
    const double sigma = std::max(2.0, settings.colourFieldSpread * std::max(fieldSize.width, fieldSize.height));
    cv::Mat skyField, landField;
    cv::resize(localMeanColour(smallPhoto, skyWeight, sigma), skyField, size, 0, 0, cv::INTER_LINEAR);
    cv::resize(localMeanColour(smallPhoto, landWeight, sigma), landField, size, 0, 0, cv::INTER_LINEAR);

    // Mixed pixels can lie within a couple of model cells of the coarse edge.
    const double cell = double(size.width) / coarseMask.cols;
    const int reach = oddAtLeast(2.0 * settings.bandCells * cell + 1.0, 3);
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(reach, reach));
    cv::Mat grown, shrunk, band;
    cv::dilate(hard, grown, square);
    cv::erode(hard, shrunk, square);
    cv::subtract(grown, shrunk, band);

    // Thin dark lines across open sky (cables, twigs) that the coarse mask is too coarse
    // to see: the photo's luma against its closing over a few pixels.
    cv::Mat lumaPlane(size, CV_32F);
    cv::transform(photo, lumaPlane, cv::Matx13f(0.2126f, 0.7152f, 0.0722f));
    cv::Mat closed;
    const int lineWidth = oddAtLeast(longer / 400.0, 5);
    cv::morphologyEx(lumaPlane, closed, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(lineWidth, lineWidth)));
    // Only over an otherwise smooth sky: in textured areas the model took for sky (rock,
    // distant hills) dark specks are texture, not lines in front of the sky.
    cv::Mat closedMean, closedSquare;
    const cv::Size around(4 * lineWidth + 1, 4 * lineWidth + 1);
    cv::boxFilter(closed, closedMean, CV_32F, around, cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    cv::sqrBoxFilter(closed, closedSquare, CV_32F, around, cv::Point(-1, -1), true, cv::BORDER_REPLICATE);

    SkyMatte matte;
    matte.alpha.create(size, CV_32F);
    matte.foreground.create(size, CV_32FC3);
    const float minimumContrast2 = float(settings.minimumContrast * settings.minimumContrast);
    const float thinContrast = float(settings.thinContrast);

    cv::parallel_for_(
        cv::Range(0, size.height),
        [&](const cv::Range &rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const cv::Vec3f *pixel = photo.ptr<cv::Vec3f>(y);
                const cv::Vec3f *skyColour = skyField.ptr<cv::Vec3f>(y);
                const cv::Vec3f *landColour = landField.ptr<cv::Vec3f>(y);
                const uchar *prior = prior8.ptr<uchar>(y);
                const uchar *mixed = band.ptr<uchar>(y);
                const uchar *isSky = hard.ptr<uchar>(y);
                const float *lumaRow = lumaPlane.ptr<float>(y);
                const float *closedRow = closed.ptr<float>(y);
                const float *closedMeanRow = closedMean.ptr<float>(y);
                const float *closedSquareRow = closedSquare.ptr<float>(y);
                float *alphaRow = matte.alpha.ptr<float>(y);
                cv::Vec3f *foreground = matte.foreground.ptr<cv::Vec3f>(y);
                for (int x = 0; x < size.width; ++x) {
                    const cv::Vec3f I = pixel[x];
                    float alpha = prior[x] * (1.0f / 255.0f);
                    const cv::Vec3f B = skyColour[x];
                    const cv::Vec3f F = landColour[x];
                    bool thinCandidate = isSky[x] && closedRow[x] > 1e-3f
                                         && (closedRow[x] - lumaRow[x]) > thinContrast * 0.75f * closedRow[x];
                    if (thinCandidate) {
                        const float mean = closedMeanRow[x];
                        const float spread = std::sqrt(std::max(0.0f, closedSquareRow[x] - mean * mean));
                        thinCandidate = spread < kSmoothSky * mean;
                    }
                    if (mixed[x] || thinCandidate) {
                        // Where the pixel lies between the land's and the sky's colour: a
                        // mix of the two, unless it is far from that line (then it is some
                        // other colour, and the prior stands).
                        const cv::Vec3f d = B - F;
                        const float d2 = d.dot(d);
                        const cv::Vec3f fromLand = I - F;
                        float along = d2 > 1e-8f ? fromLand.dot(d) / d2 : alpha;
                        along = std::clamp(along, 0.0f, 1.0f);
                        const cv::Vec3f off = fromLand - along * d;
                        const float tolerance = 0.25f * std::sqrt(d2) + 0.004f;
                        const float onLine = std::exp(-off.dot(off) / (2.0f * tolerance * tolerance));
                        const float distinct = d2 / (d2 + minimumContrast2);
                        alpha += onLine * distinct * (along - alpha);
                        if (thinCandidate) {
                            // A dark line over the sky keeps about its share of the sky's light.
                            const float depth = (closedRow[x] - lumaRow[x]) / closedRow[x];
                            const float line = std::clamp((depth - 0.75f * thinContrast) / (0.5f * thinContrast), 0.0f, 1.0f);
                            const float share = std::clamp(lumaRow[x] / closedRow[x], 0.0f, 1.0f);
                            alpha += line * (std::min(alpha, share) - alpha);
                        }
                    }
                    if (alpha < 0.02f)
                        alpha = 0.0f;
                    else if (alpha > 0.98f)
                        alpha = 1.0f;
                    alphaRow[x] = alpha;

                    // The land's own colour in a mixed pixel: the pixel less the sky's part,
                    // leaning on the local land colour where little land is left to read.
                    if (alpha <= 0.0f) {
                        foreground[x] = I;
                    } else if (alpha >= 1.0f) {
                        foreground[x] = F;
                    } else {
                        const float land = 1.0f - alpha;
                        cv::Vec3f recovered = (I - alpha * B) / land;
                        for (int c = 0; c < 3; ++c)
                            recovered[c] = std::clamp(recovered[c], 0.0f, std::max(I[c], F[c]) * 1.5f + 0.02f);
                        const float trust = std::clamp(land / 0.35f, 0.0f, 1.0f);
                        foreground[x] = trust * recovered + (1.0f - trust) * F;
                    }
                }
            }
        },
        stripesFor(size.height));

    // How far each land pixel is from the sky, measured on the small copy.
    cv::Mat smallAlpha;
    cv::resize(matte.alpha, smallAlpha, fieldSize, 0, 0, cv::INTER_AREA);
    cv::Mat land = smallAlpha < 0.5f;
    cv::Mat smallDistance;
    cv::distanceTransform(land, smallDistance, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    cv::resize(smallDistance, matte.distance, size, 0, 0, cv::INTER_LINEAR);
    matte.distance *= 1.0 / fieldScale;

    // The lowest row with a noticeable amount of sky in it.
    const double needed = std::max(2.0, 0.005 * size.width);
    matte.skylineRow = 0;
    for (int y = size.height - 1; y >= 0; --y) {
        if (cv::sum(matte.alpha.row(y))[0] >= needed) {
            matte.skylineRow = y;
            break;
        }
    }

    cv::Mat clear = matte.alpha >= 0.999f;
    if (cv::countNonZero(clear) == 0)
        clear = matte.alpha >= 0.5f;
    const cv::Scalar mean = cv::mean(photo, clear);
    matte.oldSkyMean = cv::Vec3f(float(mean[0]), float(mean[1]), float(mean[2]));
    return matte;
}

} // namespace Velmora::Engines
