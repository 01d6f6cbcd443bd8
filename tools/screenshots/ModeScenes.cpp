/*
 * Captures the edit and upscale modes by setting their state directly and photographing the window
 * after each change. captureModes() writes its sample files, resets EditState and UpscaleState,
 * and then loads one window that serves the whole series. Pointer and drag scenes find an item by
 * name, send the window a made-up event and undo it afterwards, so that the next scene starts
 * without the hover or highlight. The sample folder comes from an environment variable that has to
 * be set beforehand. Failures are reported and collected in one result.
 */
#include "ModeScenes.h"

#include "SampleImages.h"
#include "ScreenGrabber.h"

#include "core/Resources.h"
#include "editor/EditorModel.h"
#include "modes/EditState.h"
#include "modes/UpscaleState.h"
#include "ui/AppSetup.h"
#include "ui/EditorTypes.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>

#include <memory>
#include <optional>

namespace {

// Returns ok as it came, so the caller can combine it with the result so far.
bool report(bool ok, const QString &what)
{
    if (!ok)
        QTextStream(stderr) << "velmora-screenshots: " << what << '\n';
    return ok;
}

// Written as JPEG whatever the name says, and returned as a local file address ready for the
// model.
QUrl writeSample(const QString &folder, const QString &name, const QImage &image)
{
    const QString path = QDir(folder).filePath(name);
    image.save(path, "JPEG", 90);
    return QUrl::fromLocalFile(path);
}

// Reference images that can be told apart at tile size.
QList<QUrl> writeReferences(const QString &folder)
{
    const QStringList names = {QStringLiteral("lantern.jpg"), QStringLiteral("red-boat.jpg"),
                               QStringLiteral("old-bench.jpg")};
    QList<QUrl> files;
    for (int i = 0; i < names.size(); ++i) {
        QImage image = sampleLandscape(480, 360).mirrored(i % 2 == 1, false);
        QPainter painter(&image);
        // The tint hues are 20, 130 and 240, and the ellipse radii below are 70, 58 and 46, so the
        // three differ in colour and in shape.
        painter.fillRect(image.rect(), QColor::fromHsv(20 + i * 110, 170, 220, 110));
        painter.setBrush(QColor::fromHsv(200 + i * 50, 90, 60));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(240, 200), 70 - i * 12, 70 - i * 12);
        painter.end();
        files.append(writeSample(folder, names[i], image));
    }
    return files;
}

// Waits for either outcome, so a photo that fails ends the wait early, and then returns true just
// for ready. Running out of time also gives false.
bool openAndSettle(EditorModel *model, const QUrl &photo)
{
    model->open(photo);
    return ScreenGrabber::waitUntil(
        [model] {
            return model->status() == EditorModel::Status::ready || model->status() == EditorModel::Status::failed;
        },
        60000)
           && model->status() == EditorModel::Status::ready;
}

// Searches the object tree, where menus can be found although they are not items in the visual
// tree; null when the name is missing.
QObject *findView(QQuickWindow *window, const char *name)
{
    return window->findChild<QObject *>(QString::fromLatin1(name));
}

