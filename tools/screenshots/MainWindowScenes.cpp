/*
 * Drives the main window through a fixed series of states and has them captured.
 * prepareSampleEnvironment() comes first: it fills a folder and sets the variables the process
 * reads later, among them the sample folder captureMainWindow() works in. captureMainWindow() then
 * shares one EditorModel between two loads of the window, before and after recent files exist, and
 * steps it through photo, draft, confirmation and failure. Scenes build on the state left by
 * earlier ones, so their order matters. A failed capture is reported and makes the result false,
 * but later scenes still run.
 */
#include "MainWindowScenes.h"

#include "SampleImages.h"
#include "ScreenGrabber.h"

#include "core/Render.h"
#include "core/Resources.h"
#include "editor/EditorModel.h"
#include "imaging/Thumbnail.h"
#include "library/RecentDocuments.h"
#include "library/RenderLibrary.h"
#include "ui/AppSetup.h"
#include "ui/EditorTypes.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTextStream>

#include <memory>

namespace {

// The variable is set by prepareSampleEnvironment(); without that call the path is empty and
// samples would land in the working directory.
QString sampleFolder()
{
    return qEnvironmentVariable("VELMORA_SCREENSHOT_SAMPLES");
}

// Neither call replaces an existing target, so this returns false when the name is already taken.
bool linkOrCopy(const QString &from, const QString &to)
{
    return QFile::link(from, to) || QFile::copy(from, to);
}

// A light, grainy paper texture, the stand-in for the bundled one.
QImage samplePaperTexture()
{
    QImage texture(256, 256, QImage::Format_RGB32);
    // The fixed seed gives the same grain on each run, so screenshots do not differ by it.
    QRandomGenerator random(7);
    for (int y = 0; y < texture.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(texture.scanLine(y));
        for (int x = 0; x < texture.width(); ++x) {
            // bounded(56) yields 0 to 55, so the grey runs from 200 to 255 and never leaves the
            // byte range.
            const int grain = 200 + int(random.bounded(56));
            row[x] = qRgb(grain, grain, grain);
        }
    }
    return texture;
}

// Writes four categories of six skies, in the folder layout category/name.jpg. The same base
// picture is used throughout and told apart by its tint.
void writeSampleSkies(const QString &skies)
{
    const QStringList categories = {QStringLiteral("01_Sunsets"), QStringLiteral("02_NightSkies"),
                                    QStringLiteral("03_DramaticClouds"), QStringLiteral("04_BlueSkies")};
    const QStringList names = {QStringLiteral("Amber"), QStringLiteral("Violet"), QStringLiteral("Ember"),
                               QStringLiteral("Haze"), QStringLiteral("Dusk"), QStringLiteral("Glow")};
    int hue = 0;
    for (const QString &category : categories) {
        QDir().mkpath(QDir(skies).filePath(category));
        for (const QString &name : names) {
            QImage sky = sampleSunsetSky(1200, 600);
            QPainter painter(&sky);
            // The tint's alpha of 70 out of 255 leaves the sky visible beneath it.
            painter.fillRect(sky.rect(), QColor::fromHsv(hue, 140, 210, 70));
            painter.end();
            // Steps of 29 degrees share no factor with 360, so the 24 skies get 24 different hues:
            // 0, 29, 58 and so on to 307 after wrapping.
            hue = (hue + 29) % 360;
            sky.save(QDir(skies).filePath(category + QLatin1Char('/') + name + QStringLiteral(".jpg")), "JPEG", 90);
        }
    }
}

// Returns null when the QML fails to load or its root is not a window. The window belongs to the
// engine, so the engine must outlive each use of the pointer.
QQuickWindow *loadMainWindow(QQmlApplicationEngine &engine)
{
    ui::configureEngine(engine);
    engine.load(ui::mainWindowUrl());
    if (engine.rootObjects().isEmpty())
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (window != nullptr)
        window->resize(1280, 800);
    return window;
}

// Items made by repeaters are found through the visual tree, not the object tree.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    // Depth first, so with duplicate names the first one met in child order is returned.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Passes ok through unchanged, so a caller can write report(...) && ok: the step runs first, and
// an earlier failure is still kept.
bool report(bool ok, const QString &what)
{
    if (!ok)
        QTextStream(stderr) << "velmora-screenshots: " << what << '\n';
    return ok;
}

Render sampleRender(const QImage &image, const QString &label)
{
    Render render;
    render.tool = Mode::skyReplace;
    render.label = label;
    render.resolution = OutputResolution::two;
    render.detail = QStringLiteral("2K");
    render.image = image;
    // Should no thumbnail be made, the full image takes its place.
    render.thumbnail = makeThumbnail(320, image).value_or(image);
    return render;
}

void writeRecentFiles(const QString &samples, const QUrl &photo)
{
    for (int i = 0; i < 4; ++i) {
        const QString path = QDir(samples).filePath(QStringLiteral("IMG_%1.jpg").arg(4000 + i));
        // The odd ones, IMG_4001 and IMG_4003, are mirrored so that neighbours in the recent list
        // look different.
        QImage image = sampleLandscape(1200, 800).mirrored(i % 2 == 1, false);
        image.save(path, "JPEG", 90);
        RecentDocuments::noteOpened(QUrl::fromLocalFile(path));
    }
    RenderLibrary &library = RenderLibrary::shared();
    const QStringList labels = {QStringLiteral("Amber"), QStringLiteral("Violet"), QStringLiteral("Ember")};
    for (const QString &label : labels) {
        QImage image = sampleLandscape(1200, 800);
        QPainter painter(&image);
        // The hue follows from the label; the remainder keeps it within the 0 to 359 that
        // fromHsv() accepts.
        painter.fillRect(QRect(0, 0, 1200, 380), QColor::fromHsv(int(qHash(label) % 360), 150, 220, 120));
        painter.end();
        const Render render = sampleRender(image, label);
        // Saving comes first because the record needs the address of the written file. The three
        // records name the same source photo.
        const QUrl file = library.save(render, QStringLiteral("IMG_4000"));
        library.record(render, file, photo);
    }
}

} // namespace

