// velmora-icons SVG OUTDIR NAME SIZE...: draws the application icon into a hicolor
// theme tree, OUTDIR/<size>x<size>/apps/NAME.png for every size, at build time.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // The platform plugin is chosen while QGuiApplication is constructed, so this has to come
    // first; it lets a build machine without a display draw the icons.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QTextStream err(stderr);
    if (arguments.size() < 4) {
        err << "usage: velmora-icons SVG OUTDIR NAME SIZE...\n";
        return 2;
    }
    QSvgRenderer renderer(arguments.at(0));
    if (!renderer.isValid()) {
        err << "velmora-icons: cannot read " << arguments.at(0) << '\n';
        return 1;
    }
    const QDir out(arguments.at(1));
    const QString name = arguments.at(2);
    for (const QString &sizeText : arguments.mid(3)) {
        bool ok = false;
        const int size = sizeText.toInt(&ok);
        // Sizes are checked one by one as they are drawn, so "48 x" writes the 48 pixel icon
        // before it stops with code 2.
        if (!ok || size <= 0 || size > 4096) {
            err << "velmora-icons: not a size: " << sizeText << '\n';
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, which would show wherever the drawing is
        // transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();

        // arg() replaces both %1 marks, so 48 gives 48x48/apps.
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString file = out.filePath(QStringLiteral("%1/%2.png").arg(folder, name));
        // save() does not create folders; mkpath() also succeeds when the folder is already there.
        if (!out.mkpath(folder) || !image.save(file, "PNG")) {
            err << "velmora-icons: cannot write " << file << '\n';
            return 1;
        }
    }
    return 0;
}
