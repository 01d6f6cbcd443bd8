/*
 * Takes one editor model and one main window through a chain of states and has the grabber save a
 * picture of each. States are set from outside, through the model's setters and through properties
 * of QML objects looked up by name. Later screens build on earlier ones: the photo, the chosen sky
 * and the list of renders stay in place, which is why temporary switches such as the notes row are
 * turned off again after their shot. Results are gathered in one flag, so a failed screen is
 * reported and the following ones are still taken.
 */
#include "RenderScenes.h"

#include "SampleImages.h"
#include "ScreenGrabber.h"

#include "core/Render.h"
#include "core/Resources.h"
#include "editor/EditorModel.h"
#include "imaging/Thumbnail.h"
#include "ui/AppSetup.h"
#include "ui/EditorTypes.h"
#include "updates/UpdaterService.h"

#include <QDir>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTextStream>

#include <memory>

namespace {

// Hands the flag back unchanged, so a check can be reported and folded into the running result in
// one expression. Nothing is written on success.
bool report(bool ok, const QString &what)
{
    if (!ok)
        QTextStream(stderr) << "velmora-screenshots: " << what << '\n';
    return ok;
}

// Builds a finished render without any render job. The index drives everything that differs: odd
// ones are mirrored, and hue, label and elapsed time change. Index 4 gives hue (4 * 53 + 15) % 360
// = 227, the label Dusk and 13.4 as elapsed time.
Render sampleRender(int index, Mode tool = Mode::skyReplace)
{
    static const QStringList labels = {QStringLiteral("Amber"), QStringLiteral("Violet"), QStringLiteral("Ember"),
                                       QStringLiteral("Haze"), QStringLiteral("Dusk"), QStringLiteral("Glow")};
    QImage image = sampleLandscape(1600, 1066).mirrored(index % 2 == 1, false);
    {
        // The inner block ends the painter before the image is handed to the render and the
        // thumbnail.
        QPainter painter(&image);
        // Tints the top 9/20 of the picture, 479 of 1066 rows in integer arithmetic. The alpha of
        // 150 lets the sky and clouds show through.
        painter.fillRect(QRect(0, 0, image.width(), image.height() * 9 / 20),
                         QColor::fromHsv((index * 53 + 15) % 360, 170, 230, 150));
    }
    Render render;
    render.tool = tool;
    // Labels wrap around after six, so the seventh render (index 6) is Amber again, though its hue
    // is 333 and not 15.
    render.label = labels.at(index % labels.size());
    render.resolution = OutputResolution::two;
    render.detail = QStringLiteral("2K");
    render.elapsed = 9.4 + index;
    render.image = image;
    // If no thumbnail can be made, the full image stands in, so the render still has a picture to
    // show.
    render.thumbnail = makeThumbnail(320, image).value_or(image);
    return render;
}

// Searches the whole tree of child objects by objectName, not by QML id, and gives null when there
// is no match. A renamed object is therefore noticed only at run time.
QObject *find(QObject *root, const char *name)
{
    return root->findChild<QObject *>(QString::fromLatin1(name));
}

// Shows the control bar in its own gallery window, with the phase set on that window and the mode
// and notes set on the shared model. It leaves the model in sky mode with empty notes.
bool captureControlBar(QQmlEngine &engine, ScreenGrabber &grabber, EditorModel &model)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/screenshots/ControlBarGallery.qml")));
    std::unique_ptr<QObject> root(component.create());
    // The cast gives null both when creation failed and when the root is not a window, so one
    // check covers both.
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (window == nullptr)
        return report(false, component.errorString());
    bool ok = true;
    const auto shot = [&](const QString &name, const GenerationPhase &phase) {
        window->setProperty("phase", QVariant::fromValue(phase));
        // The capture stands to the left of the && so that it runs even after an earlier shot has
        // failed.
        ok = report(grabber.capture(window, QStringLiteral("control-bar-") + name, 400), name) && ok;
    };
    model.setMode(Mode::skyReplace);
    shot(QStringLiteral("sky-ready"), GenerationPhase::idle());
    shot(QStringLiteral("sky-encoding"), GenerationPhase::encoding());
    shot(QStringLiteral("sky-queued"), GenerationPhase::queued(3));
    shot(QStringLiteral("sky-running"), GenerationPhase::running());
    shot(QStringLiteral("sky-downloading"), GenerationPhase::downloading());
    shot(QStringLiteral("sky-done"), GenerationPhase::done(12.34));
    shot(QStringLiteral("failed"), GenerationPhase::failed(QStringLiteral("The render service is busy. Try again in a minute.")));
    model.setNotes(QStringLiteral("keep the reflection in the lake"));
    shot(QStringLiteral("sky-with-notes"), GenerationPhase::idle());
    // Notes belong to the model and not to the phase, so they would outlast this shot if they were
    // not cleared.
    model.setNotes(QString());
    model.setMode(Mode::aiEdit);
    shot(QStringLiteral("edit-idle"), GenerationPhase::idle());
    shot(QStringLiteral("edit-running"), GenerationPhase::running());
    model.setMode(Mode::upscale);
    shot(QStringLiteral("upscale-idle"), GenerationPhase::idle());
    shot(QStringLiteral("upscale-queued"), GenerationPhase::queued());
    model.setMode(Mode::skyReplace);
    return ok;
}

} // namespace

