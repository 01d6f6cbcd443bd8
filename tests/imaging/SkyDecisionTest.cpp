// Per-class scores to a class map through the sky decision: the margin, small and low
// sky regions, and "no sky here" when the confident sky is tiny.

#include "imaging/SkyDecision.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int kSide = 20;

// Scores [1, 2, 20, 20]: class 0 at 0 everywhere, the sky class 1 at `lead`.
cv::Mat scoresOf(const cv::Mat &lead)
{
    const int shape[] = {1, 2, kSide, kSide};
    cv::Mat scores(4, shape, CV_32F, cv::Scalar(0));
    lead.copyTo(cv::Mat(kSide, kSide, CV_32F, scores.ptr<float>(0, 1)));
    return scores;
}

// A lead of `value` over the rectangle, -5 elsewhere.
cv::Mat leadIn(cv::Rect area, float value, cv::Mat lead = cv::Mat(kSide, kSide, CV_32F, cv::Scalar(-5)))
{
    lead(area).setTo(value);
    return lead;
}

int skyPixels(LabelMap labels, int skyClass = 1)
{
    const qint32 *label = labels.int32Values();
    int count = 0;
    for (int p = 0; p < kSide * kSide; ++p)
        count += label[p] == skyClass ? 1 : 0;
    return count;
}

} // namespace

TEST(SkyDecisionTest, WithoutRulesItIsThePlainHighestScore)
{
    const cv::Mat lead = leadIn({0, 0, kSide, 8}, 0.5f);
    EXPECT_EQ(skyPixels(decideSky(scoresOf(lead), 1, {})), kSide * 8);
}

TEST(SkyDecisionTest, SkyMustLeadByTheMargin)
{
    // Two bands of sky: one leading by 0.5, one by 2.
    cv::Mat lead = leadIn({0, 0, kSide, 4}, 2.0f);
    lead = leadIn({0, 4, kSide, 4}, 0.5f, lead);
    const struct {
        float margin;
        int sky;
    } cases[] = {{0.0f, 8 * kSide}, {1.0f, 4 * kSide}, {2.0f, 0}, {-6.0f, kSide * kSide}};
    for (const auto &[margin, sky] : cases) {
        SCOPED_TRACE(margin);
        SkyDecision decision;
        decision.margin = margin;
        EXPECT_EQ(skyPixels(decideSky(scoresOf(lead), 1, decision)), sky);
    }
}

