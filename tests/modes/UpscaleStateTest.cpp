/*
 * Exercises the choice of upscaling approach and factor, and the output size worked out from them.
 * Both choices are loaded from QSettings on construction and written back on change, so stored
 * values are seeded before the state is created. estimate() applies the state's current factor to
 * a source size, while suggestedFactor() works the other way, from a size to a factor, and needs
 * no state. Both share a limit of 96 megapixels.
 */
#include "modes/UpscaleState.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class UpscaleStateTest : public testing::Test
{
protected:
    // Removes choices saved by an earlier test, which would otherwise replace the defaults of
    // "best" and 2.
    void SetUp() override { QSettings().clear(); }
};

TEST_F(UpscaleStateTest, FreshPreferencesGiveBestAtTwice)
{
    UpscaleState state;
    EXPECT_EQ(state.approachID(), QStringLiteral("best"));
    EXPECT_EQ(state.factor(), 2.0);
    EXPECT_EQ(state.factorLabel(), QStringLiteral("2x"));
}

TEST_F(UpscaleStateTest, StoredValuesAreRestored)
{
    struct Case {
        const char *name;
        QVariant approach;
        QVariant factor;
        QString expectedApproachID;
        double expectedFactor;
        QString expectedModel;
    } cases[] = {
        {"both stored", QStringLiteral("recover"), 3.0, QStringLiteral("recover"), 3.0, QStringLiteral("Recover 3")},
        {"unknown approach", QStringLiteral("vintage"), 1.5, QStringLiteral("vintage"), 1.5, QStringLiteral("Wonder 3.5")},
        {"factor not offered", {}, 2.5, QStringLiteral("best"), 2.5, QStringLiteral("Wonder 3.5")},
        {"factor not a number", {}, QStringLiteral("big"), QStringLiteral("best"), 2.0, QStringLiteral("Wonder 3.5")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSettings settings;
        // SetUp() runs once per test, not per row. Without this, "recover" from the first row
        // would still be stored when the later rows expect "best".
        settings.clear();
        // An invalid variant means the key is left absent, which is what brings in the default
        // approach.
        if (c.approach.isValid())
            settings.setValue(QStringLiteral("upscale.approach"), c.approach);
        settings.setValue(QStringLiteral("upscale.factor"), c.factor);

        // Sees the values just set although `settings` is still open, because QSettings objects on
        // the same store share changes within a process.
        UpscaleState state;
        EXPECT_EQ(state.approachID(), c.expectedApproachID);
        EXPECT_EQ(state.factor(), c.expectedFactor);
        // An unknown id is kept as stored, but approach() falls back to the "Wonder 3.5" entry.
        // Likewise 2.5 is kept though factors() does not list it; text that is no number gives 2.
        EXPECT_EQ(state.approach().falModel, c.expectedModel);
    }
}

TEST_F(UpscaleStateTest, ChangesAreStoredAndEqualAssignmentsNotifyNobody)
{
    UpscaleState state;
    QSignalSpy approachChanged(&state, &UpscaleState::approachIDChanged);
    QSignalSpy factorChanged(&state, &UpscaleState::factorChanged);

    // These equal the defaults, so neither call may emit.
    state.setApproachID(QStringLiteral("best"));
    state.setFactor(2.0);
    EXPECT_EQ(approachChanged.count(), 0);
    EXPECT_EQ(factorChanged.count(), 0);

    state.setApproachID(QStringLiteral("faithful"));
    state.setFactor(4.0);
    EXPECT_EQ(approachChanged.count(), 1);
    EXPECT_EQ(factorChanged.count(), 1);
    EXPECT_EQ(QSettings().value(QStringLiteral("upscale.approach")).toString(), QStringLiteral("faithful"));
    EXPECT_EQ(QSettings().value(QStringLiteral("upscale.factor")).toDouble(), 4.0);
    EXPECT_EQ(state.approach().title, QStringLiteral("Faithful"));
}

TEST_F(UpscaleStateTest, FactorLabelUsesTheShortestForm)
{
    const std::pair<double, const char *> cases[] = {{2.0, "2x"}, {3.0, "3x"}, {1.5, "1.5x"}, {2.5, "2.5x"}, {4, "4x"}};
    UpscaleState state;
    for (const auto &[factor, label] : cases) {
        SCOPED_TRACE(label);
        // The setter takes 2.5 as well, so it is not restricted to the factors on offer.
        state.setFactor(factor);
        EXPECT_EQ(state.factorLabel(), QString::fromUtf8(label));
    }
}

TEST_F(UpscaleStateTest, FactorTitleWritesWholeFactorsWithoutDecimals)
{
    // Unlike factorLabel(), titles use the × sign and round to one decimal at most: 3.14 becomes
    // "3.1×".
    const std::pair<double, const char *> cases[] = {
        {1.5, "1.5×"}, {2.0, "2×"}, {3.0, "3×"}, {4.0, "4×"}, {2.5, "2.5×"}, {3.14, "3.1×"}};
    for (const auto &[factor, title] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(UpscaleState::factorTitle(factor), QString::fromUtf8(title));
    }
}

TEST_F(UpscaleStateTest, EstimateRoundsHalvesAwayAndAllowsExactlyTheLimit)
{
    struct Case {
        const char *name;
        QSizeF source;
        double factor;
        qint64 width;
        qint64 height;
        double megapixels;
        bool tooLarge;
    } cases[] = {
        {"4000x3000 at 2", {4000, 3000}, 2, 8000, 6000, 48.0, false},
        {"4000x3000 at 4", {4000, 3000}, 4, 16000, 12000, 192.0, true},
        {"7000x5000 at 2", {7000, 5000}, 2, 14000, 10000, 140.0, true},
        {"333x333 at 1.5", {333, 333}, 1.5, 500, 500, 0.25, false},
        {"exactly 96 MP", {4000, 6000}, 2, 8000, 12000, 96.0, false},
        {"one pixel over", {8000, 12001}, 1, 8000, 12001, 96.008, true},
    };
    UpscaleState state;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.setFactor(c.factor);
        const std::optional<UpscaleEstimate> estimate = state.estimate(c.source);
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(estimate.has_value());
        // Sides are rounded first and the megapixels come from the rounded sides: 333 × 1.5 =
        // 499.5 becomes 500, and 500 × 500 is 0.25 MP.
        EXPECT_EQ(estimate->outputWidth, c.width);
        EXPECT_EQ(estimate->outputHeight, c.height);
        EXPECT_DOUBLE_EQ(estimate->megapixels, c.megapixels);
        // The limit is inclusive: 8000 × 12000 is exactly 96 MP and passes, while one more row
        // gives 96.008 and is too large.
        EXPECT_EQ(estimate->tooLarge, c.tooLarge);
    }
}

