#include "app/Activation.h"
#include "app/CommandLine.h"
#include "app/DesktopIdentity.h"
#include "app/SingleInstance.h"
#include "cloud/CloudServices.h"
#include "core/ImageMemory.h"
#include "core/Resources.h"
#include "editor/EditorModel.h"
#include "imaging/ImageFiles.h"
#include "library/ThumbnailCache.h"
#include "ui/AppSetup.h"
#include "ui/EditorTypes.h"
#include "ui/LaunchState.h"
#include "updates/UpdaterService.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QTextStream>
#include <QThreadPool>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace {

QStringList rawArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    keepImageBuffersMapped();
    // Help and version need no display: answer them before the toolkit looks for one.
    const app::CommandLine early = app::parseCommandLine(rawArguments(argc, argv), QDir::currentPath());
    if (early.action == app::CommandLine::Action::showHelp) {
        QTextStream(stdout) << app::helpText();
        return 0;
    }
    if (early.action == app::CommandLine::Action::showVersion) {
        QTextStream(stdout) << app::versionText();
        return 0;
    }

    ui::prepareDesktopIntegration();
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Velmora"));
    QGuiApplication::setApplicationName(QStringLiteral("Velmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    app::applyDesktopIdentity();

    // The toolkit has taken its own options (-platform and the like) out by now.
    const app::CommandLine line = app::parseCommandLine(QCoreApplication::arguments().mid(1), QDir::currentPath());
    if (line.action == app::CommandLine::Action::fail) {
        QTextStream(stderr) << "velmora: " << line.error << Qt::endl;
        return 2;
    }
    app::SingleInstance instance(app::SingleInstance::defaultSocketPath());
    if (instance.claim(line.photo) == app::SingleInstance::Role::handedOver)
        return 0;

    ui::configureApplication();

    // The window's scene is read on the engine's own thread (its modules and plugins
    // too) while the services below are set up; the engine goes before them at quit.
    std::optional<QQmlApplicationEngine> engine(std::in_place);
    ui::configureEngine(*engine);
    std::unique_ptr<QQmlComponent> scene = ui::startLoadingMainWindow(*engine);
    ui::prepareRendering();
    // What the first frame does not show is made after it.
    LaunchState &launch = LaunchState::instance();
    launch.hold();

    // The one editor, made before any window; every window shows it.
    EditorModel editor(resourceDirectory());
    EditorSingleton::setInstance(&editor);
    // The render service's client comes after the editor, whose creation never touches
    // it. The embedded service starts on a worker just after the first frame (below):
    // the window does not wait for it, and calls made before then wait for it.
    CloudServices::Options cloudOptions = CloudServices::applicationOptions(resourceDirectory());
    cloudOptions.startEmbeddedLater = true;
    CloudServices cloud(std::move(cloudOptions));

    // The updater checks on its own schedule for the life of the process.
    UpdaterService updater(UpdateConfiguration::load(resourceDirectory()), UpdaterService::builtVersion(),
                           UpdaterService::builtBuildNumber());
    UpdaterService::setShared(&updater);

    // Nothing of the render service, the sign-in or the updater's first check is on
    // screen: they begin once the window is, so their workers (the embedded service
    // loads its models) leave the processor to the launch.
    launch.afterFirstFrame(&app, [&cloud, &updater] {
        // The image library loads on a worker, ready before the first photo is opened.
        QThreadPool::globalInstance()->start([] { prepareImageFiles(); });
        cloud.startEmbedded();
        // Signed in ahead of the first run; a failure here is shown to nobody, the run tries again.
        (void)cloud.auth()->ensureSignedIn();
        updater.start();
    });

    QObject::connect(
        &*engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine->load(ui::mainWindowUrl());
    scene.reset();
    launch.releaseAfterFirstFrameOf(ui::mainWindow(*engine));
    app::openFromOutside(editor, *engine, instance, line.photo);
    ui::reportFirstFrameIfAsked(*engine);
    const int status = QGuiApplication::exec();
    // A photo still decoding stops now: the editor below waits for its workers.
    setImageDecodesAbandoned(true);

    // The thumbnail cache's worker must not be inside the image library while the
    // process ends; the thumbnails still asked for are dropped, not decoded.
    ThumbnailCache::shared().stop();
    // The views go before the services and the editor they show.
    engine.reset();
    return status;
}
