// The built-in sky model on generated scenes whose true sky is known, and the
// evaluation that scores a segmenter on them.

#include "SkyEvaluation.h"
#include "SkyScenes.h"

#include "imaging/BuiltinSkyModel.h"
#include "imaging/ModelDescription.h"
#include "imaging/SkySegmenter.h"

#include <QDir>

#include <set>

#include <gtest/gtest.h>

namespace {

// Counts pixels that are exactly 255; softer values are not sky here. The mask needs one byte per
// pixel, because a row is indexed by x, and at least one pixel, because its area is the divisor.
double skyShare(const QImage &mask)
{
    int sky = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            sky += mask.constScanLine(y)[x] == 255 ? 1 : 0;
    return double(sky) / double(mask.width() * mask.height());
}

// A model that calls every pixel one class.
class ConstantModel : public SegmentationModel
{
public:
    // The label is fixed at construction and the photo is ignored, so a segmenter built on this
    // model gives a result that is known in advance.
    explicit ConstantModel(qint32 label) : m_label(label) {}
    QSize inputSize() const override { return {32, 24}; }
    LabelMap run(const QImage &) override
    {
        // The plane is made as rows by columns, 24 by 32, whereas inputSize() gives width by
        // height. Both describe the 768 values that the fill writes, so the three places have to
        // change together.
        LabelMap labels = LabelMap::int32Plane(24, 32);
        qint32 *data = labels.int32Values();
        std::fill(data, data + 24 * 32, m_label);
        return labels;
    }

private:
    qint32 m_label;
};

} // namespace

TEST(BuiltinSkyModelTest, FindsTheSkyInVariedScenes)
{
    // Each row carries its own floor for the intersection over union. A floor of 0.8 asks that the
    // area both masks call sky be at least four fifths of the area that either calls sky.
    const struct {
        SceneRecipe recipe;
        double leastIoU;
    } cases[] = {
        {{SceneGround::ridges, SceneSky::clear, 1, {512, 384}}, 0.8},
        {{SceneGround::city, SceneSky::overcast, 1, {512, 384}}, 0.8},
        {{SceneGround::sea, SceneSky::sunset, 1, {512, 384}}, 0.8},
        {{SceneGround::trees, SceneSky::night, 1, {512, 384}}, 0.8},
        {{SceneGround::canopy, SceneSky::hazy, 3, {512, 384}}, 0.7},  // sky only through the leaves
        {{SceneGround::lake, SceneSky::overcast, 1, {512, 384}}, 0.8}, // its reflection is not sky
        {{SceneGround::ridges, SceneSky::night, 2, {768, 576}}, 0.8},   // no sharp step at the dark skyline
        {{SceneGround::snow, SceneSky::overcast, 2, {512, 768}}, 0.8},  // grey sky above brighter snow
        {{SceneGround::snow, SceneSky::sunset, 2, {768, 512}}, 0.8},    // evening sky darker than the snow
        {{SceneGround::city, SceneSky::cloudy, 1, {768, 576}}, 0.9},    // white facades full of windows
        {{SceneGround::canopy, SceneSky::clear, 2, {512, 768}}, 0.8},   // small gaps in the leaves
        {{SceneGround::canopy, SceneSky::cloudy, 202, {768, 512}}, 0.8}, // dark smooth leaves are no gaps
        {{SceneGround::ridges, SceneSky::clear, 201, {768, 512}}, 0.9}, // hazy blue ridges below the sky
        {{SceneGround::sea, SceneSky::dusk, 2, {640, 640}}, 0.9},       // a faint horizon under a dusk sky
        {{SceneGround::sea, SceneSky::dusk, 101, {512, 768}}, 0.9},     // a dim grey dusk over darker water
        {{SceneGround::sea, SceneSky::night, 1, {768, 512}}, 0.9},      // a glow just above the horizon
    };
    // One segmenter serves the whole list, so a result must not depend on the scenes before it.
    // The model's input is square while scenes such as 512 × 384 are not, so a change of aspect
    // ratio is covered too.
    SkySegmenter segmenter(std::make_shared<BuiltinSkyModel>(QSize(512, 512)));
    for (const auto &c : cases) {
        const SkyScene scene = makeSkyScene(c.recipe);
        SCOPED_TRACE(scene.name.toStdString());
        EXPECT_GE(skyIoU(segmenter.segment(scene.photo).image, scene.truth), c.leastIoU);
    }
}

