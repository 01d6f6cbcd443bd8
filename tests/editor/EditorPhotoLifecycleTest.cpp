/*
 * Follows a photo through the editor: opened, decoded, segmented in the sky mode, then replaced,
 * closed or failed. Decoding and segmentation finish later, so the tests change the model and then
 * wait on its state. Two controls from the harness fix the order of events: releasing the
 * segmentation lets a waiting run answer, and closing the gate holds the single pool thread so
 * that decodes queue up behind it. Many tests let an old result arrive after a newer photo was
 * opened, and check that it changes nothing.
 */
#include "EditorHarness.h"

#include "library/RecentDocuments.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

namespace {

using Status = EditorModel::Status;

class EditorPhotoLifecycleTest : public EditorHarness
{
};

// An empty file name leaves savedURL unset, which is what makes the render count as unsaved; any
// other name is taken as a local path, and the file need not exist.
Render renderSavedTo(const QString &file)
{
    Render render;
    if (!file.isEmpty())
        render.savedURL = QUrl::fromLocalFile(file);
    return render;
}

TEST_F(EditorPhotoLifecycleTest, FirstLaunchHasTheDefaults)
{
    QSettings().clear();
    // The editor is built by hand because makeEditor stores a mode in QSettings first, and this
    // test needs settings with no mode in them.
    EditorDependencies dependencies;
    dependencies.makeSegmenter = [model = segmentation](const QString &) {
        return std::make_unique<SkySegmenter>(model);
    };
    dependencies.workPool = &pool;
    editor = std::make_unique<EditorModel>(files.path(), dependencies);

    EXPECT_EQ(editor->mode(), Mode::skyReplace);
    EXPECT_EQ(editor->resolution(), OutputResolution::one);
    EXPECT_EQ(editor->notes(), QString());
    EXPECT_EQ(editor->status(), Status::empty);
    EXPECT_EQ(editor->phase(), GenerationPhase::idle());
    EXPECT_TRUE(editor->photoURL().isEmpty());
    EXPECT_TRUE(editor->photo().isNull());
    EXPECT_FALSE(editor->selectedSky().has_value());
    EXPECT_FALSE(editor->flipSky());
    EXPECT_TRUE(editor->renders().isEmpty());
    EXPECT_FALSE(editor->displayedRender().has_value());
    EXPECT_EQ(editor->generation(), 0);
    EXPECT_EQ(editor->adjustGeneration(), 0);
    EXPECT_FALSE(editor->revealToken().isNull());
    EXPECT_FALSE(editor->pendingClose());
    EXPECT_FALSE(editor->segmenting());
    EXPECT_NE(editor->segmenter(), nullptr);
    EXPECT_EQ(editor->settings(), DraftSettings{});
}

TEST_F(EditorPhotoLifecycleTest, StoredChoicesAreRestoredWhenValid)
{
    // A text that matches no known value falls back to the default: "paint" gives skyReplace and
    // "8K" gives one. The last row shows that matching is case-sensitive, since "AIEDIT" and "4k"
    // are refused although "aiEdit" is accepted and "4K" is the stored form.
    struct Case {
        const char *mode;
        const char *resolution;
        Mode expectedMode;
        OutputResolution expectedResolution;
    } cases[] = {
        {"aiEdit", "2K", Mode::aiEdit, OutputResolution::two},
        {"upscale", "0.5K", Mode::upscale, OutputResolution::half},
        {"paint", "8K", Mode::skyReplace, OutputResolution::one},
        {"AIEDIT", "4k", Mode::skyReplace, OutputResolution::one},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        QSettings settings;
        settings.clear();
        settings.setValue(QStringLiteral("mode"), QString::fromUtf8(c.mode));
        settings.setValue(QStringLiteral("resolution"), QString::fromUtf8(c.resolution));
        settings.setValue(QStringLiteral("notes"), QStringLiteral("keep the boats"));
        // The stored choices are read while the editor is constructed, so they have to be in
        // QSettings before this line, and each case needs an editor of its own.
        EditorModel restored(files.path(), {.makeSegmenter = [model = segmentation](const QString &) {
                                 return std::make_unique<SkySegmenter>(model);
                             }});
        EXPECT_EQ(restored.mode(), c.expectedMode);
        EXPECT_EQ(restored.resolution(), c.expectedResolution);
        EXPECT_EQ(restored.notes(), QStringLiteral("keep the boats"));
    }
}

TEST_F(EditorPhotoLifecycleTest, ChoicesAreStoredAndEqualAssignmentsNotifyNobody)
{
    EditorModel &model = makeEditor(Mode::aiEdit);
    QSignalSpy modeChanged(&model, &EditorModel::modeChanged);
    QSignalSpy resolutionChanged(&model, &EditorModel::resolutionChanged);
    QSignalSpy notesChanged(&model, &EditorModel::notesChanged);

    // These three repeat what the editor already holds: makeEditor stored aiEdit, and the cleared
    // settings leave the resolution at one and the notes empty.
    model.setMode(Mode::aiEdit);
    model.setResolution(OutputResolution::one);
    model.setNotes(QString());
    // Counts can't be negative, so a sum of zero means that none of the three signals was sent.
    EXPECT_EQ(modeChanged.count() + resolutionChanged.count() + notesChanged.count(), 0);

    model.setMode(Mode::upscale);
    model.setResolution(OutputResolution::four);
    model.setNotes(QStringLiteral("more clouds"));
    EXPECT_EQ(modeChanged.count(), 1);
    EXPECT_EQ(resolutionChanged.count(), 1);
    EXPECT_EQ(notesChanged.count(), 1);
    // Reading through a separate QSettings object shows that the setters wrote the values at once,
    // in the same text form that a later editor restores from.
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("mode")).toString(), QStringLiteral("upscale"));
    EXPECT_EQ(settings.value(QStringLiteral("resolution")).toString(), QStringLiteral("4K"));
    EXPECT_EQ(settings.value(QStringLiteral("notes")).toString(), QStringLiteral("more clouds"));
}

