/*
 * Pins down the plain values behind a generation request: the aspect ratio chosen for a pixel
 * size, the texts of the enums, the task of a mode and the comparison of phases. These are pure
 * functions and values, so no service or event loop is needed.
 */
#include "core/GenerationTypes.h"

#include <gtest/gtest.h>

// Comparing logarithms treats an image and its turned copy alike: 4032 x 3024 gives 4:3 and 3024 x
// 4032 gives 3:4. A side of zero has no usable ratio and gives 1:1. Extreme shapes end at the
// outermost ratio, as 1 x 100000 does at 1:8.
TEST(AspectRatio, ClosestPicksTheNearestRatioInLogSpace)
{
    struct Case {
        int width, height;
        NB2AspectRatio expected;
    };
    const Case cases[] = {
        {4032, 3024, NB2AspectRatio::r4x3},
        {3024, 4032, NB2AspectRatio::r3x4},
        {6000, 1000, NB2AspectRatio::r8x1}, // ln 6 lies nearer ln 8 than ln 4
        {0, 100, NB2AspectRatio::r1x1},
        {100, 0, NB2AspectRatio::r1x1},
        {1000, 1000, NB2AspectRatio::r1x1},
        {1920, 1080, NB2AspectRatio::r16x9},
        {1, 100000, NB2AspectRatio::r1x8},
        {2048, 1536, NB2AspectRatio::r4x3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(closest(c.width, c.height), c.expected);
    }
}

TEST(AspectRatio, BoundaryBetweenNeighboursIsTheLogMidpoint)
{
    // sqrt(4 * 8) = 5.6569: the log-space midpoint between 4:1 and 8:1.
    EXPECT_EQ(closest(5656, 1000), NB2AspectRatio::r4x1);
    // The arithmetic midpoint would be 6 and put both sizes at 4:1, so this check tells the two
    // rules apart.
    EXPECT_EQ(closest(5658, 1000), NB2AspectRatio::r8x1);
}

TEST(AspectRatio, RatioDividesTheRawValue)
{
    EXPECT_DOUBLE_EQ(ratio(NB2AspectRatio::r16x9), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(ratio(NB2AspectRatio::r1x8), 0.125);
    // Loops over allCases() would not notice a missing entry, so the count and the first entry are
    // fixed here.
    EXPECT_EQ(allCases<NB2AspectRatio>().size(), 14u);
    EXPECT_EQ(allCases<NB2AspectRatio>().front(), NB2AspectRatio::r21x9);
}

// Goes through the cases the enum lists, so a listed new value is covered without a change here.
// Two values sharing one text would fail, as the text can lead back to only one.
template <typename E>
void expectRawValuesRoundTrip()
{
    for (E value : allCases<E>()) {
        SCOPED_TRACE(rawValue(value).toStdString());
        EXPECT_EQ(fromRawValue<E>(rawValue(value)), value);
    }
}

TEST(RawValues, RoundTripExactly)
{
    expectRawValuesRoundTrip<Mode>();
    expectRawValuesRoundTrip<GenerationTask>();
    expectRawValuesRoundTrip<OutputResolution>();
    expectRawValuesRoundTrip<NB2AspectRatio>();

    // A round trip cannot notice a changed spelling, because both directions would change
    // together.
    EXPECT_EQ(rawValue(OutputResolution::half), QStringLiteral("0.5K"));
    EXPECT_EQ(rawValue(Mode::skyReplace), QStringLiteral("skyReplace"));
}

TEST(RawValues, UnknownTextsGiveNothing)
{
    // Matching respects case: 2K is a known resolution, 2k is not.
    EXPECT_FALSE(fromRawValue<OutputResolution>(QStringLiteral("2k")));
    EXPECT_FALSE(fromRawValue<OutputResolution>(QStringLiteral("8K")));
    EXPECT_FALSE(fromRawValue<Mode>(QStringLiteral("paint")));
    EXPECT_FALSE(fromRawValue<Mode>(QString()));
}

TEST(Mode, MapsToTheTaskAtTheSamePosition)
{
    EXPECT_EQ(taskFor(Mode::skyReplace), GenerationTask::sky);
    EXPECT_EQ(taskFor(Mode::aiEdit), GenerationTask::edit);
    EXPECT_EQ(taskFor(Mode::upscale), GenerationTask::upscale);
}

TEST(GenerationPhase, BusyPhasesAndPayloadEquality)
{
    EXPECT_FALSE(GenerationPhase::idle().isBusy());
    EXPECT_TRUE(GenerationPhase::encoding().isBusy());
    EXPECT_TRUE(GenerationPhase::queued().isBusy());
    EXPECT_TRUE(GenerationPhase::queued(3).isBusy());
    EXPECT_TRUE(GenerationPhase::running().isBusy());
    EXPECT_TRUE(GenerationPhase::downloading().isBusy());
    EXPECT_FALSE(GenerationPhase::done(1.5).isBusy());
    EXPECT_FALSE(GenerationPhase::failed(QStringLiteral("x")).isBusy());

    EXPECT_EQ(GenerationPhase::queued(3), GenerationPhase::queued(3));
    // Equality looks at the payload as well as the kind, and a missing number differs from any
    // given one.
    EXPECT_NE(GenerationPhase::queued(3), GenerationPhase::queued());
    EXPECT_NE(GenerationPhase::queued(3), GenerationPhase::queued(4));
    EXPECT_EQ(GenerationPhase::done(2.0), GenerationPhase::done(2.0));
    EXPECT_NE(GenerationPhase::done(2.0), GenerationPhase::done(2.5));
    EXPECT_NE(GenerationPhase::failed(QStringLiteral("a")), GenerationPhase::failed(QStringLiteral("b")));
    EXPECT_NE(GenerationPhase::idle(), GenerationPhase::encoding());
    // A phase built without arguments is idle, so it does not count as busy.
    EXPECT_EQ(GenerationPhase(), GenerationPhase::idle());
}