TEST(BuiltinSkyModelTest, FindsNoSkyWhereThereIsNone)
{
    const SceneRecipe cases[] = {
        {SceneGround::forestFloor, SceneSky::clear, 1, {512, 384}},
        {SceneGround::closeUp, SceneSky::cloudy, 1, {512, 384}},
        {SceneGround::interior, SceneSky::overcast, 1, {512, 384}},
        {SceneGround::snowSlope, SceneSky::overcast, 1, {512, 384}},
        {SceneGround::wall, SceneSky::clear, 1, {512, 384}},
        {SceneGround::snowSlope, SceneSky::cloudy, 1, {768, 576}}, // a track across the snow looks like a skyline
        {SceneGround::wall, SceneSky::hazy, 1, {640, 640}},
        {SceneGround::interior, SceneSky::overcast, 201, {640, 640}}, // lit walls over a dark floor
    };
    SkySegmenter segmenter(std::make_shared<BuiltinSkyModel>(QSize(512, 512)));
    for (const SceneRecipe &recipe : cases) {
        const SkyScene scene = makeSkyScene(recipe);
        SCOPED_TRACE(scene.name.toStdString());
        const SkyMask mask = segmenter.segment(scene.photo);
        // Without true sky the overlap says nothing about how much was wrongly marked, so the
        // marked area itself is limited. In a 512 × 512 mask, 5 percent is 13107 of 262144 pixels.
        EXPECT_LE(skyShare(mask.image), 0.05);
    }
}

TEST(BuiltinSkyModelTest, FeaturelessFrameHasNoSky)
{
    SkySegmenter segmenter(std::make_shared<BuiltinSkyModel>(QSize(256, 256)));
    // A blue, a pale grey and a near black are colours a sky could have. With no edge or texture
    // in the frame, colour alone must not be taken for sky, so the limit is exactly zero.
    for (const QColor colour : {QColor(90, 140, 220), QColor(235, 235, 235), QColor(8, 10, 20)}) {
        SCOPED_TRACE(colour.name().toStdString());
        QImage plain(400, 300, QImage::Format_RGBX8888);
        plain.fill(colour);
        const SkyMask mask = segmenter.segment(plain);
        EXPECT_EQ(skyShare(mask.image), 0.0);
        // Coverage is a separate number beside the mask image, so both have to report no sky.
        EXPECT_EQ(mask.coverage, 0.0);
    }
}

TEST(BuiltinSkyModelTest, IsDeterministic)
{
    const SkyScene scene = makeSkyScene({SceneGround::trees, SceneSky::cloudy, 2, {480, 360}});
    // Two segmenters with a model each rule out that the second answer is merely remembered from
    // the first.
    SkySegmenter first(std::make_shared<BuiltinSkyModel>(QSize(512, 512)));
    SkySegmenter second(std::make_shared<BuiltinSkyModel>(QSize(512, 512)));
    const SkyMask a = first.segment(scene.photo);
    const SkyMask b = second.segment(scene.photo);
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(a.coverage, b.coverage);
}

