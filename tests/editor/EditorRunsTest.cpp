/*
 * Runs the editor through whole generation runs against a fake render service on the loopback
 * address, and checks what the user sees, what was sent and what was saved. A run test makes its
 * editor, opens a photo and waits for it, fills in the mode's inputs, calls generate() and waits
 * on the phase or the render list before comparing. The reply, the output folder and the auto-save
 * setting belong to the harness and are changed before generate(), so that the run meets them. The
 * editor must exist before openReady(), which works on it. The tests at the end need no editor or
 * service: they call the functions that build labels, notes and requests directly.
 */
#include "RunsHarness.h"

#include "editor/RunRequest.h"
#include "imaging/ImageFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// Adds nothing to the harness; TEST_F takes the suite name from the class, so these tests get
// their own.
class EditorRunsTest : public RunsHarness
{
};

// Drops a kind that repeats the one just before it, so the number of signals within a phase
// doesn't matter: encoding, running, running, done becomes encoding, running, done. A kind that
// comes back after another one is kept, so a run that went backwards would still show.
QList<GenerationPhase::Kind> kindsOf(const QList<GenerationPhase> &phases)
{
    QList<GenerationPhase::Kind> kinds;
    for (const GenerationPhase &phase : phases) {
        if (kinds.isEmpty() || kinds.last() != phase.kind())
            kinds.append(phase.kind());
    }
    return kinds;
}

TEST_F(EditorRunsTest, ASkyRunEndsAsASavedRecordedDisplayedRender)
{
    EditorModel &model = makeRunEditor();
    const QUrl photo = writePhoto(QStringLiteral("Beach.jpg"), 400, 300);
    openReady(photo);
    Sky sky = writeSky(QStringLiteral("warm/golden"), QColor(250, 160, 40));
    sky.name = QStringLiteral("Golden Hour");
    EXPECT_FALSE(model.canGenerate()) << "no sky chosen";
    model.setSelectedSky(sky);
    // The spaces and the line break around the notes are there to be trimmed; the payload below
    // must hold just "keep the boats".
    model.setNotes(QStringLiteral("  keep the boats \n"));
    ASSERT_TRUE(model.canGenerate());

    QList<GenerationPhase> phases;
    // Connected before generate(), because the encoding phase is entered inside that call and
    // would be missed afterwards.
    QObject::connect(&model, &EditorModel::phaseChanged, [&] { phases.append(model.phase()); });
    const QUuid revealBefore = model.revealToken();
    model.generate();
    // Checked without returning to the event loop: generate() must have left idle by the time it
    // returns. The tests that call runEnds() straight after generate() depend on this, since
    // runEnds() succeeds at once on a phase that isn't busy.
    EXPECT_EQ(model.phase(), GenerationPhase::encoding());
    EXPECT_FALSE(model.canGenerate()) << "busy";
    ASSERT_TRUE(waitFor([&] { return model.phase().kind() == GenerationPhase::Kind::done; }));
    // Waited for separately, so the test doesn't require the render to be listed at the same
    // moment as the done phase.
    ASSERT_TRUE(waitFor([&] { return model.renders().size() == 1; }));

    EXPECT_EQ(kindsOf(phases), (QList<GenerationPhase::Kind>{GenerationPhase::Kind::encoding, GenerationPhase::Kind::running,
                                                             GenerationPhase::Kind::downloading, GenerationPhase::Kind::done}));
    const Render render = model.renders().first();
    EXPECT_EQ(render.tool, Mode::skyReplace);
    EXPECT_EQ(render.label, u"Golden Hour"_s);
    EXPECT_EQ(render.detail, u"1K"_s);
    EXPECT_EQ(render.image.size(), QSize(400, 300));
    // The thumbnail keeps the 4:3 shape: 400 x 300 scaled by 0.8 is 320 x 240.
    EXPECT_EQ(render.thumbnail.size(), QSize(320, 240));
    EXPECT_TRUE(render.adjustments.isNeutral());
    // Stops the test here when there is no URL, because the next lines dereference the optional.
    ASSERT_TRUE(render.savedURL);
    // The file name joins the photo's base name, the sky's name and the resolution.
    EXPECT_EQ(render.savedURL->fileName(), u"Beach-Golden Hour-1K.png"_s);
    EXPECT_EQ(decodeImage(render.savedURL->toLocalFile(), ImagePurpose::render)->size(), QSize(400, 300));
    ASSERT_EQ(library->records().size(), 1);
    EXPECT_EQ(library->records().first().file, u"Beach-Golden Hour-1K.png"_s);
    EXPECT_EQ(library->records().first().sourcePath, photo.toLocalFile());
    ASSERT_TRUE(model.displayedRender());
    EXPECT_EQ(model.displayedRender()->id, render.id);
    // The token has to differ from the one read before the run, which is how a new result can be
    // told from the previous state.
    EXPECT_NE(model.revealToken(), revealBefore);
    EXPECT_FALSE(model.hasUnsavedRenders());
    EXPECT_FALSE(model.canGenerate()) << "a render is on the canvas";

    const QJsonObject payload = server.lastPayload();
    EXPECT_EQ(payload.value(u"task"_s).toString(), u"sky"_s);
    // 400 x 300 reduces to 4:3; nothing in this test sets the ratio by hand.
    EXPECT_EQ(payload.value(u"aspectRatio"_s).toString(), u"4:3"_s);
    EXPECT_EQ(payload.value(u"resolution"_s).toString(), u"1K"_s);
    EXPECT_EQ(payload.value(u"notes"_s).toString(), u"keep the boats"_s);
    EXPECT_EQ(payload.value(u"skyMime"_s).toString(), u"image/png"_s);
    QFile skyFile(sky.previewURL.toLocalFile());
    ASSERT_TRUE(skyFile.open(QIODevice::ReadOnly));
    // The sky travels as base64 of the file's own bytes, so decoding the field must give back the
    // file exactly, with no re-encoding.
    EXPECT_EQ(QByteArray::fromBase64(payload.value(u"sky"_s).toString().toLatin1()), skyFile.readAll());
    EXPECT_FALSE(payload.contains(u"prompt"_s));
}