// Through the visual tree, where the items a Repeater makes are.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The centre of a view in the window, or nothing when there is no such view.
std::optional<QPointF> centreOf(QQuickWindow *window, const char *name)
{
    QQuickItem *item = findItem(window->contentItem(), QString::fromLatin1(name));
    if (item == nullptr)
        return std::nullopt;
    // Scene coordinates are the window's own, so the point can go into an event unchanged.
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

void movePointer(QQuickWindow *window, QPointF point)
{
    QMouseEvent move(QEvent::MouseMove, point, window->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QGuiApplication::sendEvent(window, &move);
}

} // namespace

bool captureModes(ScreenGrabber &grabber)
{
    const QString samples = qEnvironmentVariable("VELMORA_SCREENSHOT_SAMPLES");
    const QUrl landscape = writeSample(samples, QStringLiteral("IMG_2210.jpg"), sampleLandscape(1800, 1200));
    // The large photo serves the upscale scenes, where 4032 x 3024 becomes 8064 x 6048 at 2x and
    // 16128 x 12096 at 4x. It is also the file dragged over the reference strip.
    const QUrl large = writeSample(samples, QStringLiteral("IMG_2211.jpg"), sampleLandscape(4032, 3024));
    const QList<QUrl> references = writeReferences(samples);

    auto editor = std::make_unique<EditorModel>(resourceDirectory());
    EditorModel *model = editor.get();
    // Set before the QML is loaded, so the window finds this model from its first binding on.
    EditorSingleton::setInstance(model);
    EditState *edit = model->edit();
    UpscaleState *upscale = model->upscale();
    // Prompt, recent prompts and references are emptied, so that "edit-empty" shows an untouched
    // mode whatever was stored before.
    edit->setPrompt(QString());
    for (const QString &prompt : edit->recent())
        edit->forget(prompt);
    edit->setReferences({});
    upscale->setApproachID(QStringLiteral("best"));
    upscale->setFactor(2);

    QQmlApplicationEngine engine;
    ui::configureEngine(engine);
    engine.load(ui::mainWindowUrl());
    // constFirst() needs a list that is not empty, and the list is empty when loading failed.
    auto *window = engine.rootObjects().isEmpty() ? nullptr
                                                  : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (window == nullptr)
        return report(false, QStringLiteral("the main window did not load for the modes"));
    window->resize(1280, 800);
    bool ok = true;

    model->setMode(Mode::aiEdit);
    ok = report(grabber.capture(window, QStringLiteral("edit-empty")), QStringLiteral("edit-empty")) && ok;

    ok = report(openAndSettle(model, landscape), QStringLiteral("the edit photo did not open")) && ok;
    // Fills the recent prompts, which were cleared above, before the first scene with a photo.
    edit->remember(QStringLiteral("Turn the hills green and the sky a clear spring blue"));
    edit->remember(QStringLiteral("Add a small red boat on the lake"));
    // at() does not check for a missing entry at run time in release builds, so the starter list
    // must hold at least four.
    edit->setPrompt(EditState::starters().at(3).prompt);
    ok = report(grabber.capture(window, QStringLiteral("edit-starter")), QStringLiteral("edit-starter")) && ok;

    edit->setPrompt(EditState::starters().at(0).prompt);
    edit->addReferences(references);
    edit->setAspectOverride(NB2AspectRatio::r16x9);
    // The pointer over the second reference: its remove button and its file name.
    ScreenGrabber::runFor(300); // the tiles take their places
    // Looked up after the pause, because a position read during layout would put the pointer
    // beside the tile. The index counts from zero, so 1 is the second.
    const std::optional<QPointF> tile = centreOf(window, "referenceTile-1");
    ok = report(tile.has_value(), QStringLiteral("no reference tile")) && ok;
    if (tile)
        movePointer(window, *tile);
    ok = report(grabber.capture(window, QStringLiteral("edit-references"), 1200), QStringLiteral("edit-references"))
         && ok;
    // Takes the pointer off the tile, which ends its hover state before the drag scene.
    movePointer(window, QPointF(5, 300));

    // Files dragged over the strip light up the add tile.
    const std::optional<QPointF> strip = centreOf(window, "referenceStrip");
    ok = report(strip.has_value(), QStringLiteral("no reference strip")) && ok;
    if (strip) {
        // The drag event keeps a pointer to this data without owning it, so the data must live
        // until the event has been handled.
        QMimeData files;
        files.setUrls({large});
        QDragEnterEvent enter(strip->toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &enter);
        // Taken between enter and leave, since the leave event below puts the highlight out again.
        ok = report(grabber.capture(window, QStringLiteral("edit-references-drag")),
                    QStringLiteral("edit-references-drag")) && ok;
        QDragLeaveEvent leave;
        QGuiApplication::sendEvent(window, &leave);
    }

    if (QObject *menu = findView(window, "aspectMenu")) {
        QMetaObject::invokeMethod(menu, "open");
        ok = report(grabber.capture(window, QStringLiteral("edit-aspect-menu")), QStringLiteral("edit-aspect-menu"))
             && ok;
        QMetaObject::invokeMethod(menu, "close");
    } else {
        ok = report(false, QStringLiteral("no aspect-ratio menu")) && ok;
    }

    // Closed before the mode changes, so that the upscale screen is seen without a photo.
    model->closePhoto();
    model->setMode(Mode::upscale);
    ok = report(grabber.capture(window, QStringLiteral("upscale-no-photo")), QStringLiteral("upscale-no-photo")) && ok;

    ok = report(openAndSettle(model, large), QStringLiteral("the upscale photo did not open")) && ok;
    upscale->setFactor(2);
    ok = report(grabber.capture(window, QStringLiteral("upscale-2x")), QStringLiteral("upscale-2x")) && ok;
    upscale->setFactor(4);
    ok = report(grabber.capture(window, QStringLiteral("upscale-4x")), QStringLiteral("upscale-4x")) && ok;

    // Photo and mode are put back, then the singleton lets go of the model while it still exists;
    // the engine and the editor are destroyed on return, in that order.
    model->closePhoto();
    model->setMode(Mode::skyReplace);
    EditorSingleton::setInstance(nullptr);
    return ok;
}