TEST(SkyScenesTest, AreReproducibleAndKnowTheirSky)
{
    for (const SceneRecipe &recipe : {SceneRecipe{SceneGround::city, SceneSky::dusk, 5, {300, 200}},
                                      SceneRecipe{SceneGround::interior, SceneSky::clear, 5, {200, 300}}}) {
        // The recipe alone must fix each pixel. ScoresSegmentersAgainstTheTruth relies on this
        // when it builds its scenes a second time to learn their true shares.
        const SkyScene first = makeSkyScene(recipe);
        const SkyScene again = makeSkyScene(recipe);
        SCOPED_TRACE(first.name.toStdString());
        EXPECT_EQ(first.photo.size(), recipe.size);
        EXPECT_EQ(first.photo.format(), QImage::Format_RGBX8888);
        EXPECT_EQ(first.truth.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(first.photo, again.photo);
        EXPECT_EQ(first.truth, again.truth);
        const double share = skyShare(first.truth);
        // A ground that shows sky must hold a real mix, between 5 and 95 percent. One that shows
        // none must not have a single pixel at 255.
        if (showsSky(recipe.ground)) {
            EXPECT_GT(share, 0.05);
            EXPECT_LT(share, 0.95);
        } else {
            EXPECT_EQ(share, 0.0);
        }
    }
}

TEST(SkyScenesTest, BenchmarkCoversEveryGroundUnderEverySky)
{
    const std::vector<SceneRecipe> recipes = benchmarkRecipes(2);
    // A set keeps one entry per pair, so several recipes with the same ground and sky count once.
    std::set<std::pair<int, int>> pairs;
    for (const SceneRecipe &recipe : recipes)
        pairs.insert({int(recipe.ground), int(recipe.sky)});
    // The number of kinds is taken as the last enumerator's value plus one. This holds only while
    // pond and hazy stay last and the values run from 0 without gaps.
    EXPECT_EQ(pairs.size(), size_t(int(SceneGround::pond) + 1) * (int(SceneSky::hazy) + 1));
}

TEST(SkyEvaluationTest, ScoresSegmentersAgainstTheTruth)
{
    const std::vector<SceneRecipe> recipes = {
        {SceneGround::ridges, SceneSky::clear, 1, {240, 160}},
        {SceneGround::field, SceneSky::overcast, 1, {160, 240}},
        {SceneGround::wall, SceneSky::clear, 1, {200, 200}},
    };
    std::vector<double> truthShares;
    // The shares are measured on scenes built here, so the expected scores do not come from the
    // evaluation under test.
    for (const SceneRecipe &recipe : recipes)
        truthShares.push_back(skyShare(makeSkyScene(recipe).truth));

    // Everything sky: the IoU of a sky scene is its true sky's share; the scene
    // without sky is all false sky.
    SkySegmenter allSky(std::make_shared<ConstantModel>(187));
    const SkyEvaluation all = evaluateSkySegmentation(allSky, recipes);
    // Asserted before indexing, since a shorter list would make the lines below read past its end.
    ASSERT_EQ(all.scenes.size(), 3u);
    EXPECT_NEAR(all.scenes[0].iou, truthShares[0], 1e-9);
    EXPECT_NEAR(all.scenes[1].iou, truthShares[1], 1e-9);
    // A scene without sky stays out of this mean: two values are divided by two although three
    // scenes were scored. The wall alone feeds the false-sky figures, so their mean and worst
    // value coincide.
    EXPECT_NEAR(all.meanIoU, (truthShares[0] + truthShares[1]) / 2, 1e-9);
    EXPECT_FALSE(all.scenes[2].hasSky);
    EXPECT_DOUBLE_EQ(all.meanFalseSky, 1.0);
    EXPECT_DOUBLE_EQ(all.worstFalseSky, 1.0);

    // Nothing sky: no overlap anywhere, and no false sky.
    SkySegmenter noSky(std::make_shared<ConstantModel>(3));
    const SkyEvaluation none = evaluateSkySegmentation(noSky, recipes);
    EXPECT_DOUBLE_EQ(none.meanIoU, 0.0);
    EXPECT_DOUBLE_EQ(none.meanFalseSky, 0.0);
    EXPECT_EQ(none.scenes[0].name, QStringLiteral("ridges-clear-1"));
}

TEST(SkyEvaluationTest, RunsTheBuiltinModelOnAFewScenes)
{
    // One scene with sky and one without, so each of the two means rests on a single scene.
    const std::vector<SceneRecipe> recipes = {
        {SceneGround::field, SceneSky::clear, 2, {400, 300}},
        {SceneGround::closeUp, SceneSky::clear, 2, {400, 300}},
    };
    SkySegmenter segmenter(std::make_shared<BuiltinSkyModel>(QSize(512, 512)));
    int observed = 0;
    // The callback receives the mask of a scene while the evaluation runs. The counter is needed
    // because a callback that is not called would let its own check pass unnoticed.
    const SkyEvaluation evaluation =
        evaluateSkySegmentation(segmenter, recipes, [&](const SkyScene &, const SkyMask &mask, const SceneScore &) {
            EXPECT_EQ(mask.image.size(), QSize(512, 512));
            ++observed;
        });
    EXPECT_EQ(observed, 2);
    EXPECT_GT(evaluation.meanIoU, 0.7);
    EXPECT_LT(evaluation.meanFalseSky, 0.1);
}