TEST_F(EditorRunsTest, AnEditSendsTheTrimmedPromptReferencesAndOverrideAndRemembersIt)
{
    EditorModel &model = makeRunEditor(Mode::aiEdit);
    openReady(writePhoto(QStringLiteral("square.jpg"), 300, 300));
    model.edit()->setPrompt(QStringLiteral("  make the sky a dramatic stormy sunset please \n"));
    model.edit()->setReferences({writePhoto(QStringLiteral("ref1.jpg"), 200, 100, 0, 2),
                                 writePhoto(QStringLiteral("ref2.png"), 100, 200, 0, 3)});
    // The photo is square, so the 16:9 in the payload can come from this override but not from the
    // photo's shape.
    model.edit()->setAspectOverride(NB2AspectRatio::r16x9);
    model.generate();
    ASSERT_TRUE(runEnds());
    // Prints the phase's message on failure, since a failed run also satisfies runEnds().
    ASSERT_EQ(model.phase().kind(), GenerationPhase::Kind::done) << model.phase().message().toStdString();
    ASSERT_TRUE(waitFor([&] { return model.renders().size() == 1; }));

    const QJsonObject payload = server.lastPayload();
    EXPECT_EQ(payload.value(u"task"_s).toString(), u"edit"_s);
    EXPECT_EQ(payload.value(u"prompt"_s).toString(), u"make the sky a dramatic stormy sunset please"_s);
    EXPECT_EQ(payload.value(u"aspectRatio"_s).toString(), u"16:9"_s);
    const QJsonArray references = payload.value(u"references"_s).toArray();
    ASSERT_EQ(references.size(), 2);
    // The second reference has a .png name but is declared as JPEG, so the type sent doesn't
    // follow the file's extension.
    EXPECT_EQ(references[1].toObject().value(u"mime"_s).toString(), u"image/jpeg"_s);
    EXPECT_FALSE(payload.contains(u"sky"_s));
    // The label is the first four words of the trimmed prompt, while the file name below uses the
    // fixed word "edit" and the list of recent prompts keeps the full text.
    EXPECT_EQ(model.renders().first().label, u"make the sky a"_s);
    EXPECT_EQ(model.renders().first().savedURL->fileName(), u"square-edit-1K.png"_s);
    EXPECT_EQ(model.edit()->recent().value(0), u"make the sky a dramatic stormy sunset please"_s);
}

