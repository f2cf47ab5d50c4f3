#include "platform/app_identity.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QString>
#include <QStringList>

namespace hotkeys {

QIcon application_icon() {
    // Each rendering compiled in: settings_gui-<size>.rgba, <size> x <size> raw pixels.
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    const QStringList files = icons.entryList({QStringLiteral("settings_gui-*.rgba")}, QDir::Files);
    for (const QString& file : files) {
        bool ok = false;
        const int size =
            file.section(QLatin1Char('-'), 1).section(QLatin1Char('.'), 0, 0).toInt(&ok);
        const QByteArray pixels = QResource(icons.filePath(file)).uncompressedData();
        if (!ok || size <= 0 || pixels.size() != qsizetype(size) * size * 4)
            continue;
        const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), size, size, size * 4,
                           QImage::Format_RGBA8888_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(image)); // copies the pixels
    }
    return icon;
}

void set_application_identity() {
    QGuiApplication::setWindowIcon(application_icon());
    // The installed entry is <id>.desktop; on Wayland this becomes the window's app_id.
    QGuiApplication::setDesktopFileName(QStringLiteral(SETTINGS_GUI_DESKTOP_ID));
}

} // namespace hotkeys