TEST_F(UpscaleStateTest, NoSizeGivesNoEstimateAndNoSuggestion)
{
    // A missing size, a zero side and a negative side are treated alike: there is nothing to
    // compute from.
    const std::optional<QSizeF> sizes[] = {std::nullopt, QSizeF(0, 100), QSizeF(100, -1)};
    UpscaleState state;
    for (const auto &size : sizes) {
        EXPECT_FALSE(state.estimate(size).has_value());
        EXPECT_FALSE(UpscaleState::suggestedFactor(size).has_value());
    }
    // A default QSizeF is invalid (-1 × -1), and this variant reports that as a null result.
    EXPECT_TRUE(state.estimateFor(QSizeF()).isNull());
}

TEST_F(UpscaleStateTest, SuggestedFactorIsTheLargestThatFits)
{
    struct Case {
        QSizeF source;
        std::optional<double> factor;
    } cases[] = {
        {{4000, 3000}, 2.0},       // x = √8 ≈ 2.83
        {{7000, 5000}, 1.5},       // 35 MP
        {{10000, 10000}, std::nullopt},
        {{2000, 3000}, 4.0},       // x = 4 exactly
        {{100, 100}, 4.0},
        {{4000, 2666}, 3.0},       // x ≈ 3.0004
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.source.width()).arg(c.source.height()).toStdString());
        // x is the square root of 96 MP over the source area, and the result is the largest
        // offered factor not above x. For 7000x5000, √(96 / 35) ≈ 1.66 gives 1.5. For 10000x10000,
        // x ≈ 0.98 is below the smallest factor, so there is none. For 100x100, x is about 98 and
        // the answer stops at 4.
        EXPECT_EQ(UpscaleState::suggestedFactor(c.source), c.factor);
    }
}

TEST_F(UpscaleStateTest, ApproachesAreTheFourInOrder)
{
    const QList<Approach> &approaches = UpscaleState::approaches();
    // Must hold before the entries are indexed below, hence an assertion that ends the test.
    ASSERT_EQ(approaches.size(), 4);
    EXPECT_EQ(approaches[0].subtitle, QStringLiteral("Wonder 3.5 — realistic detail for any photo"));
    EXPECT_EQ(approaches[1].falModel, QStringLiteral("Recover 3"));
    EXPECT_EQ(approaches[2].symbol, QStringLiteral("checkmark.seal"));
    EXPECT_EQ(approaches[3].id, QStringLiteral("creative"));
    EXPECT_EQ(approaches[3].falModel, QStringLiteral("Redefine"));
    EXPECT_EQ(UpscaleState::factors(), (QList<double>{1.5, 2, 3, 4}));
}

} // namespace
