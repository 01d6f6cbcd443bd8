/*
 * Covers what can be done with finished renders: showing, adjusting, removing and exporting them,
 * and reopening a saved one from the library. The renders are made in memory and put straight into
 * the strip, so no generation has to run. An adjustment must reach both the strip and the
 * displayed render, which is why both are checked. Previews, exports and records finish later, so
 * the tests wait for a state or for exportFinished before they compare.
 */
#include "RunsHarness.h"

#include "imaging/ImageFiles.h"
#include "imaging/PostProcessor.h"
#include "imaging/Thumbnail.h"

#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

class EditorRendersTest : public RunsHarness
{
protected:
    // Leaves savedURL unset and the adjustments at their defaults, so the result counts as unsaved
    // and shows without a preview. Each render has its own id, by which the tests tell them apart.
    // The fixed seed makes the pixels repeatable.
    Render makeRender(Mode tool, const QString &label, const QString &detail, QSize size = {3000, 2000})
    {
        Render render;
        render.tool = tool;
        render.label = label;
        render.detail = detail;
        render.image = makePhotoLikeImage(size.width(), size.height(), 7);
        render.thumbnail = *makeThumbnail(320, render.image);
        return render;
    }

    // Puts renders in the strip as finished runs would.
    void addToStrip(const QList<Render> &renders) { editor->setRenders(renders); }

    // Two values away from neutral, enough to change the pixels visibly.
    static Adjustments warmer()
    {
        Adjustments adjustments;
        adjustments.temperature = 0.6;
        adjustments.exposure = 0.5;
        return adjustments;
    }
};

TEST_F(EditorRendersTest, AdjustingShowsAPreviewOfAtMost2048PixelsAndUpdatesTheStrip)
{
    EditorModel &model = makeRunEditor();
    const Render render = makeRender(Mode::skyReplace, u"Alpine"_s, u"2K"_s, {3000, 2000});
    addToStrip({render});
    model.setDisplayedRender(render);
    EXPECT_TRUE(model.adjustedPreview().isNull()) << "neutral: the render shows as it is";
    EXPECT_EQ(model.adjustGeneration(), 0);

    model.setAdjustments(warmer());
    ASSERT_TRUE(waitFor([&] { return !model.adjustedPreview().isNull(); }));
    // 3000 x 2000 is over the limit, so the preview is made from a reduced base: 2000 * 2048 /
    // 3000 = 1365.3, giving 1365.
    EXPECT_EQ(model.adjustedPreview().size(), QSize(2048, 1365));
    EXPECT_EQ(model.adjustPreviewBase().size(), QSize(2048, 1365));
    EXPECT_EQ(model.renders().first().adjustments, warmer());
    EXPECT_EQ(model.displayedRender()->adjustments, warmer());
    EXPECT_EQ(model.currentAdjustments(), warmer());
    // The same values are readable as a property, in a map keyed by field name.
    EXPECT_EQ(model.property("currentAdjustments").toMap().value(u"temperature"_s).toDouble(), 0.6);
    const QRgb adjusted = model.adjustedPreview().pixel(1000, 300);

    // Back to neutral: a preview made from neutral values, not the old one.
    const qint64 base = model.adjustPreviewBase().cacheKey();
    model.setAdjustments(Adjustments::neutral());
    // The old preview is still there, so waiting for one to exist would end at once. A changed
    // pixel shows that the neutral one has replaced it.
    ASSERT_TRUE(waitFor([&] { return model.adjustedPreview().pixel(1000, 300) != adjusted; }));
    EXPECT_FALSE(model.adjustedPreview().isNull());
    EXPECT_EQ(model.adjustPreviewBase().cacheKey(), base) << "the base is made once per render";
}

TEST_F(EditorRendersTest, OnlyTheLastOfManyQuickAdjustmentsShows)
{
    EditorModel &model = makeRunEditor();
    const Render render = makeRender(Mode::skyReplace, u"Alpine"_s, u"2K"_s, {600, 400});
    addToStrip({render});
    model.setDisplayedRender(render);
    gate.close(); // the previews queue up behind the held worker
    Adjustments adjustments;
    // Exposure runs from 0.1 to 1.0 in ten steps, all requested while the worker is held. Only the
    // last, 1.0, may be left on show.
    for (int i = 1; i <= 10; ++i) {
        adjustments.exposure = 0.1 * i;
        model.setAdjustments(adjustments);
    }
    gate.open();
    settle();
    ASSERT_TRUE(waitFor([&] { return !model.adjustedPreview().isNull(); }));
    // Settling once more lets a preview that is still on its way arrive, so the comparison sees
    // the final state.
    settle();
    // Computed here from the same base with the last values, so equality rules out a preview left
    // over from one of the nine earlier steps.
    const QImage expected = *PostProcessor::shared().apply(adjustments, model.adjustPreviewBase());
    EXPECT_EQ(model.adjustedPreview(), expected);
}