TEST_F(EditorRunsTest, AnUnreadableReferenceFailsTheRunBeforeAnythingIsSent)
{
    EditorModel &model = makeRunEditor(Mode::aiEdit);
    openReady(writePhoto(QStringLiteral("photo.jpg"), 300, 200));
    const QString broken = files.filePath(QStringLiteral("broken.jpg"));
    // The file exists but holds plain text, so the run fails on decoding and not on a missing
    // file.
    ASSERT_TRUE(writeBytes(broken, "not an image"));
    model.edit()->setPrompt(QStringLiteral("brighter"));
    // The broken file comes last, behind two good ones: a run that sent anything before it had
    // read all references would show up in the call count.
    model.edit()->setReferences({writePhoto(QStringLiteral("a.jpg"), 50, 50), writePhoto(QStringLiteral("b.jpg"), 50, 50),
                                 QUrl::fromLocalFile(broken)});
    model.generate();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(model.phase().kind(), GenerationPhase::Kind::failed);
    EXPECT_EQ(model.phase().message(), description(ImageEncodingError::unreadable));
    EXPECT_EQ(server.calls(), 0);
    EXPECT_TRUE(model.renders().isEmpty());
}

TEST_F(EditorRunsTest, FailuresOfTheServiceShowTheirWords)
{
    // Pairs each kind of reply with the exact message the failed phase must carry.
    const struct {
        QString name;
        FakeRenderService::Reply reply;
        QString message;
    } cases[] = {
        {u"code 13"_s, FakeRenderService::Reply::internal, FakeRenderService::kInternalMessage},
        {u"code 16"_s, FakeRenderService::Reply::unauthenticated, u"Sign in required."_s},
        {u"an HTML page"_s, FakeRenderService::Reply::htmlPage, u"Result was not a decodable image."_s},
        {u"a file URL"_s, FakeRenderService::Reply::fileUrl, u"Unexpected response from server."_s},
    };
    EditorModel &model = makeRunEditor(Mode::upscale);
    openReady(writePhoto(QStringLiteral("photo.jpg"), 300, 200));
    // One editor serves all cases, so canGenerate() at the top of each later round also proves
    // that a failed run can be followed by another. The old failure is still the current phase at
    // that point, and generate() has to replace it before runEnds() looks.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        server.setReply(c.reply);
        ASSERT_TRUE(model.canGenerate());
        model.generate();
        ASSERT_TRUE(runEnds());
        EXPECT_EQ(model.phase(), GenerationPhase::failed(c.message));
        EXPECT_TRUE(model.renders().isEmpty());
    }
}

TEST_F(EditorRunsTest, ASignInThatFailsFailsTheRun)
{
    // Replaces the connection made in SetUp() with a loopback port where normally nothing listens,
    // so the attempt fails without leaving the machine.
    connectTo(QUrl(QStringLiteral("http://127.0.0.1:1")));
    EditorModel &model = makeRunEditor(Mode::upscale);
    openReady(writePhoto(QStringLiteral("photo.jpg"), 300, 200));
    model.generate();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(model.phase().kind(), GenerationPhase::Kind::failed);
    EXPECT_FALSE(model.phase().message().isEmpty());
    // The fake service is still up, but the editor's connection no longer points to it, so its
    // count stays at zero.
    EXPECT_EQ(server.calls(), 0);
}

TEST_F(EditorRunsTest, CancellingMidDownloadEndsIdleAndAddsNothing)
{
    server.setReply(FakeRenderService::Reply::slowDownload);
    EditorModel &model = makeRunEditor(Mode::upscale);
    openReady(writePhoto(QStringLiteral("photo.png"), 300, 200));
    model.generate();
    // Waits for this exact phase so that the cancel lands during the download and not during the
    // call before it.
    ASSERT_TRUE(waitFor([&] { return model.phase() == GenerationPhase::downloading(); }));
    model.cancelGeneration();
    // Cancelling takes effect within the call; the transfer itself may end later, which is why the
    // service is waited for next.
    EXPECT_EQ(model.phase(), GenerationPhase::idle());
    ASSERT_TRUE(waitFor([&] { return server.slowDownloadAbandoned(); }));
    // Leaves time for a late result or error to arrive, which would change the phase or add a
    // render.
    QTest::qWait(200);
    EXPECT_EQ(model.phase(), GenerationPhase::idle());
    EXPECT_TRUE(model.renders().isEmpty());
    EXPECT_TRUE(model.canGenerate());
}