bool prepareSampleEnvironment(const QString &folder)
{
    const QDir root(folder);
    // Textures is made as a real folder, not a link, so that a generated texture can be written
    // into it without touching the real resources.
    for (const char *name : {"home", "config", "data", "cache", "resources/Textures", "samples"})
        root.mkpath(QString::fromLatin1(name));
    // Asked for before VELMORA_RESOURCES is redirected at the end of this function; afterwards the
    // sample folder would be linked to itself.
    const QString realResources = resourceDirectory();
    qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
    qputenv("VELMORA_SCREENSHOT_SAMPLES", QFile::encodeName(root.filePath(QStringLiteral("samples"))));

    const QString resources = root.filePath(QStringLiteral("resources"));
    const QDir real(realResources);
    bool ok = true;
    for (const QString &entry : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        // The call stands before && ok, so the remaining entries are still linked after one has
        // failed.
        if (entry != QLatin1String("Textures"))
            ok = linkOrCopy(real.filePath(entry), QDir(resources).filePath(entry)) && ok;
    }
    // A Skies folder that does exist was already linked by the loop above.
    if (!real.exists(QStringLiteral("Skies")))
        writeSampleSkies(QDir(resources).filePath(QStringLiteral("Skies")));
    const QStringList textures = real.entryList({QStringLiteral("pattern-bg-3.*")}, QDir::Files)
                                 + QDir(real.filePath(QStringLiteral("Textures")))
                                       .entryList({QStringLiteral("pattern-bg-3.*")}, QDir::Files);
    if (textures.isEmpty())
        samplePaperTexture().save(QDir(resources).filePath(QStringLiteral("Textures/pattern-bg-3.png")));
    else if (real.exists(textures.first()))
        ok = linkOrCopy(real.filePath(textures.first()), QDir(resources).filePath(textures.first())) && ok;
    else
        ok = linkOrCopy(real.filePath(QStringLiteral("Textures/") + textures.first()),
                        QDir(resources).filePath(QStringLiteral("Textures/") + textures.first())) && ok;
    qputenv("VELMORA_RESOURCES", QFile::encodeName(resources));
    return ok;
}

