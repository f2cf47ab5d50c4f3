// The program's icon: compiled in, drawn legibly at the small sizes a title bar, a task bar and a
// menu use, and carried by the main window and its dialogs.
#include "platform/app_identity.h"
#include "test_files.h"
#include "window_fixture.h"

#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QSet>
#include <QtTest>
#include <QWindow>

namespace {

// What is wrong with a rendering of the icon at `size` x `size` pixels, or an empty string. An
// icon that failed to load renders nothing; a fault in the drawing or its rendering shows as a
// picture without its parts: the key (dark body and light cap) on a transparent ground, and
// the yellow spark.
QString fault_of_rendering(const QPixmap& pixmap, int size) {
    if (pixmap.isNull())
        return QStringLiteral("no pixmap");
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(size, size))
        return QStringLiteral("size %1x%2").arg(image.width()).arg(image.height());
    int opaque = 0;
    int transparent = 0;
    bool spark = false;
    QSet<QRgb> colours;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0) {
                ++transparent;
                continue;
            }
            if (qAlpha(pixel) < 200)
                continue; // an edge, smoothed
            ++opaque;
            colours.insert(pixel);
            spark = spark || (qRed(pixel) > 200 && qGreen(pixel) > 140 && qBlue(pixel) < 90);
        }
    }
    const int area = size * size;
    if (opaque < area / 4)
        return QStringLiteral("only %1 of %2 pixels drawn").arg(opaque).arg(area);
    if (transparent == 0)
        return QStringLiteral("no transparent ground");
    if (colours.size() < 3)
        return QStringLiteral("only %1 colours").arg(colours.size());
    if (!spark)
        return QStringLiteral("no spark");
    return {};
}

QImage image_at(const QIcon& icon, int size) {
    return icon.pixmap(size).toImage();
}

} // namespace

class TestAppIdentity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { hotkeys::set_application_identity(); }

    void icon_is_legible_at_each_size_data() {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 64, 128})
            QTest::addRow("%d px", size) << size;
    }
    void icon_is_legible_at_each_size() {
        QFETCH(int, size);
        const QIcon icon = hotkeys::application_icon();
        QVERIFY(!icon.isNull());
        QCOMPARE(fault_of_rendering(icon.pixmap(size), size), QString());
    }

    // The main window and its dialogs show the application's icon, also on the platform window
    // the title bar and task bar take it from.
    void window_and_dialogs_carry_the_icon() {
        ScratchCurrentDir dir;
        Window w;
        const QImage expected = image_at(hotkeys::application_icon(), 32);
        QCOMPARE(fault_of_rendering(QApplication::windowIcon().pixmap(32), 32), QString());
        QCOMPARE(image_at(w.root.windowIcon(), 32), expected);

        w.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        QVERIFY(w.root.windowHandle() != nullptr);
        QCOMPARE(image_at(w.root.windowHandle()->icon(), 32), expected);

        QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("Text"),
                        QMessageBox::Ok, &w.root);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(image_at(box.windowHandle()->icon(), 32), expected);
        QCOMPARE(image_at(box.windowHandle()->icon(), 16),
                 image_at(hotkeys::application_icon(), 16));
    }
};

QTEST_MAIN(TestAppIdentity)
#include "test_app_identity.moc"