TEST_F(EditorRunsTest, OpeningAnotherPhotoDuringARunDropsItsResult)
{
    server.setReply(FakeRenderService::Reply::slowCall);
    EditorModel &model = makeRunEditor(Mode::upscale);
    openReady(writePhoto(QStringLiteral("first.jpg"), 300, 200));
    model.generate();
    ASSERT_TRUE(waitFor([&] { return model.phase() == GenerationPhase::running(); }));
    // The first run's call may already be counted here, so the later check compares with this
    // number and not with zero.
    const int calls = server.calls();
    openReady(writePhoto(QStringLiteral("second.jpg"), 200, 300));
    EXPECT_EQ(model.phase(), GenerationPhase::idle());
    // Gives the slow reply time to come in; if the old run were still alive, it would go on and
    // change the phase or the renders.
    QTest::qWait(300);
    EXPECT_EQ(server.calls(), calls);
    EXPECT_EQ(model.phase(), GenerationPhase::idle());
    EXPECT_TRUE(model.renders().isEmpty());
}

TEST_F(EditorRunsTest, AFailedAutoSaveKeepsTheRenderUnsavedAndSaysWhy)
{
    const QString blocker = files.filePath(QStringLiteral("blocked"));
    // A regular file stands where a parent folder is needed, so creating the output folder fails
    // whatever the user's permissions are.
    ASSERT_TRUE(writeBytes(blocker, "a file where the folder should be"));
    library->useFolder(QUrl::fromLocalFile(blocker + QStringLiteral("/out")));
    EditorModel &model = makeRunEditor(Mode::upscale);
    openReady(writePhoto(QStringLiteral("photo.jpg"), 300, 200));
    model.generate();
    // Waits for the render and not for the phase, because here the run ends as failed although it
    // did produce an image.
    ASSERT_TRUE(waitFor([&] { return model.renders().size() == 1; }));
    EXPECT_EQ(model.phase().kind(), GenerationPhase::Kind::failed);
    EXPECT_TRUE(model.phase().message().startsWith(u"Rendered, but auto-save failed: "_s)) << model.phase().message().toStdString();
    // Something must follow the fixed prefix, namely the reason for the failure.
    EXPECT_GT(model.phase().message().size(), QString(u"Rendered, but auto-save failed: "_s).size());
    EXPECT_FALSE(model.renders().first().savedURL);
    EXPECT_TRUE(model.hasUnsavedRenders());
    EXPECT_TRUE(model.displayedRender());
}

TEST_F(EditorRunsTest, AnUpscaleIsLabelledByFactorAndApproach)
{
    // With auto-save off the run still ends as done, and the render simply has no URL.
    library->setAutoSave(false);
    EditorModel &model = makeRunEditor(Mode::upscale);
    openReady(writePhoto(QStringLiteral("IMG.jpg"), 300, 200));
    model.upscale()->setFactor(2);
    model.generate();
    ASSERT_TRUE(waitFor([&] { return model.renders().size() == 1; }));
    const Render render = model.renders().first();
    EXPECT_EQ(render.label, QStringLiteral("Upscale 2x · ") + model.upscale()->approach().title);
    EXPECT_EQ(render.detail, u"2x"_s);
    EXPECT_FALSE(render.savedURL);
    EXPECT_EQ(model.phase().kind(), GenerationPhase::Kind::done);
    const QJsonObject payload = server.lastPayload();
    EXPECT_EQ(payload.value(u"upscaleFactor"_s).toDouble(), 2.0);
    EXPECT_EQ(payload.value(u"upscaleModel"_s).toString(), model.upscale()->approach().falModel);
    // Reads back the file that writePhoto() stored under this name, to compare it byte for byte
    // with what was sent.
    QFile photo(files.filePath(QStringLiteral("IMG.jpg")));
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray::fromBase64(payload.value(u"photo"_s).toString().toLatin1()), photo.readAll())
        << "a JPEG is sent unchanged for an upscale";
}