TEST(SkyDecisionTest, DropsSmallRegionsAndRegionsThatStartLow)
{
    // A sky band on top (60 px), a 2 x 2 speck (4 px) near the top, a 10 x 4 patch
    // (40 px) starting at row 14, like water or a pale wall low in the frame.
    cv::Mat lead = leadIn({0, 0, kSide, 3}, 4.0f);
    lead = leadIn({8, 5, 2, 2}, 4.0f, lead);
    lead = leadIn({5, 14, 10, 4}, 4.0f, lead);
    const struct {
        const char *name;
        double minRegion;
        double reachTop;
        int sky;
    } cases[] = {
        {"all kept", 0, 1, 60 + 4 + 40},
        {"speck dropped", 0.02, 1, 60 + 40},
        {"low patch dropped", 0, 0.5, 60 + 4},
        {"both dropped", 0.02, 0.5, 60},
        {"a region starting exactly at the limit is kept", 0, 14.0 / kSide, 60 + 4 + 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SkyDecision decision;
        decision.minRegion = c.minRegion;
        decision.reachTop = c.reachTop;
        EXPECT_EQ(skyPixels(decideSky(scoresOf(lead), 1, decision)), c.sky);
    }
}

TEST(SkyDecisionTest, FindsNoSkyWhenTheConfidentSkyIsTiny)
{
    // 40 pixels (10 %) of sky, of which the top 20 lead by 3.
    cv::Mat lead = leadIn({0, 0, kSide, 2}, 1.0f);
    lead = leadIn({0, 0, kSide, 1}, 3.0f, lead);
    const struct {
        float confidentMargin;
        double minConfident;
        int sky;
    } cases[] = {
        {2.0f, 0.05, 40},  // 20 confident pixels, 5 % of the frame: enough
        {2.0f, 0.06, 0},   // not enough
        {0.5f, 0.10, 40},  // all 40 are confident
        {3.0f, 0.01, 0},   // a lead of exactly 3 is not more than 3
    };
    for (const auto &[confidentMargin, minConfident, sky] : cases) {
        SCOPED_TRACE(testing::Message() << confidentMargin << " " << minConfident);
        SkyDecision decision;
        decision.confidentMargin = confidentMargin;
        decision.minConfident = minConfident;
        EXPECT_EQ(skyPixels(decideSky(scoresOf(lead), 1, decision)), sky);
    }
}

TEST(SkyDecisionTest, ConfidentShareFollowsTheFramesBestLead)
{
    // The same 40 pixels (10 %) of sky leading by 2 in both frames; only how sure the
    // network is of the ground differs, and with it what counts as confident sky.
    const struct {
        float ground;
        float share;
        int sky;
    } cases[] = {
        {-10.0f, 0.3f, 0},   // best lead 10: confident means above 3, none is
        {-4.0f, 0.3f, 40},   // best lead 4: above 1.2, all 40 are
        {-10.0f, 0.1f, 40},  // above 1
        {-4.0f, 0.5f, 0},    // a lead of exactly 2 is not more than 2
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ground << " " << c.share);
        const cv::Mat lead = leadIn({0, 0, kSide, 2}, 2.0f, cv::Mat(kSide, kSide, CV_32F, cv::Scalar(c.ground)));
        SkyDecision decision;
        decision.confidentShare = c.share;
        decision.minConfident = 0.05;
        EXPECT_EQ(skyPixels(decideSky(scoresOf(lead), 1, decision)), c.sky);
    }
}

TEST(SkyDecisionTest, OtherPixelsTakeTheBestOtherClass)
{
    // Three classes, sky is class 2; class 1 beats class 0 on the left half.
    const int shape[] = {1, 3, kSide, kSide};
    cv::Mat scores(4, shape, CV_32F, cv::Scalar(0));
    cv::Mat(kSide, kSide, CV_32F, scores.ptr<float>(0, 1))(cv::Rect(0, 0, kSide / 2, kSide)).setTo(1.0f);
    cv::Mat sky(kSide, kSide, CV_32F, scores.ptr<float>(0, 2));
    sky.setTo(5.0f);
    sky(cv::Rect(0, 0, kSide, 2)).setTo(9.0f);
    SkyDecision decision;
    decision.margin = 6.0f;
    LabelMap labels = decideSky(scores, 2, decision);
    ASSERT_EQ(labels.shape, (std::vector<qint64>{kSide, kSide}));
    const qint32 *label = labels.int32Values();
    EXPECT_EQ(label[0], 2);
    EXPECT_EQ(label[5 * kSide + 1], 1);
    EXPECT_EQ(label[5 * kSide + kSide - 1], 0);
}

