// Scrolling the sky grid over every bundled sky, one frame per step, beside the
// same grid of plain rectangles. Each iteration moves the grid and waits for the
// frame that shows it. Meaningful on a display (QT_QPA_PLATFORM=xcb under xvfb-run).

#include "catalog/SkyCatalog.h"
#include "core/Resources.h"
#include "ui/AppSetup.h"
#include "ui/SkyCatalogModels.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <memory>

// Links in the module's static plugin, which the scene's import of Velmora relies on. The macro
// belongs at file scope, outside the namespace.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace {

const char *const kSkyGridScene = R"(
import QtQuick
import Velmora
Window {
    width: 700; height: 800; visible: true; color: "black"
    SkyList { id: skyList; objectName: "skies" }
    SkyGridView { objectName: "grid"; anchors.fill: parent; skies: skyList }
}
)";

// The margins leave 676 of the 700 pixels, exactly two columns of 338. The 37 cells therefore make
// 19 rows, 3249 pixels of content in a view 776 high.
const char *const kPlainGridScene = R"(
import QtQuick
Window {
    width: 700; height: 800; visible: true; color: "black"
    GridView {
        objectName: "grid"; anchors.fill: parent; anchors.margins: 12
        cellWidth: 338; cellHeight: 171; model: 37
        delegate: Rectangle { width: 326; height: 163; radius: 8; color: Qt.hsla(index / 37, 0.5, 0.5, 1) }
    }
}
)";

// The root is declared after the engine so that it is destroyed first. The window and the
// flickable are borrowed pointers into the root's object tree.
struct Scene {
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;
    QObject *flickable = nullptr;
};

// Returns null when the root is not a window or has no object named grid. With skies the flickable
// may still be null, so the caller checks that too.
std::unique_ptr<Scene> loadScene(const char *qml, bool skies)
{
    auto scene = std::make_unique<Scene>();
    ui::configureEngine(scene->engine);
    QQmlComponent component(&scene->engine);
    component.setData(QByteArray(qml), QUrl());
    scene->root.reset(component.create());
    scene->window = qobject_cast<QQuickWindow *>(scene->root.get());
    if (scene->window == nullptr)
        return nullptr;
    QObject *grid = scene->window->findChild<QObject *>(QStringLiteral("grid"));
    if (grid == nullptr)
        return nullptr;
    if (skies) {
        auto *list = scene->window->findChild<SkyList *>(QStringLiteral("skies"));
        list->setCatalog(SkyCatalog(resourceDirectory()));
        // The named grid is only a wrapper here; the item that scrolls is a direct child,
        // recognised by its class name because that class is not in Qt's public headers.
        for (QObject *child : grid->children()) {
            if (child->inherits("QQuickGridView"))
                scene->flickable = child;
        }
    } else {
        scene->flickable = grid;
    }
    QSignalSpy frames(scene->window, &QQuickWindow::frameSwapped);
    // Runs the event loop until a frame is shown, for at most five seconds, so that layout can
    // happen before the content height is read.
    frames.wait(5000);
    return scene;
}

void scrollOneFramePerStep(benchmark::State &state, Scene &scene)
{
    // The farthest contentY that still fills the view, 3249 - 776 = 2473 for the plain grid. At
    // least 1, for content shorter than the view.
    const qreal range = std::max<qreal>(1, scene.flickable->property("contentHeight").toReal()
                                               - scene.flickable->property("height").toReal());
    qreal y = 0;
    qreal step = 40;
    // One pass first so every thumbnail is decoded and cached.
    for (qreal warm = 0; warm <= range; warm += 200) {
        scene.flickable->setProperty("contentY", warm);
        QSignalSpy frame(scene.window, &QQuickWindow::frameSwapped);
        frame.wait(2000);
    }
    for (auto _ : state) {
        y += step;
        // Turns round at either end without leaving the range. With a range of 2473, the step from
        // 2440 to 2480 overshoots; the step becomes -40 and y goes back by 80 to 2400.
        if (y > range || y < 0) {
            step = -step;
            y += 2 * step;
        }
        // The spy exists before the move, so a frame swapped right after the move is still
        // counted.
        QSignalSpy frame(scene.window, &QQuickWindow::frameSwapped);
        scene.flickable->setProperty("contentY", y);
        if (!frame.wait(2000)) {
            state.SkipWithError("no frame");
            return;
        }
    }
}

void BM_GridScrollFrame_PlainRectangles(benchmark::State &state)
{
    auto scene = loadScene(kPlainGridScene, false);
    if (!scene) {
        state.SkipWithError("scene did not load");
        return;
    }
    scrollOneFramePerStep(state, *scene);
}
BENCHMARK(BM_GridScrollFrame_PlainRectangles)->Unit(benchmark::kMillisecond)->Iterations(120);

void BM_GridScrollFrame_SkyGrid(benchmark::State &state)
{
    auto scene = loadScene(kSkyGridScene, true);
    if (!scene || scene->flickable == nullptr) {
        state.SkipWithError("scene did not load");
        return;
    }
    scrollOneFramePerStep(state, *scene);
}
BENCHMARK(BM_GridScrollFrame_SkyGrid)->Unit(benchmark::kMillisecond)->Iterations(120);

} // namespace
