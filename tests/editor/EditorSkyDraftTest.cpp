/*
 * Checks the draft, the editor's own composite of the open photo and the chosen sky: when it is
 * made again, when it is dropped and when it is merely hidden. Each test starts with an editor and
 * a photo on disk, opens it and then changes the sky, the flip or the mode. Drafts arrive later,
 * so the tests poll with waitFor(), and call settle() before claiming that nothing more comes. The
 * generation number moves within the setter, which makes it possible to count requested composites
 * apart from those that are shown. Closing the gate holds composites back, so that the state can
 * change while they are pending.
 */
#include "EditorHarness.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace {

class EditorSkyDraftTest : public EditorHarness
{
protected:
    // The harness is set up first, as makeEditor() and writePhoto() belong to it. The photo is
    // written but not opened, because some tests need to act before its mask exists.
    void SetUp() override
    {
        EditorHarness::SetUp();
        makeEditor();
        photo = writePhoto(QStringLiteral("photo.jpg"), 320, 240);
    }

    // The draft's colour high in the sky, a quarter in from the left or the right.
    static QColor skyColour(const QImage &draft, bool right = false)
    {
        // An invalid colour fails near(), so a wait can poll the draft before there is one.
        if (draft.isNull())
            return {};
        // For a draft 320 wide this reads x = 80 on the left or x = 240 on the right, in row 6.
        return draft.pixelColor(right ? draft.width() * 3 / 4 : draft.width() / 4, 6);
    }

    // Adds up the differences of the three channels and accepts less than 60, which leaves room
    // for lossy encoding and blending. Against (250, 120, 30), the colour (240, 135, 50) differs
    // by 10 + 15 + 20 = 45 and passes.
    static bool near(const QColor &actual, const QColor &expected)
    {
        return actual.isValid() && std::abs(actual.red() - expected.red()) + std::abs(actual.green() - expected.green()) +
                   std::abs(actual.blue() - expected.blue()) <
               60;
    }

    QUrl photo;
};

TEST_F(EditorSkyDraftTest, ASkyChosenBeforeTheMaskDraftsWhenItArrivesThenWithColourMatch)
{
    EditorModel &model = *editor;
    model.open(photo);
    // Segmentation has begun but gives no mask until release(), so the sky below is chosen in
    // between.
    ASSERT_TRUE(waitFor([&] { return segmentation->started == 1; }));

    model.setSelectedSky(writeSky(QStringLiteral("warm/sunset"), QColor(250, 120, 30)));
    EXPECT_TRUE(model.draft().isNull());
    // Without a mask no composite is even requested, so the number stays at zero.
    EXPECT_EQ(model.generation(), 0);

    struct Draft {
        QImage image;
        bool colourMatched;
    };
    // Records each draft along with whether the foreground mean was known at that moment; reading
    // it after the waits would show just the final state.
    QList<Draft> drafts;
    QObject::connect(&model, &EditorModel::draftChanged,
                     [&] { drafts.append({model.draft(), model.foregroundMean().has_value()}); });
    segmentation->release();
    ASSERT_TRUE(waitFor([&] { return drafts.size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return !model.segmenting(); }));
    settle();

    // Counted again after settling: the wait above ends at the second draft and would not notice a
    // third.
    ASSERT_EQ(drafts.size(), 2);
    EXPECT_FALSE(drafts[0].colourMatched);
    EXPECT_TRUE(drafts[1].colourMatched);
    EXPECT_EQ(drafts[1].image.size(), QSize(320, 240));
    EXPECT_TRUE(near(skyColour(drafts[1].image), QColor(250, 120, 30)));
    // The colour match tints the foreground toward the sky.
    const QPoint ground(160, 220);
    EXPECT_NE(drafts[0].image.pixel(ground), drafts[1].image.pixel(ground));
    // One composite without the colour match and one with it.
    EXPECT_EQ(model.generation(), 2);
}

