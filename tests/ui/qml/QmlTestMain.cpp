// Qt Quick Test runner for the views: the Velmora module with a real editor over a
// small generated sky catalogue, preferences and user data in a temporary folder,
// and a flat texture that makes the overlay's blending measurable.

#include "DragSupport.h"

#include "core/Render.h"
#include "editor/EditorModel.h"
#include "library/RecentDocuments.h"
#include "library/ThumbnailCache.h"
#include "ui/AppSetup.h"
#include "ui/EditorTypes.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

// What the QML tests need of C++: sample files and renders no view can make.
class TestSupport : public QObject
{
    Q_OBJECT

public:
    TestSupport(EditorModel *editor, QString folder) : m_editor(editor), m_folder(std::move(folder)) {}

    // A readable photo file; a different one for each number.
    Q_INVOKABLE QUrl photo(int number) const
    {
        const QString path = QDir(m_folder).filePath(QStringLiteral("photo-%1.png").arg(number));
        if (!QFile::exists(path)) {
            QImage image(240, 160, QImage::Format_RGBX8888);
            image.fill(QColor::fromHsv((number * 60) % 360, 120, 200));
            image.save(path);
        }
        return QUrl::fromLocalFile(path);
    }

    // Puts one render that was never saved into the editor's strip.
    Q_INVOKABLE void addUnsavedRender()
    {
        Render render;
        render.label = QStringLiteral("Test");
        render.image = QImage(64, 64, QImage::Format_RGBX8888);
        render.image.fill(Qt::gray);
        render.thumbnail = render.image;
        QList<Render> renders = m_editor->renders();
        renders.append(render);
        m_editor->setRenders(renders);
    }

    Q_INVOKABLE void clearRenders() { m_editor->setRenders({}); }

    // Displays a render without a photo, as one opened from the start screen.
    Q_INVOKABLE void displayRender()
    {
        Render render;
        render.label = QStringLiteral("Saved");
        render.image = QImage(64, 64, QImage::Format_RGBX8888);
        render.image.fill(Qt::darkGray);
        render.thumbnail = render.image;
        render.savedURL = QUrl::fromLocalFile(QDir(m_folder).filePath(QStringLiteral("saved.png")));
        m_editor->setDisplayedRender(render);
    }
    // Whether the editor has noted the file among the recent documents yet (it
    // writes the list on a worker).
    Q_INVOKABLE bool isRecentDocument(const QUrl &file) const
    {
        return RecentDocuments::recentImageFiles(100).contains(file);
    }

    Q_INVOKABLE int renderCount() const { return int(m_editor->renders().size()); }

    // A phase as the editor reports it: "idle", "encoding", "queued" (at position when
    // given one above 0), "running", "downloading", "done" (after number seconds) or
    // "failed" (with text).
    Q_INVOKABLE QVariant phase(const QString &kind, double number = 0, const QString &text = QString()) const
    {
        if (kind == QLatin1String("encoding"))
            return QVariant::fromValue(GenerationPhase::encoding());
        if (kind == QLatin1String("queued"))
            return QVariant::fromValue(number > 0 ? GenerationPhase::queued(int(number)) : GenerationPhase::queued());
        if (kind == QLatin1String("running"))
            return QVariant::fromValue(GenerationPhase::running());
        if (kind == QLatin1String("downloading"))
            return QVariant::fromValue(GenerationPhase::downloading());
        if (kind == QLatin1String("done"))
            return QVariant::fromValue(GenerationPhase::done(number));
        if (kind == QLatin1String("failed"))
            return QVariant::fromValue(GenerationPhase::failed(text));
        return QVariant::fromValue(GenerationPhase::idle());
    }

    // Puts renders made by the given tools into the strip; the first one is displayed.
    Q_INVOKABLE void fillStrip(int count)
    {
        QList<Render> renders;
        for (int i = 0; i < count; ++i) {
            Render render;
            render.label = QStringLiteral("Sky %1").arg(i + 1);
            render.detail = QStringLiteral("1K");
            render.image = QImage(96, 64, QImage::Format_RGBX8888);
            render.image.fill(QColor::fromHsv((i * 50) % 360, 160, 220));
            render.thumbnail = render.image;
            renders.append(render);
        }
        m_editor->setRenders(renders);
        m_editor->setDisplayedRender(renders.isEmpty() ? std::nullopt : std::optional<Render>(renders.constFirst()));
    }

    Q_INVOKABLE void clearDisplayedRender() { m_editor->setDisplayedRender(std::nullopt); }

    // A folder of its own, for the render library to be pointed at.
    Q_INVOKABLE QUrl otherFolder() const
    {
        const QString path = QDir(m_folder).filePath(QStringLiteral("elsewhere"));
        QDir().mkpath(path);
        return QUrl::fromLocalFile(path);
    }

private:
    EditorModel *m_editor;
    QString m_folder;
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        const QString home = m_home.path();
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/cache")));

        const QDir resources(home + QStringLiteral("/resources"));
        resources.mkpath(QStringLiteral("Textures"));
        QImage texture(8, 8, QImage::Format_RGBA8888);
        texture.fill(QColor(128, 128, 128));
        texture.save(resources.filePath(QStringLiteral("Textures/pattern-bg-3.png")));
        // Three categories: "Sunsets" with two skies, "Storms" with one, and "Nights"
        // with as many as "Sunsets".
        writeSky(resources, QStringLiteral("01_Sunsets/Amber.png"));
        writeSky(resources, QStringLiteral("01_Sunsets/Violet.png"));
        writeSky(resources, QStringLiteral("02_Storms/Thunder.png"));
        writeSky(resources, QStringLiteral("03_Nights/Aurora.png"));
        writeSky(resources, QStringLiteral("03_Nights/Stars.png"));
        qputenv("VELMORA_RESOURCES", QFile::encodeName(resources.absolutePath()));

        ui::configureApplication();
        m_editor = std::make_unique<EditorModel>(resources.absolutePath());
        EditorSingleton::setInstance(m_editor.get());
        m_support = std::make_unique<TestSupport>(m_editor.get(), home);
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        ui::configureEngine(*engine);
        qmlRegisterSingletonInstance("VelmoraTest", 1, 0, "TestSupport", m_support.get());
        qmlRegisterSingletonInstance("VelmoraTest", 1, 0, "DragSupport", &m_drags);
    }

    // After the last test, while the application still exists: the editor goes, and
    // no thumbnail is left decoding while the process ends (the cache's single
    // worker serves requests in order, so the last one finishes after the rest).
    void cleanupTestCase()
    {
        ThumbnailCache::shared().thumbnail(m_support->photo(0)).waitForFinished();
        EditorSingleton::setInstance(nullptr);
        m_support.reset();
        m_editor.reset();
    }

private:
    static void writeSky(const QDir &resources, const QString &file)
    {
        const QString path = resources.filePath(QStringLiteral("Skies/") + file);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage sky(120, 60, QImage::Format_RGBX8888);
        sky.fill(QColor(250, 150, 80));
        sky.save(path);
    }

    QTemporaryDir m_home;
    std::unique_ptr<EditorModel> m_editor;
    std::unique_ptr<TestSupport> m_support;
    DragSupport m_drags;
};

QUICK_TEST_MAIN_WITH_SETUP(velmora_ui, Setup)

#include "QmlTestMain.moc"