bool captureMainWindow(ScreenGrabber &grabber)
{
    const QString samples = sampleFolder();
    const QString photoPath = QDir(samples).filePath(QStringLiteral("IMG_0042.jpg"));
    // The name promises a photo but the content is plain text, so opening it leads to the failed
    // state on purpose.
    const QString brokenPath = QDir(samples).filePath(QStringLiteral("IMG_0043.HEIC"));
    sampleLandscape(1800, 1200).save(photoPath, "JPEG", 92);
    QFile broken(brokenPath);
    if (broken.open(QIODevice::WriteOnly))
        broken.write("not an image");
    broken.close();
    const QUrl photo = QUrl::fromLocalFile(photoPath);

    // Declared before the engines and therefore destroyed after them, so QML objects do not
    // outlive the model they show. The singleton is given a plain pointer; ownership stays here.
    auto editor = std::make_unique<EditorModel>(resourceDirectory());
    EditorSingleton::setInstance(editor.get());
    bool ok = true;

    {
        // The inner scope destroys this engine and its window, so that the start screen is built
        // anew once there are recent files.
        QQmlApplicationEngine engine;
        QQuickWindow *window = loadMainWindow(engine);
        if (window == nullptr)
            return report(false, QStringLiteral("the main window did not load"));
        ok = report(grabber.capture(window, QStringLiteral("start-fresh")), QStringLiteral("start-fresh")) && ok;
    }

    // Has to stand between the two loads: earlier, and "start-fresh" would already list files;
    // later, and "start-recent" would have been built without them.
    writeRecentFiles(samples, photo);
    QQmlApplicationEngine engine;
    QQuickWindow *window = loadMainWindow(engine);
    if (window == nullptr)
        return report(false, QStringLiteral("the main window did not load again"));
    ok = report(ScreenGrabber::waitUntil([window] { return window->isExposed(); }, 5000), QStringLiteral("expose")) && ok;
    ok = report(grabber.capture(window, QStringLiteral("start-recent"), 1200), QStringLiteral("start-recent")) && ok;

    EditorModel *model = editor.get();
    model->setMode(Mode::skyReplace);
    model->open(photo);
    // A failed photo also ends the wait, rather than using up the full minute. Segmentation is
    // asked about separately, since a ready photo may still be in that step.
    const auto settled = [model] {
        return (model->status() == EditorModel::Status::ready || model->status() == EditorModel::Status::failed)
               && !model->segmenting();
    };
    ok = report(ScreenGrabber::waitUntil(settled, 60000), QStringLiteral("the photo did not settle")) && ok;
    ok = report(grabber.capture(window, QStringLiteral("sky-photo")), QStringLiteral("sky-photo")) && ok;

    const QList<SkyCategory> &categories = model->catalog().categories();
    // Relies on the first category holding at least one sky, as first() needs a list that is not
    // empty.
    if (!categories.isEmpty())
        model->setSelectedSkyID(categories.first().skies.first().id);
    ok = report(ScreenGrabber::waitUntil([model] { return !model->visibleDraft().isNull(); }, 60000),
                QStringLiteral("no draft appeared")) && ok;
    ok = report(grabber.capture(window, QStringLiteral("sky-draft")), QStringLiteral("sky-draft")) && ok;

    // An unsaved render in the strip makes opening another photo ask first.
    model->setRenders({sampleRender(model->visibleDraft(), QStringLiteral("Amber"))});
    model->requestOpen(QUrl::fromLocalFile(brokenPath));
    // A pending address shows that the request was held back for an answer and not carried out.
    ok = report(!model->pendingOpenURL().isEmpty(), QStringLiteral("no open confirmation")) && ok;
    ok = report(grabber.capture(window, QStringLiteral("discard-open")), QStringLiteral("discard-open")) && ok;
    // Withdraws the request, so the confirmation does not cover the scenes that follow. The next
    // step calls open() directly, without going through requestOpen().
    model->setPendingOpenURL(QUrl());

    model->open(QUrl::fromLocalFile(brokenPath));
    ok = report(ScreenGrabber::waitUntil([model] { return model->status() == EditorModel::Status::failed; }, 30000),
                QStringLiteral("the broken file did not fail")) && ok;
    ok = report(grabber.capture(window, QStringLiteral("status-failed")), QStringLiteral("status-failed")) && ok;

    model->setMode(Mode::aiEdit);
    ok = report(grabber.capture(window, QStringLiteral("edit-mode")), QStringLiteral("edit-mode")) && ok;
    model->setMode(Mode::skyReplace);

    // The pointer resting on a mode segment shows its tooltip.
    if (QQuickItem *segment = findItem(window->contentItem(), QStringLiteral("segment-EDIT"))) {
        // The centre is worked out in the item's own coordinates and then mapped: an item of 80 by
        // 28 uses (40, 14) before its position is added.
        const QPointF centre = segment->mapToScene(QPointF(segment->width() / 2, segment->height() / 2));
        QMouseEvent move(QEvent::MouseMove, centre, centre, window->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Sent straight to the window, so hovering works without a real pointer.
        QCoreApplication::sendEvent(window, &move);
        ok = report(grabber.capture(window, QStringLiteral("tooltip-mode"), 1200), QStringLiteral("tooltip-mode")) && ok;
        // Moves the pointer off the segment, so its tooltip is not left over in the menu scene.
        QMouseEvent away(QEvent::MouseMove, QPointF(5, 300), QPointF(5, 300), window->mapToGlobal(QPointF(5, 300)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &away);
    } else {
        ok = report(false, QStringLiteral("no mode segment"));
    }

    // The File menu with its shortcuts.
    if (QObject *fileMenu = window->findChild<QObject *>(QStringLiteral("fileMenu"))) {
        // Called by name through the meta-object, which avoids needing the menu's C++ type.
        QMetaObject::invokeMethod(fileMenu, "open");
        ok = report(grabber.capture(window, QStringLiteral("menu-file"), 500), QStringLiteral("menu-file")) && ok;
        QMetaObject::invokeMethod(fileMenu, "close");
    } else {
        ok = report(false, QStringLiteral("no File menu"));
    }

    // The editor is destroyed on return, so the singleton must drop its pointer before that.
    EditorSingleton::setInstance(nullptr);
    return ok;
}