TEST_F(EditorSkyDraftTest, ChoosingTheSameSkyAgainRecomposesAndKeepsTheFlip)
{
    EditorModel &model = *editor;
    openSegmented(photo);
    // The two colours are the left and right halves of the sky, so green on the left means that
    // the sky is mirrored.
    const Sky sky = writeSky(QStringLiteral("blue/clear"), Qt::red, Qt::green);
    model.setSelectedSky(sky);
    model.setFlipSky(true);
    ASSERT_TRUE(waitFor([&] { return !model.draft().isNull() && near(skyColour(model.draft()), Qt::green); }));
    // Puts a render on the canvas so that the test can see it taken off when the sky is chosen
    // again.
    model.setDisplayedRender(Render{});
    const qint64 generation = model.generation();
    const QImage before = model.draft();
    QSignalSpy skyChanged(&model, &EditorModel::selectedSkyChanged);

    model.setSelectedSky(sky);
    EXPECT_EQ(skyChanged.count(), 0);
    EXPECT_FALSE(model.displayedRender().has_value());
    EXPECT_TRUE(model.flipSky());
    EXPECT_EQ(model.generation(), generation + 1);
    // The new draft may look the same as the old one, so its cache key, which changes with a new
    // image, is compared instead of its pixels.
    ASSERT_TRUE(waitFor([&] { return model.draft().cacheKey() != before.cacheKey(); }));
    EXPECT_TRUE(near(skyColour(model.draft()), Qt::green));
}

TEST_F(EditorSkyDraftTest, AnotherSkyWhileMirroredStartsUnmirroredInOneComposite)
{
    EditorModel &model = *editor;
    openSegmented(photo);
    model.setSelectedSky(writeSky(QStringLiteral("a/one"), Qt::blue));
    model.setFlipSky(true);
    ASSERT_TRUE(waitFor([&] { return !model.draft().isNull(); }));
    const qint64 generation = model.generation();

    model.setSelectedSky(writeSky(QStringLiteral("b/two"), Qt::red, Qt::green));
    EXPECT_FALSE(model.flipSky());
    // Dropping the flip and changing the sky count as one request; handling them one after the
    // other would add two.
    EXPECT_EQ(model.generation(), generation + 1);
    ASSERT_TRUE(waitFor([&] { return near(skyColour(model.draft()), Qt::red); }));
    // Green on the right confirms that the new sky lies in its original direction.
    EXPECT_TRUE(near(skyColour(model.draft(), true), Qt::green));
}

TEST_F(EditorSkyDraftTest, ClearingTheSkyWhileMirroredRemovesTheDraftForGood)
{
    EditorModel &model = *editor;
    openSegmented(photo);
    model.setSelectedSky(writeSky(QStringLiteral("a/one"), Qt::blue));
    model.setFlipSky(true);
    ASSERT_TRUE(waitFor([&] { return !model.draft().isNull(); }));

    // A composite is still on its way when the sky is cleared: it must not bring the draft back.
    gate.close();
    model.setFlipSky(false);
    model.setSelectedSky(std::nullopt);
    EXPECT_FALSE(model.flipSky());
    // The draft goes within the call; the second check, after the gate has opened, covers the
    // composite that was held back.
    EXPECT_TRUE(model.draft().isNull());
    gate.open();
    settle();
    EXPECT_TRUE(model.draft().isNull());
}