// Ends early only when the main window or its canvas is missing, since the screens that follow
// depend on both. Otherwise it goes through to the end and returns false if a reported step
// failed.
bool captureRenderScenes(ScreenGrabber &grabber)
{
    const QString samples = qEnvironmentVariable("VELMORA_SCREENSHOT_SAMPLES");
    const QString photoPath = QDir(samples).filePath(QStringLiteral("IMG_0108.jpg"));
    // The photo has to exist as a file because the model opens it by URL further down.
    sampleLandscape(1800, 1200).save(photoPath, "JPEG", 92);

    // Declared before the engine so that it is destroyed after it: the QML objects go first, then
    // the model they use.
    auto editor = std::make_unique<EditorModel>(resourceDirectory());
    EditorModel &model = *editor;
    // Must come before the main window is loaded, so that its QML finds this model from the start.
    // The singleton gets a plain pointer; ownership stays with the unique_ptr.
    EditorSingleton::setInstance(editor.get());
    bool ok = true;

    QQmlApplicationEngine engine;
    ui::configureEngine(engine);
    engine.load(ui::mainWindowUrl());
    if (engine.rootObjects().isEmpty())
        return report(false, QStringLiteral("the main window did not load"));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    window->resize(1280, 800);
    QObject *canvas = find(window, "canvas");
    if (canvas == nullptr)
        return report(false, QStringLiteral("no canvas"));

    // A render opened from the library, without its photo.
    Render saved = sampleRender(4);
    // Only the URL is set; no file is written there. Index 4 carries the label Dusk, which agrees
    // with this file name.
    saved.savedURL = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Pictures/Velmora/IMG_0108-Dusk-2K.png"));
    model.setDisplayedRender(saved);
    ok = report(grabber.capture(window, QStringLiteral("saved-render-bar"), 600), QStringLiteral("saved-render-bar")) && ok;
    model.setDisplayedRender(std::nullopt);

    model.open(QUrl::fromLocalFile(photoPath));
    // A failed status also counts as settled, so a photo that cannot be opened does not use up the
    // whole minute. Segmentation is asked about separately from the status.
    const auto settled = [&model] {
        return (model.status() == EditorModel::Status::ready || model.status() == EditorModel::Status::failed)
               && !model.segmenting();
    };
    ok = report(ScreenGrabber::waitUntil(settled, 60000), QStringLiteral("the photo did not settle")) && ok;
    const QList<SkyCategory> &categories = model.catalog().categories();
    if (!categories.isEmpty() && !categories.first().skies.isEmpty())
        model.setSelectedSkyID(categories.first().skies.first().id);
    // The result is not reported: if no draft appears in time, the screens are taken without one.
    ScreenGrabber::waitUntil([&model] { return !model.visibleDraft().isNull(); }, 60000);

    canvas->setProperty("showNotes", true);
    model.setNotes(QStringLiteral("keep the reflection in the lake, match the warm light"));
    ok = report(grabber.capture(window, QStringLiteral("control-bar-instructions-row")), QStringLiteral("instructions")) && ok;
    canvas->setProperty("showNotes", false);
    model.setNotes(QString());

    QList<Render> renders;
    for (int i = 0; i < 7; ++i)
        renders.append(sampleRender(i));
    // One render of the seven is marked as saved, so the strip shows both kinds. Index 1 is
    // labelled Violet, as in the file name.
    renders[1].savedURL = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Pictures/Velmora/IMG_0108-Violet-2K.png"));
    model.setRenders(renders);
    model.setDisplayedRender(renders.last());
    ok = report(grabber.capture(window, QStringLiteral("strip-several-renders"), 900), QStringLiteral("strip")) && ok;

    // Read after the last render became the displayed one. When it is null the adjustment calls
    // are skipped, but both panel screens are still taken.
    QObject *displayed = canvas->property("displayed").value<QObject *>();
    canvas->setProperty("showAdjust", true);
    ok = report(grabber.capture(window, QStringLiteral("adjust-panel-neutral")), QStringLiteral("adjust-neutral")) && ok;
    if (displayed != nullptr) {
        // The method is found by name at run time, so its name and argument types must match the
        // target exactly; a mismatch is not a compile error.
        QMetaObject::invokeMethod(displayed, "setAdjustment", Q_ARG(QString, QStringLiteral("contrast")), Q_ARG(double, 1.3));
        QMetaObject::invokeMethod(displayed, "setAdjustment", Q_ARG(QString, QStringLiteral("exposure")), Q_ARG(double, -0.6));
        QMetaObject::invokeMethod(displayed, "setAdjustment", Q_ARG(QString, QStringLiteral("temperature")), Q_ARG(double, 0.35));
    }
    ok = report(grabber.capture(window, QStringLiteral("adjust-panel-changed"), 900), QStringLiteral("adjust-changed")) && ok;
    canvas->setProperty("showAdjust", false);
    // Undoes the three adjustments so that the compare and reveal screens show the render as it
    // was.
    if (displayed != nullptr)
        QMetaObject::invokeMethod(displayed, "resetAdjustments");

    canvas->setProperty("isComparing", true);
    ok = report(grabber.capture(window, QStringLiteral("compare-held")), QStringLiteral("compare-held")) && ok;
    canvas->setProperty("isComparing", false);

    canvas->setProperty("reveal", 0.45);
    canvas->setProperty("revealBegun", true);
    // A settle time of 100 ms instead of the default 700 leaves little time for the halfway value
    // to move on.
    ok = report(grabber.capture(window, QStringLiteral("strip-reveal-halfway"), 100), QStringLiteral("reveal")) && ok;
    canvas->setProperty("reveal", 1.0);

    // The settings window, signed out and signed in.
    QObject *settingsWindowObject = find(window, "settingsWindow");
    // A missing object and one that is not a window both end as null here and are reported in the
    // else branch.
    auto *settings = qobject_cast<QQuickWindow *>(settingsWindowObject);
    if (settings != nullptr) {
        settings->show();
        ok = report(grabber.capture(settings, QStringLiteral("settings-signed-out"), 600), QStringLiteral("settings")) && ok;
        // Setting the property is enough to switch the view; no sign-in takes place.
        settings->setProperty("accountID", QStringLiteral("Vq3xK9tLm2RbP7wZs4NfH8cYd1Ej"));
        ok = report(grabber.capture(settings, QStringLiteral("settings-signed-in"), 300), QStringLiteral("settings")) && ok;
        settings->hide();
    } else {
        ok = report(false, QStringLiteral("no settings window"));
    }

    // Each update dialog over the main window.
    if (QObject *dialog = find(window, "updateDialog")) {
        // Fills in every text for each outcome, so no shot depends on what the one before it left
        // behind. The main window is grabbed, as the dialog appears over it.
        const auto shot = [&](const QString &name, UpdaterService::Outcome outcome) {
            dialog->setProperty("outcome", int(outcome));
            dialog->setProperty("currentVersion", UpdaterService::builtVersion());
            dialog->setProperty("availableVersion", QStringLiteral("0.2.0"));
            dialog->setProperty("releaseNotes",
                                QStringLiteral("• Skies keep the warm light of the photo\n• Faster exports\n• The strip scrolls to new renders"));
            dialog->setProperty("failureMessage", UpdaterService::unverifiedMessage());
            QMetaObject::invokeMethod(dialog, "open");
            ok = report(grabber.capture(window, QStringLiteral("update-") + name, 500), name) && ok;
            QMetaObject::invokeMethod(dialog, "close");
            // Gives the dialog time to finish closing before the next shot opens it again.
            ScreenGrabber::runFor(300);
        };
        shot(QStringLiteral("up-to-date"), UpdaterService::Outcome::upToDate);
        shot(QStringLiteral("available"), UpdaterService::Outcome::updateAvailable);
        shot(QStringLiteral("unverified"), UpdaterService::Outcome::failed);
    } else {
        ok = report(false, QStringLiteral("no update dialog"));
    }

    ok = captureControlBar(engine, grabber, model) && ok;

    // Clears the pointer while the model still exists; the engine and then the model are destroyed
    // on return.
    EditorSingleton::setInstance(nullptr);
    return ok;
}
