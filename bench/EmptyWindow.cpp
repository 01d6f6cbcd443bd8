// The start-up baseline: a process that shows one empty Qt Quick window, prints
// "first-frame" when it has drawn it and quits.

#include <QGuiApplication>
#include <QQuickView>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setColor(QColor(4, 7, 13));
    view.resize(1280, 800);
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &app,
        [] {
            QTextStream(stdout) << "first-frame" << Qt::endl;
            QCoreApplication::quit();
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    view.show();
    return QGuiApplication::exec();
}