TEST_F(EditorSkyDraftTest, FiveSkiesInQuickSuccessionShowOnlyTheFifth)
{
    EditorModel &model = *editor;
    openSegmented(photo);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
    // All files are written first, so that the choices below follow one another without disk
    // writes in between.
    QList<Sky> skies;
    for (int i = 0; i < 5; ++i)
        skies.append(writeSky(QStringLiteral("quick/%1").arg(i), colours[i]));
    QSignalSpy draftChanged(&model, &EditorModel::draftChanged);
    const qint64 generation = model.generation();

    gate.close();
    for (const Sky &sky : skies)
        model.setSelectedSky(sky);
    gate.open();
    ASSERT_TRUE(waitFor([&] { return !model.draft().isNull(); }));
    settle();

    EXPECT_EQ(model.generation(), generation + 5);
    // Five requests but one visible change: the four that were overtaken must not show, not even
    // briefly.
    EXPECT_EQ(draftChanged.count(), 1);
    EXPECT_TRUE(near(skyColour(model.draft()), Qt::magenta));
    // Only the composite that rendered measured and kept anything.
    EXPECT_EQ(model.skyMeanCache().keys(), QList<QString>{skies[4].id});
    EXPECT_EQ(model.skyCache().keys(), QList<QString>{skies[4].id});
}

TEST_F(EditorSkyDraftTest, SkyImagesAndMeansAreKeptPerSky)
{
    EditorModel &model = *editor;
    openSegmented(photo);
    const Sky first = writeSky(QStringLiteral("a/first"), Qt::cyan);
    const Sky second = writeSky(QStringLiteral("a/second"), Qt::yellow);
    model.setSelectedSky(first);
    ASSERT_TRUE(waitFor([&] { return near(skyColour(model.draft()), Qt::cyan); }));
    EXPECT_TRUE(model.skyCache().contains(first.id));
    EXPECT_TRUE(model.skyMeanCache().contains(first.id));

    // The file is read once: gone from disk, the sky still drafts from the cache.
    ASSERT_TRUE(QFile::remove(first.previewURL.toLocalFile()));
    model.setSelectedSky(second);
    // The yellow draft has to appear first, or the cyan one still on show would satisfy the next
    // wait without a new composite.
    ASSERT_TRUE(waitFor([&] { return near(skyColour(model.draft()), Qt::yellow); }));
    model.setSelectedSky(first);
    ASSERT_TRUE(waitFor([&] { return near(skyColour(model.draft()), Qt::cyan); }));
    // Going back to the first sky reuses its entry, so the count stays at two.
    EXPECT_EQ(model.skyCache().size(), 2);
    EXPECT_EQ(model.skyMeanCache().size(), 2);
}

TEST_F(EditorSkyDraftTest, AnUnreadableSkyRemovesTheDraft)
{
    EditorModel &model = *editor;
    openSegmented(photo);
    model.setSelectedSky(writeSky(QStringLiteral("a/fine"), Qt::blue));
    // A good draft must be there first, otherwise the wait for a null draft below would pass
    // without anything being removed.
    ASSERT_TRUE(waitFor([&] { return !model.draft().isNull(); }));

    const QString broken = files.filePath(QStringLiteral("broken.png"));
    ASSERT_TRUE(writeBytes(broken, "no pixels in here"));
    model.setSelectedSky(Sky{QStringLiteral("a/broken"), QStringLiteral("Broken"), QUrl::fromLocalFile(broken)});
    ASSERT_TRUE(waitFor([&] { return model.draft().isNull(); }));
    settle();
    // A failed read leaves no entry behind in either cache.
    EXPECT_FALSE(model.skyCache().contains(QStringLiteral("a/broken")));
    EXPECT_FALSE(model.skyMeanCache().contains(QStringLiteral("a/broken")));
}

TEST_F(EditorSkyDraftTest, FlippingMirrorsTheDraftAndLeavesAnyRender)
{
    EditorModel &model = *editor;
    openSegmented(photo);
    model.setSelectedSky(writeSky(QStringLiteral("a/two"), Qt::red, Qt::green));
    ASSERT_TRUE(waitFor([&] { return near(skyColour(model.draft()), Qt::red); }));
    model.setDisplayedRender(Render{});
    QSignalSpy flipChanged(&model, &EditorModel::flipSkyChanged);

    model.setFlipSky(true);
    // The flip itself takes the render off the canvas, before any new draft has arrived.
    EXPECT_FALSE(model.displayedRender().has_value());
    ASSERT_TRUE(waitFor([&] { return near(skyColour(model.draft()), Qt::green); }));
    EXPECT_TRUE(near(skyColour(model.draft(), true), Qt::red));

    // Flipping to the same value notifies nobody but still redraws.
    const qint64 generation = model.generation();
    model.setFlipSky(true);
    // The one signal comes from the first flip.
    EXPECT_EQ(flipChanged.count(), 1);
    EXPECT_EQ(model.generation(), generation + 1);
}