TEST_F(EditorPhotoLifecycleTest, ASegmenterThatFailsToLoadIsReportedAndDraftsAreUnavailable)
{
    EditorDependencies dependencies;
    // The return type is spelled out because a lambda that only throws would deduce void, which
    // does not fit a factory that returns a pointer.
    dependencies.makeSegmenter = [](const QString &) -> std::unique_ptr<SkySegmenter> {
        throw SegmentationException(QStringLiteral("The model file is missing."));
    };
    dependencies.workPool = &pool;
    editor = std::make_unique<EditorModel>(files.path(), dependencies);
    EXPECT_EQ(editor->segmenter(), nullptr);
    EXPECT_EQ(editor->status(), Status::failed);
    EXPECT_EQ(editor->statusMessage(), QStringLiteral("The model file is missing."));

    editor->open(writePhoto(QStringLiteral("a.jpg"), 300, 200));
    // The status is already failed from construction, so waiting for that alone would end at once.
    // The photo being present shows that the open has run its course.
    ASSERT_TRUE(waitFor([&] { return editor->status() == Status::failed && !editor->photo().isNull(); }));
    // The cleared settings leave the editor in the sky mode, which needs a mask. The photo itself
    // still loads, but the message now says what is unavailable instead of repeating the load
    // error.
    EXPECT_EQ(editor->statusMessage(), QStringLiteral("Segmentation model unavailable."));
    EXPECT_FALSE(editor->hasMask());
}

TEST_F(EditorPhotoLifecycleTest, APhotoOpenedInTheEditModeIsSegmentedWhenTheSkyModeIsChosen)
{
    EditorModel &model = makeEditor(Mode::aiEdit);
    QList<Status> statuses;
    // Records the status at each signal, so a short-lived step such as segmenting would show up in
    // the list even if it had passed before the wait ended.
    QObject::connect(&model, &EditorModel::statusChanged, [&] { statuses.append(model.status()); });

    model.open(writePhoto(QStringLiteral("a.jpg"), 300, 200));
    ASSERT_TRUE(waitFor([&] { return model.status() == Status::ready; }));
    EXPECT_EQ(statuses, (QList<Status>{Status::loading, Status::ready}));
    EXPECT_EQ(model.photo().size(), QSize(300, 200));
    EXPECT_EQ(model.photoAspect(), NB2AspectRatio::r3x2);
    EXPECT_FALSE(model.hasMask());
    // The edit mode needs no mask, so the model must not have been asked at all.
    EXPECT_EQ(segmentation->started, 0);

    model.setMode(Mode::skyReplace);
    EXPECT_EQ(model.status(), Status::segmenting);
    EXPECT_TRUE(model.segmenting());
    // The semaphore keeps the permit, so it makes no difference whether the run is already waiting
    // or reaches acquire later.
    segmentation->release();
    ASSERT_TRUE(waitFor([&] { return !model.segmenting(); }));
    EXPECT_EQ(model.status(), Status::ready);
    ASSERT_TRUE(model.hasMask());
    // The scripted answer marks 8 of 16 rows as sky, hence 8 / 16 = 0.5. The mask image below has
    // the photo's 300 x 200 pixels, although the label map is only 16 x 16.
    EXPECT_DOUBLE_EQ(model.mask()->coverage, 0.5);
    EXPECT_EQ(model.maskImage().size(), model.photo().size());
    EXPECT_TRUE(model.foregroundMean().has_value());
    EXPECT_EQ(segmentation->started, 1);
}