TEST_F(EditorRendersTest, ChoosingTheSameRenderAgainDoesNotRestartThePreview)
{
    EditorModel &model = makeRunEditor();
    Render render = makeRender(Mode::skyReplace, u"Alpine"_s, u"2K"_s, {400, 300});
    // A render that brings its own adjustments gets its preview as soon as it is displayed,
    // without a call to setAdjustments.
    render.adjustments = warmer();
    addToStrip({render});
    model.setDisplayedRender(render);
    ASSERT_TRUE(waitFor([&] { return !model.adjustedPreview().isNull(); }));
    const qint64 generation = model.adjustGeneration();
    QSignalSpy displayed(&model, &EditorModel::displayedRenderChanged);
    // The strip's copy equals the displayed one in id, saved file and adjustments, so this counts
    // as no change: no new preview and no signal.
    model.setDisplayedRender(model.renders().first());
    EXPECT_EQ(model.adjustGeneration(), generation);
    EXPECT_EQ(displayed.count(), 0);
}

TEST_F(EditorRendersTest, RemovingTheDisplayedRenderShowsThePhotoAgain)
{
    EditorModel &model = makeRunEditor();
    const Render first = makeRender(Mode::skyReplace, u"Alpine"_s, u"2K"_s, {100, 100});
    const Render second = makeRender(Mode::aiEdit, u"brighter"_s, u"1K"_s, {100, 100});
    addToStrip({first, second});
    model.setDisplayedRender(second);
    model.removeRender(second.id);
    EXPECT_FALSE(model.displayedRender());
    ASSERT_EQ(model.renders().size(), 1);
    EXPECT_EQ(model.renders().first().id, first.id);
    // Removal also accepts the id as text.
    model.removeRender(first.idText());
    EXPECT_TRUE(model.renders().isEmpty());
}

TEST_F(EditorRendersTest, ProposesExportNamesFromThePhotoTagAndDetail)
{
    EditorModel &model = makeRunEditor(Mode::upscale);
    const Render sky = makeRender(Mode::skyReplace, u"Golden Hour"_s, u"2K"_s, {10, 10});
    // Without an open photo, "render" takes the place of the photo's name. Afterwards the name
    // comes from the file without its extension: Beach.jpg gives Beach.
    EXPECT_EQ(model.proposedExportName(sky), u"render-Golden Hour-2K.png"_s);
    openReady(writePhoto(QStringLiteral("Beach.jpg"), 200, 100));
    EXPECT_EQ(model.proposedExportName(sky), u"Beach-Golden Hour-2K.png"_s);
    // The tag comes from fileTag, so an upscale is named after its mode, and its longer label
    // stays out of the file name.
    EXPECT_EQ(model.proposedExportName(makeRender(Mode::upscale, u"Upscale 2x · Best Quality"_s, u"2x"_s, {10, 10})),
              u"Beach-upscale-2x.png"_s);
    // Once saved, a render proposes the name it already has, whatever the open photo is called.
    Render saved = sky;
    saved.savedURL = QUrl::fromLocalFile(QStringLiteral("/somewhere/Earlier-Name.png"));
    EXPECT_EQ(model.proposedExportName(saved), u"Earlier-Name.png"_s);
}

TEST_F(EditorRendersTest, ExportsByExtensionAppliesAdjustmentsAndMarksTheRenderSaved)
{
    EditorModel &model = makeRunEditor(Mode::upscale);
    openReady(writePhoto(QStringLiteral("Beach.jpg"), 200, 100));
    Render render = makeRender(Mode::skyReplace, u"Alpine"_s, u"2K"_s, {300, 200});
    addToStrip({render});
    ASSERT_TRUE(model.hasUnsavedRenders());

    // The extension picks the format regardless of case: .png and .PNG give PNG data, and the
    // other three names, .webp among them, give JPEG data.
    const struct {
        QString name;
        bool png;
        bool adjusted;
    } cases[] = {
        {u"first.png"_s, true, false},
        {u"second.PNG"_s, true, true},
        {u"third.jpg"_s, false, false},
        {u"fourth.jpeg"_s, false, true},
        {u"fifth.webp"_s, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        render.adjustments = c.adjusted ? warmer() : Adjustments::neutral();
        const QString path = files.filePath(c.name);
        QSignalSpy finished(&model, &EditorModel::exportFinished);
        model.exportRender(render, QUrl::fromLocalFile(path));
        // The spy sees only signals that come after its creation, and wait only those that come
        // while it runs, so each export gets a new spy and has to report after exportRender has
        // returned.
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_TRUE(finished.first().first().toBool());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(4);
        EXPECT_EQ(head.startsWith("\x89PNG"), c.png);
        EXPECT_EQ(head.startsWith("\xFF\xD8"), !c.png);
        const QImage written = *decodeImage(path, ImagePurpose::render);
        EXPECT_EQ(written.size(), QSize(300, 200));
        // JPEG is lossy, so exact pixels can be compared only for PNG. The expected image is
        // converted to the format of the decoded file first, so both pixels are read the same way.
        if (c.png) {
            const QImage expected = c.adjusted ? *PostProcessor::shared().apply(warmer(), render.image) : render.image;
            EXPECT_EQ(written.pixel(150, 50), expected.convertToFormat(written.format()).pixel(150, 50));
        }
        // The export was given a copy, yet the strip's entry is the one marked, and each further
        // export moves its savedURL to the newest file.
        EXPECT_EQ(model.renders().first().savedURL, QUrl::fromLocalFile(path));
    }
    EXPECT_FALSE(model.hasUnsavedRenders()) << "closing the photo now asks nothing";
    EXPECT_TRUE(library->records().isEmpty()) << "exports outside the output folder are not recorded";

    // The folder has to exist first, because an export does not create missing folders. This one
    // goes inside the library's folder, so it is recorded, under the bare file name.
    ASSERT_TRUE(QDir().mkpath(library->folderURL().toLocalFile()));
    const QString intoFolder = library->folderURL().toLocalFile() + QStringLiteral("/kept.png");
    QSignalSpy finished(&model, &EditorModel::exportFinished);
    model.exportRender(render, QUrl::fromLocalFile(intoFolder));
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.first().first().toBool());
    ASSERT_EQ(library->records().size(), 1);
    EXPECT_EQ(library->records().first().file, u"kept.png"_s);
}