TEST(RunRequestTest, EditLabelsTakeFourWordsAndAtMost28Characters)
{
    // The second row shows the limit of 28: "extraordinarily" has 15 characters, the space makes
    // 16, "magnificent" 27 and the next space 28. The cut falls there and the trailing space
    // stays, so the expected label ends in one. Runs of spaces collapse to one, and an empty or
    // blank prompt gives "Edit".
    const struct {
        QString prompt;
        QString label;
    } cases[] = {
        {u"make the sky a dramatic stormy sunset please"_s, u"make the sky a"_s},
        {u"extraordinarily magnificent overwhelmingly beautiful"_s, u"extraordinarily magnificent "_s},
        {u"  two  words "_s, u"two words"_s},
        {u""_s, u"Edit"_s},
        {u"   "_s, u"Edit"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prompt.toStdString());
        EXPECT_EQ(editLabel(c.prompt), c.label);
    }
}

TEST(RunRequestTest, NotesAreTrimmedAndCutOrLeftOut)
{
    // Blank notes give no value at all, not an empty string, which lets the caller leave the field
    // out.
    EXPECT_EQ(runNotes(QStringLiteral(" \n ")), std::nullopt);
    EXPECT_EQ(runNotes(QStringLiteral("\tcalm sea\n")), QStringLiteral("calm sea"));
    // Longer notes are cut to 300 characters and not refused.
    EXPECT_EQ(runNotes(QString(400, QLatin1Char('a')))->size(), 300);
}

TEST(RunRequestTest, BuildsThePhotoAndSkyByModeAndFileType)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString big = folder.filePath(QStringLiteral("big.jpg"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(4000, 1000), big));
    // The upper-case extension checks that the file type is recognised whatever its case.
    const QString png = folder.filePath(QStringLiteral("photo.PNG"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(120, 80), png));
    const QString sky = folder.filePath(QStringLiteral("sky.png"));
    ASSERT_TRUE(writeImageFile(makeSkyLikeImage(64, 32), sky));

    GenerationInputs inputs;
    inputs.task = GenerationTask::sky;
    inputs.photo = QUrl::fromLocalFile(big);
    inputs.resolution = OutputResolution::four;
    inputs.skyFile = QUrl::fromLocalFile(sky);
    GenerationRequest request = makeRequest(inputs);
    EXPECT_EQ(request.photoMIME, u"image/jpeg"_s);
    // The long edge is brought down to 3072 and the shape is kept: 4000 x 1000 becomes 3072 x 768.
    EXPECT_EQ(decodeImageData(request.photoJPEG)->size(), QSize(3072, 768));
    EXPECT_EQ(request.skyMIME, u"image/png"_s);
    QFile skyFile(sky);
    ASSERT_TRUE(skyFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(request.sky, skyFile.readAll());

    // The photo and the sky carry over from the first request; the lower resolution brings the
    // long edge to 1024, so the height is 256.
    inputs.resolution = OutputResolution::half;
    inputs.flip = true;
    request = makeRequest(inputs);
    EXPECT_EQ(decodeImageData(request.photoJPEG)->size(), QSize(1024, 256));
    EXPECT_EQ(request.skyMIME, u"image/jpeg"_s) << "a mirrored sky is sent as JPEG";

    // Clears the sky file and the flip, which would otherwise carry over into the upscale request.
    inputs = {};
    inputs.task = GenerationTask::upscale;
    inputs.photo = QUrl::fromLocalFile(png);
    request = makeRequest(inputs);
    EXPECT_EQ(request.photoMIME, u"image/png"_s);
    QFile pngFile(png);
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
    // For an upscale the PNG goes out byte for byte, so photoJPEG holds PNG data here and
    // photoMIME is what tells the format.
    EXPECT_EQ(request.photoJPEG, pngFile.readAll());
    EXPECT_FALSE(request.sky);
}

} // namespace