TEST_F(EditorPhotoLifecycleTest, OpeningNotesThePhotoAmongRecentDocuments)
{
    EditorModel &model = makeEditor(Mode::aiEdit);
    const QUrl photo = writePhoto(QStringLiteral("recent.jpg"), 120, 80);
    model.open(photo);
    // Polled instead of checked once, so the test holds whether the entry is written during open
    // or some time after it.
    ASSERT_TRUE(waitFor([&] { return RecentDocuments::recentImageFiles(10).contains(photo); }));
}

// A file that turned out unreadable (truncated, or not an image under an image name)
// is not offered again among the recent photos; the readable ones stay.
TEST_F(EditorPhotoLifecycleTest, APhotoThatFailsToOpenLeavesTheRecentDocuments)
{
    EditorModel &model = makeEditor(Mode::aiEdit);
    const QUrl good = writePhoto(QStringLiteral("good.jpg"), 120, 80);
    model.open(good);
    ASSERT_TRUE(waitFor([&] { return model.status() == Status::ready; }));

    const QString broken = files.filePath(QStringLiteral("broken.jpg"));
    ASSERT_TRUE(writeBytes(broken, QByteArray("\xFF\xD8\xFF\xE0 truncated", 16)));
    QSignalSpy forgotten(&model, &EditorModel::recentDocumentsChanged);
    model.open(QUrl::fromLocalFile(broken));
    ASSERT_TRUE(waitFor([&] { return model.status() == Status::failed; }));
    ASSERT_TRUE(waitFor([&] { return forgotten.count() > 0; }));

    const QList<QUrl> recent = RecentDocuments::recentImageFiles(10);
    EXPECT_FALSE(recent.contains(QUrl::fromLocalFile(broken)));
    EXPECT_TRUE(recent.contains(good));
    // The list above is cut at ten entries. A false result here says that no entry for the file
    // was left to remove, wherever it might have stood.
    EXPECT_FALSE(RecentDocuments::forgetOpened(QUrl::fromLocalFile(broken))) << "nothing left to forget";
}

TEST_F(EditorPhotoLifecycleTest, UnsavedRendersMakeTheNextPhotoWait)
{
    struct Case {
        const char *name;
        QList<QString> savedFiles; // empty text: never saved
        bool parked;
    } cases[] = {
        {"one of three unsaved", {QStringLiteral("/out/1.png"), QString(), QStringLiteral("/out/3.png")}, true},
        {"all three saved", {QStringLiteral("/out/1.png"), QStringLiteral("/out/2.png"), QStringLiteral("/out/3.png")},
         false},
    };
    const QUrl first = writePhoto(QStringLiteral("first.jpg"), 200, 100);
    const QUrl second = writePhoto(QStringLiteral("second.jpg"), 100, 200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the editor of the previous case, so no parked URL or render carries over.
        // References to the earlier model end here.
        EditorModel &model = makeEditor(Mode::aiEdit);
        model.open(first);
        ASSERT_TRUE(waitFor([&] { return model.status() == Status::ready; }));
        QList<Render> renders;
        for (const QString &file : c.savedFiles)
            renders.append(renderSavedTo(file));
        model.setRenders(renders);

        // An empty URL is ignored even with unsaved renders in the strip: nothing is parked and
        // the current photo stays.
        model.requestOpen(QUrl()); // a cancelled panel
        EXPECT_TRUE(model.pendingOpenURL().isEmpty());
        EXPECT_EQ(model.photoURL(), first);

        // requestOpen is the asking route and parks the URL while any render is unsaved; one of
        // three is enough. open is the direct route and drops the renders without asking.
        model.requestOpen(second);
        if (c.parked) {
            EXPECT_EQ(model.pendingOpenURL(), second);
            EXPECT_EQ(model.photoURL(), first);
            EXPECT_EQ(model.renders().size(), 3);
            // "Discard and Open"
            model.open(model.pendingOpenURL());
        }
        // These three hold before the new photo is decoded: the URL, the renders and the parked
        // request change during the call itself. Only the pixels have to be waited for.
        EXPECT_TRUE(model.pendingOpenURL().isEmpty());
        EXPECT_EQ(model.photoURL(), second);
        EXPECT_TRUE(model.renders().isEmpty());
        ASSERT_TRUE(waitFor([&] { return model.status() == Status::ready; }));
        EXPECT_EQ(model.photo().size(), QSize(100, 200));
    }
}

