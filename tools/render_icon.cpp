// render-icon draws the program's SVG icon as square PNGs of the given sizes, for desktops that look for pixel
// icons: OUTDIR/NxN/klangor.png for each size N.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

// Loads the SVG once, then renders and saves the sizes in argument order, so a bad size or failed
// write ends the run with the earlier PNGs already on disk. Returns 2 for bad arguments, 1 for an
// unreadable icon or failed write.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: render-icon ICON.svg OUTDIR SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size <= 0 || size > 1024) {
            std::fprintf(stderr, "render-icon: not a size: %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, which would show through wherever the icon paints
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        // One arg() call replaces both %1 markers, so size 48 gives OUTDIR/48x48.
        const QString folder = outDir + QStringLiteral("/%1x%1").arg(size);
        const QString file = folder + QStringLiteral("/klangor.png");
        // mkpath also succeeds when the folder already exists, so reruns work.
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
