// Copies every file of a Qt resource bundle into a folder: rcc-extract BUNDLE.rcc DIR
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QResource>

// Mounts the bundle under its own root in Qt's resource tree, then walks that tree and rebuilds
// each path below DIR. Exits with 2 for a wrong argument count and 1 if the bundle cannot be
// registered.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString root = QStringLiteral("/bundle");
    if (!QResource::registerResource(QString::fromLocal8Bit(argv[1]), root))
        return 1;
    const QString prefix = QStringLiteral(":") + root;
    QDirIterator it(prefix, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The remainder keeps its leading slash: ":/bundle/a/b.png" becomes DIR + "/a/b.png".
        const QString target = QString::fromLocal8Bit(argv[2]) + source.mid(prefix.size());
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy refuses to overwrite, so an earlier copy has to go first.
        QFile::remove(target);
        QFile::copy(source, target);
    }
    return 0;
}