TEST_F(EditorPhotoLifecycleTest, ClosingWithUnsavedRendersWaitsForConfirmation)
{
    EditorModel &model = makeEditor(Mode::aiEdit);
    model.open(writePhoto(QStringLiteral("a.jpg"), 200, 100));
    ASSERT_TRUE(waitFor([&] { return model.status() == Status::ready; }));
    model.setRenders({renderSavedTo(QString())});

    // Asking to close only raises the flag while a render is unsaved. The photo stays until
    // closePhoto is called, which also lowers the flag.
    model.requestClose();
    EXPECT_TRUE(model.pendingClose());
    EXPECT_FALSE(model.photo().isNull());

    // "Discard and Close"
    model.closePhoto();
    EXPECT_FALSE(model.pendingClose());
    EXPECT_EQ(model.status(), Status::empty);
    EXPECT_TRUE(model.renders().isEmpty());
    EXPECT_TRUE(model.photo().isNull());
    EXPECT_TRUE(model.photoCI().isNull());
    EXPECT_TRUE(model.photoURL().isEmpty());
    EXPECT_FALSE(model.sourcePixelSize().has_value());
    // Closing empties what belongs to the photo, but the mode is the user's choice and stays.
    EXPECT_EQ(model.mode(), Mode::aiEdit);

    // Without a photo, closing only puts a reopened render away.
    model.setDisplayedRender(renderSavedTo(QStringLiteral("/out/old.png")));
    model.requestClose();
    EXPECT_FALSE(model.displayedRender().has_value());
    EXPECT_FALSE(model.pendingClose());
}

TEST_F(EditorPhotoLifecycleTest, AFileThatIsNotAnImageKeepsThePreviousImageOnly)
{
    EditorModel &model = makeEditor();
    openSegmented(writePhoto(QStringLiteral("a.jpg"), 300, 200));
    model.setSelectedSky(writeSky(QStringLiteral("blue/plain"), Qt::blue));
    // A draft needs both the mask and a sky. Waiting for it makes sure there is one to lose when
    // the next open fails.
    ASSERT_TRUE(waitFor([&] { return !model.draft().isNull(); }));
    model.setRenders({renderSavedTo(QStringLiteral("/out/1.png"))});
    // QImage shares its data, so this copy has the same cache key as the model's image. Equal keys
    // further down mean that the very same image was kept, not an equal one made again.
    const QImage previous = model.photo();

    const QString text = files.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeBytes(text, "not a picture at all"));
    model.open(QUrl::fromLocalFile(text));
    ASSERT_TRUE(waitFor([&] { return model.status() == Status::failed; }));

    EXPECT_EQ(model.statusMessage(),
              QStringLiteral("Couldn't read notes.txt. Not an image of a supported type (JPEG, PNG, WebP, TIFF, HEIC or GIF)."));
    // The URL already names the file that failed while the picture is still the earlier one, so
    // photoURL and photo must not be taken as a pair after a failure.
    EXPECT_EQ(model.photoURL(), QUrl::fromLocalFile(text));
    EXPECT_EQ(model.photo().cacheKey(), previous.cacheKey());
    EXPECT_FALSE(model.photoCI().isNull());
    EXPECT_FALSE(model.photoAspect().has_value()); // so no generation can start
    EXPECT_FALSE(model.sourcePixelSize().has_value());
    EXPECT_FALSE(model.hasMask());
    EXPECT_TRUE(model.maskImage().isNull());
    EXPECT_TRUE(model.draft().isNull());
    EXPECT_TRUE(model.renders().isEmpty());
    EXPECT_FALSE(model.selectedSky().has_value());
    // The one run belongs to the first photo; the image kept on screen is not segmented again.
    EXPECT_EQ(segmentation->started, 1);
}