TEST(SkyDecisionTest, NotANumberIsNotSky)
{
    cv::Mat lead(kSide, kSide, CV_32F, cv::Scalar(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(skyPixels(decideSky(scoresOf(lead), 1, {})), 0);
}

TEST(SkyDecisionTest, UnusableScoresAreABadOutput)
{
    const int flat[] = {2, kSide};
    const int oneClass[] = {1, kSide, kSide};
    const int twoClasses[] = {2, kSide, kSide};
    const struct {
        const char *name;
        cv::Mat scores;
        int skyClass;
    } cases[] = {
        {"two dimensions", cv::Mat(2, flat, CV_32F, cv::Scalar(0)), 1},
        {"one class", cv::Mat(3, oneClass, CV_32F, cv::Scalar(0)), 0},
        {"sky class beyond the classes", cv::Mat(3, twoClasses, CV_32F, cv::Scalar(0)), 187},
        {"integer scores", cv::Mat(3, twoClasses, CV_32S, cv::Scalar(0)), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)decideSky(c.scores, c.skyClass, {});
            ADD_FAILURE() << "decided";
        } catch (const SegmentationException &error) {
            EXPECT_EQ(error.error(), SegmentationError::badOutput);
        }
    }
}

namespace {

// A photo at the scores' size: sky blue on rows [0, 8), ground brown below, with a
// blue band on rows [8, 10) the network is unsure of and a brown band on rows [10, 12).
cv::Mat bandedPhoto(int scale = 1)
{
    cv::Mat rgb(kSide * scale, kSide * scale, CV_8UC3, cv::Scalar(120, 80, 40));
    rgb(cv::Rect(0, 0, kSide * scale, 10 * scale)).setTo(cv::Scalar(70, 130, 220));
    return rgb;
}

cv::Mat bandedLead()
{
    cv::Mat lead(kSide, kSide, CV_32F, cv::Scalar(-5));
    lead(cv::Rect(0, 0, kSide, 8)).setTo(5.0f);
    lead(cv::Rect(0, 8, kSide, 4)).setTo(-0.5f);
    return lead;
}

} // namespace

TEST(SkyDecisionTest, ColourRefinementTakesUnsurePixelsOfTheSkysColour)
{
    SkyDecision decision;
    decision.margin = 0.5f;
    decision.colourRefinement = ColourRefinement{};
    const cv::Mat scores = scoresOf(bandedLead());
    const struct {
        const char *name;
        cv::Mat pixels;
        int sky;
    } cases[] = {
        {"blue band joins the sky, brown band does not", bandedPhoto(), 10 * kSide},
        {"pixels at another size are taken at the scores' size", bandedPhoto(4), 10 * kSide},
        {"with an alpha channel", [] {
             cv::Mat rgba;
             cv::cvtColor(bandedPhoto(), rgba, cv::COLOR_RGB2RGBA);
             return rgba;
         }(), 10 * kSide},
        {"without pixels nothing changes", cv::Mat(), 8 * kSide},
        {"pixels of another depth are not read", cv::Mat(kSide, kSide, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5)), 8 * kSide},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(skyPixels(decideSky(scores, 1, decision, c.pixels)), c.sky);
    }
    // Without the refinement the photo is not read.
    decision.colourRefinement.reset();
    EXPECT_EQ(skyPixels(decideSky(scores, 1, decision, bandedPhoto())), 8 * kSide);
}

TEST(SkyDecisionTest, ColourRefinementNeedsEnoughSureSkyAndGround)
{
    // Only one row (20 pixels) of sure sky: too few to learn its colour from.
    cv::Mat lead(kSide, kSide, CV_32F, cv::Scalar(-5));
    lead(cv::Rect(0, 0, kSide, 1)).setTo(5.0f);
    lead(cv::Rect(0, 1, kSide, 9)).setTo(-0.5f);
    SkyDecision decision;
    decision.margin = 0.5f;
    decision.colourRefinement = ColourRefinement{};
    EXPECT_EQ(skyPixels(decideSky(scoresOf(lead), 1, decision, bandedPhoto())), kSide);

    // A weight of 0 changes nothing, nor does a sure threshold no pixel reaches.
    decision.colourRefinement->weight = 0;
    EXPECT_EQ(skyPixels(decideSky(scoresOf(bandedLead()), 1, decision, bandedPhoto())), 8 * kSide);
    decision.colourRefinement->weight = 1;
    decision.colourRefinement->sure = 6;
    EXPECT_EQ(skyPixels(decideSky(scoresOf(bandedLead()), 1, decision, bandedPhoto())), 8 * kSide);
}