TEST_F(EditorRendersTest, AFailedExportSaysSoAndMarksNothing)
{
    EditorModel &model = makeRunEditor();
    const Render render = makeRender(Mode::skyReplace, u"Alpine"_s, u"2K"_s, {50, 50});
    addToStrip({render});
    QSignalSpy finished(&model, &EditorModel::exportFinished);
    // The parent folder does not exist, so writing fails. The failure is reported through the
    // signal and the phase, and the render stays unsaved.
    model.exportRender(render, QUrl::fromLocalFile(files.filePath(QStringLiteral("no/such/folder/x.png"))));
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(model.phase().kind(), GenerationPhase::Kind::failed);
    EXPECT_TRUE(model.phase().message().startsWith(u"Export failed: "_s)) << model.phase().message().toStdString();
    EXPECT_TRUE(model.hasUnsavedRenders());
}

TEST_F(EditorRendersTest, ShowingARecordDisplaysItWithoutTouchingTheStrip)
{
    EditorModel &model = makeRunEditor();
    const Render render = makeRender(Mode::upscale, u"Upscale 2x · Best Quality"_s, u"2x"_s, {120, 80});
    // Saving writes the file and returns its URL; the entry in the library is made by the separate
    // call to record.
    const QUrl saved = library->save(render, QStringLiteral("IMG"));
    library->record(render, saved, std::nullopt);
    ASSERT_EQ(library->records().size(), 1);

    model.showRecord(library->records().first());
    ASSERT_TRUE(waitFor([&] { return model.displayedRender().has_value(); }));
    EXPECT_EQ(model.displayedRender()->savedURL, saved);
    EXPECT_EQ(model.displayedRender()->detail, u"2x"_s);
    EXPECT_EQ(model.displayedRender()->image.size(), QSize(120, 80));
    EXPECT_TRUE(model.renders().isEmpty());

    RenderRecord missing = library->records().first();
    // Only the file name differs from the good record, so the lookup of the file is what fails.
    missing.file = QStringLiteral("gone.png");
    const QUuid shown = model.displayedRender()->id;
    model.showRecord(missing);
    settle();
    // Success here means that nothing happens, which can't be waited for. The extra 100 ms give a
    // wrong result time to show.
    QTest::qWait(100);
    EXPECT_EQ(model.displayedRender()->id, shown) << "an unreadable record does nothing";
}

TEST_F(EditorRendersTest, ViewsHandRendersOverAsValues)
{
    EditorModel &model = makeRunEditor();
    const Render render = makeRender(Mode::skyReplace, u"Alpine"_s, u"2K"_s, {40, 40});
    addToStrip({render});
    ASSERT_EQ(model.renderItems().size(), 1);
    const QVariant item = model.renderItems().first();
    EXPECT_EQ(item.value<Render>().id, render.id);
    // Goes through the property system, as a view would, so the render has to survive the trip
    // through QVariant with its id intact.
    model.setProperty("displayedRender", item);
    ASSERT_TRUE(model.displayedRender());
    EXPECT_EQ(model.displayedRender()->id, render.id);
    // Changes one field by its name. The strip's entry follows because it is the render on
    // display.
    model.setAdjustment(QStringLiteral("contrast"), 1.3);
    EXPECT_DOUBLE_EQ(model.renders().first().adjustments.contrast, 1.3);
    // An invalid variant stands for no render and clears the display.
    model.setProperty("displayedRender", QVariant());
    EXPECT_FALSE(model.displayedRender());
}

} // namespace