TEST_F(EditorPhotoLifecycleTest, AFailedOpenNamesTheFileFirstAndThenTheCause)
{
    EditorModel &model = makeEditor(Mode::upscale);
    const QString pipe = files.filePath(QStringLiteral("pipe.jpg"));
    // Opening a named pipe for reading normally blocks until a writer appears, and there is none
    // here. The file type therefore has to be checked before the content is read, or the decode
    // would hang. All three paths end in .jpg, so the name gives no hint.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = files.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));

    const struct {
        QString path;
        QString message;
    } cases[] = {
        {pipe, QStringLiteral("Couldn't read pipe.jpg. Not a regular file.")},
        {folder, QStringLiteral("Couldn't read folder.jpg. A folder, not a file.")},
        {files.filePath(QStringLiteral("gone.jpg")), QStringLiteral("Couldn't read gone.jpg. No such file.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        model.open(QUrl::fromLocalFile(c.path));
        ASSERT_TRUE(waitFor([&] { return model.status() == Status::failed; }));
        EXPECT_EQ(model.statusMessage(), c.message);
        // Returns the status to empty, so the wait for the next path can't be satisfied by this
        // failure.
        model.closePhoto();
    }
}

TEST_F(EditorPhotoLifecycleTest, AnotherPhotoOpenedDuringSegmentationDropsTheOldMask)
{
    // Each row fixes when the run for the first photo ends, compared with the decoding of the
    // second, and whether it ends in an error. In every row the outcome of that run must leave no
    // trace on the second photo.
    struct Case {
        const char *name;
        bool oldRunEndsFirst; // the first photo's segmentation ends before the second decodes
        bool oldRunFails;
    } cases[] = {
        {"second photo decodes first", false, false},
        {"first run ends first", true, false},
        {"first run fails after the second photo decoded", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model per case starts with no runs counted and no permits left over. It has to
        // be replaced before makeEditor, because the factory there captures the pointer by value.
        segmentation = std::make_shared<ScriptedSegmentation>();
        EditorModel &model = makeEditor();
        const QUrl a = writePhoto(QStringLiteral("a.jpg"), 300, 200);
        const QUrl b = writePhoto(QStringLiteral("b.jpg"), 200, 300, 0, 2);
        model.open(a);
        ASSERT_TRUE(waitFor([&] { return segmentation->started == 1; }));
        // The run for the first photo is waiting in acquire and looks at failNext only afterwards,
        // so a flag set now still reaches it.
        segmentation->failNext = c.oldRunFails;

        // Holds back the decoding of the second photo. This returns although a segmentation is
        // waiting, which works only because segmentation does not occupy the pool's single thread;
        // otherwise close would wait forever.
        if (c.oldRunEndsFirst)
            gate.close();
        model.open(b);
        if (c.oldRunEndsFirst) {
            segmentation->release();
            ASSERT_TRUE(waitFor([&] { return !model.segmenting(); }));
            // The first run has ended, but its result belongs to a photo that is no longer open,
            // so the status still speaks of the second photo, which is not decoded yet.
            EXPECT_EQ(model.status(), Status::loading);
            gate.open();
            // The run for the first photo has ended, so the second is segmented once decoded.
            ASSERT_TRUE(waitFor([&] { return segmentation->started == 2; }));
            EXPECT_EQ(model.status(), Status::segmenting);
            segmentation->release();
            ASSERT_TRUE(waitFor([&] { return model.hasMask() && !model.segmenting(); }));
            EXPECT_EQ(model.status(), Status::ready);
            continue;
        }

        // The second photo becomes ready while the first one's run is still waiting, so ready does
        // not imply that a mask exists or that segmentation is idle.
        ASSERT_TRUE(waitFor([&] { return model.status() == Status::ready; }));
        EXPECT_EQ(model.photo().size(), QSize(200, 300));
        EXPECT_TRUE(model.segmenting()); // the first photo's run still blocks a new one
        segmentation->release();
        ASSERT_TRUE(waitFor([&] { return !model.segmenting(); }));
        // The late answer is dropped whether it was a mask or an error: no mask, no failed status
        // and no message. Nor does its end start a run for the second photo, so the count stays at
        // 1.
        EXPECT_FALSE(model.hasMask());
        EXPECT_EQ(model.status(), Status::ready);
        EXPECT_EQ(model.statusMessage(), QString());
        EXPECT_EQ(segmentation->started, 1);

        // Leaving the sky mode and coming back segments the second photo.
        model.setMode(Mode::aiEdit);
        model.setMode(Mode::skyReplace);
        EXPECT_EQ(model.status(), Status::segmenting);
        segmentation->release();
        ASSERT_TRUE(waitFor([&] { return model.hasMask() && !model.segmenting(); }));
        EXPECT_EQ(segmentation->started, 2);
    }
}

TEST_F(EditorPhotoLifecycleTest, OpeningTheSameFileAgainKeepsTheArrivingMask)
{
    EditorModel &model = makeEditor();
    const QUrl a = writePhoto(QStringLiteral("a.jpg"), 300, 200);
    model.open(a);
    ASSERT_TRUE(waitFor([&] { return segmentation->started == 1; }));

    // The photo is decoded a second time while the first run still waits. Its mask is accepted all
    // the same because it belongs to the same file, so a second run is not needed.
    model.open(a);
    ASSERT_TRUE(waitFor([&] { return model.status() == Status::ready; }));
    segmentation->release();
    ASSERT_TRUE(waitFor([&] { return !model.segmenting(); }));
    EXPECT_TRUE(model.hasMask());
    EXPECT_EQ(model.status(), Status::ready);
    EXPECT_EQ(segmentation->started, 1);
}

TEST_F(EditorPhotoLifecycleTest, ASegmentationFailureIsShownAndTriedAgainOnReturningToTheSkyMode)
{
    EditorModel &model = makeEditor();
    segmentation->failNext = true;
    model.open(writePhoto(QStringLiteral("a.jpg"), 300, 200));
    // One permit lets exactly one run answer. That run also resets failNext as it reads it, so the
    // later attempt succeeds without the test clearing the flag.
    segmentation->release();
    ASSERT_TRUE(waitFor([&] { return model.status() == Status::failed; }));
    EXPECT_EQ(model.statusMessage(), QStringLiteral("The model ran out of memory."));
    EXPECT_FALSE(model.segmenting());
    EXPECT_FALSE(model.hasMask());

    // Returning to the sky mode without a mask is what starts a new attempt; the photo does not
    // have to be opened again.
    model.setMode(Mode::upscale);
    model.setMode(Mode::skyReplace);
    segmentation->release();
    ASSERT_TRUE(waitFor([&] { return model.hasMask() && !model.segmenting(); }));
    EXPECT_EQ(model.status(), Status::ready);
}

TEST_F(EditorPhotoLifecycleTest, TheWorkingCopyIsUprightAndAtMost2048WhileTheFileSizeIsKept)
{
    // The longer side is limited to 2048 and the other follows: 4000 * 2048 / 6000 = 1365.3,
    // giving 1365. Orientation 6 is a quarter turn, so a stored 600 x 400 becomes 400 x 600 and
    // its aspect 2:3. Smaller photos are not enlarged. The source size is upright too, but not
    // reduced.
    struct Case {
        const char *name;
        int width;
        int height;
        int orientation;
        QSize photo;
        QSizeF source;
        NB2AspectRatio aspect;
    } cases[] = {
        {"6000 x 4000", 6000, 4000, 0, {2048, 1365}, {6000, 4000}, NB2AspectRatio::r3x2},
        {"stored landscape, orientation 6", 600, 400, 6, {400, 600}, {400, 600}, NB2AspectRatio::r2x3},
        {"small square", 100, 100, 0, {100, 100}, {100, 100}, NB2AspectRatio::r1x1},
    };
    EditorModel &model = makeEditor(Mode::upscale);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Width times ten plus the orientation gives each case its own file: 60000.jpg, 6006.jpg
        // and 1000.jpg.
        model.open(writePhoto(QStringLiteral("%1.jpg").arg(c.width * 10 + c.orientation), c.width, c.height,
                              c.orientation));
        ASSERT_TRUE(waitFor([&] { return model.status() == Status::ready; }));
        EXPECT_EQ(model.photo().size(), c.photo);
        EXPECT_EQ(model.photoCI().width(), c.photo.width());
        EXPECT_EQ(model.photoCI().height(), c.photo.height());
        EXPECT_EQ(model.sourcePixelSize(), c.source);
        EXPECT_EQ(model.photoAspect(), c.aspect);
    }
}

TEST_F(EditorPhotoLifecycleTest, OnlyTheLatestOpenedPhotoIsApplied)
{
    EditorModel &model = makeEditor(Mode::aiEdit);
    const QUrl a = writePhoto(QStringLiteral("a.jpg"), 300, 200);
    const QUrl b = writePhoto(QStringLiteral("b.jpg"), 200, 300);
    QSignalSpy photoChanged(&model, &EditorModel::photoChanged);

    // With the worker held, neither decode can finish before both opens have been made, so the
    // first is out of date by the time its turn comes.
    gate.close();
    model.open(a);
    model.open(b);
    gate.open();
    ASSERT_TRUE(waitFor([&] { return model.status() == Status::ready; }));
    // Lets a result of the first photo arrive, if there is one, before the signals are counted.
    // Applying it would have raised the count to 2.
    settle();
    EXPECT_EQ(model.photo().size(), QSize(200, 300));
    EXPECT_EQ(photoChanged.count(), 1);

    // Closing while a photo decodes leaves the editor empty.
    gate.close();
    model.open(a);
    model.closePhoto();
    gate.open();
    // Nothing is expected to change, so there is no condition to wait for. Settling gives the
    // decoded photo its chance to appear before the checks.
    settle();
    EXPECT_EQ(model.status(), Status::empty);
    EXPECT_TRUE(model.photo().isNull());
}

TEST_F(EditorPhotoLifecycleTest, MaskFollowUpsOfAPhotoNoLongerOpenAreDropped)
{
    EditorModel &model = makeEditor();
    model.open(writePhoto(QStringLiteral("a.jpg"), 300, 200));
    ASSERT_TRUE(waitFor([&] { return segmentation->started == 1; }));

    // The mask arrives; its prepared image and the foreground colour wait behind the gate.
    gate.close();
    segmentation->release();
    ASSERT_TRUE(waitFor([&] { return model.hasMask(); }));
    // The follow-ups of the first photo finish only after this one has been opened. They must not
    // bring back a mask image or a foreground colour for a photo that is gone.
    model.open(writePhoto(QStringLiteral("b.jpg"), 200, 300));
    gate.open();
    ASSERT_TRUE(waitFor([&] { return !model.segmenting(); }));
    settle();

    EXPECT_EQ(model.photo().size(), QSize(200, 300));
    EXPECT_FALSE(model.hasMask());
    EXPECT_TRUE(model.maskImage().isNull());
    EXPECT_FALSE(model.foregroundMean().has_value());
    EXPECT_EQ(model.status(), Status::ready);
}

TEST_F(EditorPhotoLifecycleTest, OpeningClearsTheEditAspectOverrideOnly)
{
    EditorModel &model = makeEditor(Mode::aiEdit);
    model.edit()->setAspectOverride(NB2AspectRatio::r16x9);
    model.edit()->setPrompt(QStringLiteral("add a rainbow"));
    model.edit()->addReferences({QUrl::fromLocalFile(QStringLiteral("/refs/1.png"))});
    model.open(writePhoto(QStringLiteral("a.jpg"), 300, 200));
    // Checked without waiting, as the override is cleared within open and not when the photo
    // arrives. The prompt and the references don't depend on the photo's shape and stay.
    EXPECT_FALSE(model.edit()->aspectOverride().has_value());
    EXPECT_EQ(model.edit()->prompt(), QStringLiteral("add a rainbow"));
    EXPECT_EQ(model.edit()->references().size(), 1);
}

} // namespace
