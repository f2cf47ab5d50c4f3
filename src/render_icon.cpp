// Build tool: renders the program's icon, drawn as SVG, at the sizes the window icon is shown
// at, into raw pixel files that the program compiles in. The program then shows its icon with no
// SVG plugin and no image decoder: at start-up, loading an image plugin or decoding costs more
// than the rest of making the icon.
//
//     render_icon ICON.svg OUT_DIR SIZE...   writes OUT_DIR/settings_gui-SIZE.rgba for each SIZE:
//                                            SIZE x SIZE pixels, row by row, 4 bytes each (red,
//                                            green, blue, alpha; colours premultiplied by alpha)
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: render_icon ICON.svg OUT_DIR SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icon: cannot read %s as SVG\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size <= 0 || size > 1024) {
            std::fprintf(stderr, "render_icon: bad size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        const QString path = QStringLiteral("%1/settings_gui-%2.rgba")
                                 .arg(QString::fromLocal8Bit(argv[2]))
                                 .arg(size);
        QFile file(path);
        bool written = file.open(QIODevice::WriteOnly);
        for (int y = 0; written && y < size; ++y) {
            const auto* row = reinterpret_cast<const char*>(image.constScanLine(y));
            written = file.write(row, qint64(size) * 4) == qint64(size) * 4;
        }
        if (!written || !file.flush()) {
            std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