TEST_F(EditorSkyDraftTest, LeavingTheSkyModeHidesTheDraftWithoutLosingIt)
{
    EditorModel &model = *editor;
    openSegmented(photo);
    model.setSelectedSky(writeSky(QStringLiteral("a/one"), Qt::blue));
    ASSERT_TRUE(waitFor([&] { return !model.draft().isNull(); }));
    const QImage draft = model.draft();
    const qint64 generation = model.generation();
    QSignalSpy visibleChanged(&model, &EditorModel::visibleDraftChanged);

    model.setMode(Mode::aiEdit);
    EXPECT_TRUE(model.visibleDraft().isNull());
    // An equal cache key shows that the draft is the same image, kept while hidden and not
    // composed again on return.
    EXPECT_EQ(model.draft().cacheKey(), draft.cacheKey());
    model.setMode(Mode::skyReplace);
    EXPECT_EQ(model.visibleDraft().cacheKey(), draft.cacheKey());
    EXPECT_EQ(model.generation(), generation);
    // One change for hiding and one for showing again.
    EXPECT_EQ(visibleChanged.count(), 2);
}

TEST_F(EditorSkyDraftTest, TheViewsChooseSkiesOfTheCatalogueById)
{
    QImage sky(64, 32, QImage::Format_RGBX8888);
    sky.fill(Qt::blue);
    const QString folder = files.filePath(QStringLiteral("resources/Skies/Sunset"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeImageFile(sky, folder + QStringLiteral("/Golden.png")));
    // Made again now that the sky file exists; the editor from SetUp() was created before it.
    EditorModel &model = makeEditor();
    ASSERT_EQ(model.catalog().allSkies().size(), 1);
    const QString id = model.catalog().allSkies().constFirst().id;

    // Goes through the meta-object system as a view would. QObject::setProperty() returns true
    // just for a declared property, so this also fails if the name is missing there.
    EXPECT_TRUE(model.setProperty("selectedSkyID", id));
    ASSERT_TRUE(model.selectedSky().has_value());
    EXPECT_EQ(model.selectedSky()->previewURL, QUrl::fromLocalFile(folder + QStringLiteral("/Golden.png")));
    EXPECT_EQ(model.selectedSkyID(), id);

    // An unknown id clears the selection instead of keeping the previous sky.
    model.setSelectedSkyID(QStringLiteral("nowhere/nothing"));
    EXPECT_FALSE(model.selectedSky().has_value());
    EXPECT_EQ(model.selectedSkyID(), QString());
}

TEST_F(EditorSkyDraftTest, ADraftOfThePreviousPhotoNeverReachesTheNextOne)
{
    EditorModel &model = *editor;
    openSegmented(photo);
    gate.close();
    model.setSelectedSky(writeSky(QStringLiteral("a/one"), Qt::blue));
    // The new photo is upright, 240 x 320 against 320 x 240, so its size alone shows when it has
    // replaced the first.
    model.open(writePhoto(QStringLiteral("next.jpg"), 240, 320, 0, 3));
    gate.open();
    ASSERT_TRUE(waitFor([&] { return model.photo().size() == QSize(240, 320); }));
    settle();
    EXPECT_TRUE(model.draft().isNull());
    // Opening another photo also drops the chosen sky, so no draft is due for the new one.
    EXPECT_FALSE(model.selectedSky().has_value());
}

} // namespace
