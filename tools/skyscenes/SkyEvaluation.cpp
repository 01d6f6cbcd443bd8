/*
 * Measures how well a sky mask matches the truth, for generated scenes and for photographs with
 * hand masks. evaluateSkySegmentation builds each scene, segments it, brings the mask to the
 * photo's size with maskAtSize and gathers overlap for scenes with sky and false sky for the
 * others. The pixel work is done by OpenCV on QImage memory wrapped by grey, so those images must
 * have one byte per pixel and outlive their wrappers.
 */
#include "SkyEvaluation.h"

#include "imaging/DraftCompositor.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// Wraps the pixels without copying, so writing to the result writes into the image. constBits does
// not detach, so an image that is written to must not share its data. The stride is passed because
// QImage pads rows to four bytes: a width of 750 takes 752.
cv::Mat grey(const QImage &image)
{
    return cv::Mat(image.height(), image.width(), CV_8U, const_cast<uchar *>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

} // namespace

QImage maskAtSize(const QImage &mask, QSize size)
{
    const QImage source = mask.convertToFormat(QImage::Format_Grayscale8);
    QImage scaled(size, QImage::Format_Grayscale8);
    cv::Mat target = grey(scaled);
    // The target already has the requested size and type, so resize fills the QImage's own memory
    // instead of allocating a new matrix.
    cv::resize(grey(source), target, target.size(), 0, 0, cv::INTER_LINEAR);
    // Interpolated edge values become a hard decision again: 127 turns into 0, 128 into 255.
    cv::threshold(target, target, 127, 255, cv::THRESH_BINARY);
    return scaled;
}

double skyIoU(const QImage &mask, const QImage &truth)
{
    const QImage scaled = maskAtSize(mask, truth.size());
    const cv::Mat found = grey(scaled) > 127;
    // The truth is read as it is, without conversion, so it must already be Format_Grayscale8.
    const cv::Mat real = grey(truth) > 127;
    const double both = cv::countNonZero(found & real);
    const double either = cv::countNonZero(found | real);
    // Two masks without any sky agree fully. Otherwise, 280 shared pixels out of 420 marked in
    // either give 0.67.
    return either == 0 ? 1.0 : both / either;
}

QImage refinedSkyAtSize(const QImage &photo, const QImage &mask, QSize size)
{
    const QImage scaled = photo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // An empty result leaves the image black, meaning no sky; a weight of exactly 0.5 is not sky
    // either.
    const cv::Mat weights = DraftCompositor().preparedMask(mask, LinearImage::fromImage(scaled), true, 0);
    QImage found(size, QImage::Format_Grayscale8);
    found.fill(0);
    if (!weights.empty()) {
        cv::Mat bytes = grey(found);
        bytes.setTo(255, weights > 0.5f);
    }
    return found;
}

PhotoScore scoreAgainstHandMask(const QString &name, const QImage &found, const QImage &truth)
{
    const QImage truthGrey = truth.convertToFormat(QImage::Format_Grayscale8);
    const QImage foundGrey = found.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat real = grey(truthGrey);
    // Truth values from 64 to 191 are undecided. Masking the found sky with this keeps them out of
    // both scores; trueSky lies within the decided range by itself.
    const cv::Mat decided = (real < 64) | (real > 191);
    const cv::Mat sky = (grey(foundGrey) > 127) & decided;
    const cv::Mat trueSky = real > 191;
    PhotoScore score{name, cv::countNonZero(trueSky) > 0, 0, 0};
    const double both = cv::countNonZero(sky & trueSky);
    const double either = cv::countNonZero(sky | trueSky);
    // For a photo without true sky this can only be 1 (nothing found) or 0.
    score.iou = either == 0 ? 1.0 : both / either;
    // With 800 decided pixels and 40 wrongly taken for sky this is 0.05. The max avoids dividing
    // by zero when nothing is decided.
    score.falseSky = double(cv::countNonZero(sky & ~trueSky)) / std::max(1, cv::countNonZero(decided));
    return score;
}

QImage maskOverlay(const QImage &photo, const QImage &mask)
{
    QImage overlay = photo.convertToFormat(QImage::Format_RGBX8888);
    const QImage scaled = maskAtSize(mask, overlay.size());
    cv::Mat edges;
    // Dilation minus erosion is nonzero where a 3 x 3 neighbourhood holds both sky and ground,
    // which draws a line on both sides of the border.
    cv::morphologyEx(grey(scaled), edges, cv::MORPH_GRADIENT, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    for (int y = 0; y < overlay.height(); ++y) {
        // scanLine detaches the overlay, so the caller's photo stays unchanged even if the
        // conversion returned a shared copy.
        uchar *row = overlay.scanLine(y);
        const uchar *sky = scaled.constScanLine(y);
        const uchar *edge = edges.ptr<uchar>(y);
        for (int x = 0; x < overlay.width(); ++x) {
            uchar *p = row + 4 * x;
            if (edge[x] != 0) {
                p[0] = 255; p[1] = 40; p[2] = 200;
            } else if (sky[x] != 0) { // sky tinted magenta, half strength
                p[0] = uchar((p[0] + 255) / 2);
                p[1] = uchar(p[1] / 2);
                p[2] = uchar((p[2] + 200) / 2);
            }
        }
    }
    return overlay;
}

SkyEvaluation evaluateSkySegmentation(SkySegmenter &segmenter, const std::vector<SceneRecipe> &recipes,
                                      const SceneObserver &observe)
{
    SkyEvaluation evaluation;
    std::map<QString, std::pair<double, int>> byGround;
    std::map<QString, std::pair<double, int>> bySky;
    double iouSum = 0, falseSum = 0;
    int skyScenes = 0, skylessScenes = 0;
    for (const SceneRecipe &recipe : recipes) {
        const SkyScene scene = makeSkyScene(recipe);
        const SkyMask mask = segmenter.segment(scene.photo);

        SceneScore score;
        score.name = scene.name;
        score.ground = recipe.ground;
        score.sky = recipe.sky;
        // Decided by the kind of ground, not by the truth pixels. Scenes without sky keep an iou
        // of 0 and stay out of the IoU means.
        score.hasSky = showsSky(recipe.ground);
        const QImage scaled = maskAtSize(mask.image, scene.photo.size());
        score.skyFraction = double(cv::countNonZero(grey(scaled))) / double(scaled.width() * scaled.height());
        if (score.hasSky) {
            score.iou = skyIoU(mask.image, scene.truth);
            iouSum += score.iou;
            ++skyScenes;
            // A new key starts at a sum of 0 and a count of 0, and the count rises at once, so the
            // divisions at the end never meet a zero.
            auto &g = byGround[name(recipe.ground)];
            g.first += score.iou;
            ++g.second;
            auto &s = bySky[name(recipe.sky)];
            s.first += score.iou;
            ++s.second;
        } else {
            falseSum += score.skyFraction;
            evaluation.worstFalseSky = std::max(evaluation.worstFalseSky, score.skyFraction);
            ++skylessScenes;
        }
        if (observe)
            observe(scene, mask, score);
        evaluation.scenes.push_back(score);
    }
    // 0 also stands for no scenes of that sort, not just for a poor result.
    evaluation.meanIoU = skyScenes > 0 ? iouSum / skyScenes : 0;
    evaluation.meanFalseSky = skylessScenes > 0 ? falseSum / skylessScenes : 0;
    for (const auto &[key, value] : byGround)
        evaluation.meanIoUByGround[key] = value.first / value.second;
    for (const auto &[key, value] : bySky)
        evaluation.meanIoUBySky[key] = value.first / value.second;
    return evaluation;
}
