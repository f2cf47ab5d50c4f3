// Where the program looks for config.json and the hotkey service.
#include "resource_path.h"
#include "service_launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using hotkeys::resource_path;

class TestResourcePath : public QObject {
    Q_OBJECT

private slots:
    void follows_the_working_directory_at_each_call() {
        // The test executable has no resource directory beside it, so even a packaged build
        // falls back to the working directory.
        const QString before = QDir::currentPath();
        QTemporaryDir first;
        QTemporaryDir second;
        QVERIFY(QDir::setCurrent(first.path()));
        const QString in_first = resource_path("config.json");
        QVERIFY(QDir::setCurrent(second.path()));
        const QString in_second = resource_path("config.json");
        QDir::setCurrent(before);

        QCOMPARE(in_first,
                 QDir::toNativeSeparators(QDir(first.path()).canonicalPath() + "/config.json"));
        QCOMPARE(in_second,
                 QDir::toNativeSeparators(QDir(second.path()).canonicalPath() + "/config.json"));
        QVERIFY(QDir::isAbsolutePath(in_first));
    }

    void not_the_executable_directory() {
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString path = resource_path("config.json");
        QDir::setCurrent(before);
        QVERIFY(!path.startsWith(QCoreApplication::applicationDirPath() + "/"));
    }

    // Linux: bin/settings_gui and share/settings_gui/; Windows, where the archive unpacks to
    // one folder: settings_gui/settings_gui.exe and settings_gui/resources/.
    void packaged_resource_dir_lies_beside_the_program() {
        QTemporaryDir root;
#ifdef Q_OS_WIN
        const QString program_dir = "settings_gui";
        const QString resource_dir = "settings_gui/resources";
#else
        const QString program_dir = "bin";
        const QString resource_dir = "share/settings_gui";
#endif
        QVERIFY(QDir(root.path()).mkpath(program_dir));
        const QString bin = root.filePath(program_dir);
        // Without the resource directory there is none to use.
        QCOMPARE(hotkeys::packaged_resource_dir(bin), QString());
        QVERIFY(QDir(root.path()).mkpath(resource_dir));
        QCOMPARE(hotkeys::packaged_resource_dir(bin),
                 QDir(root.filePath(resource_dir)).canonicalPath());
        QCOMPARE(hotkeys::packaged_resource_dir(QString()), QString());
    }

    void service_is_resolved_like_config() {
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString service = hotkeys::ServiceLauncher::service_path();
        QDir::setCurrent(before);
#ifdef Q_OS_WIN
        const QString name = "main_hotkeys.exe";
#else
        const QString name = "main_hotkeys";
#endif
        QCOMPARE(service, QDir::toNativeSeparators(QDir(dir.path()).canonicalPath() + "/" + name));
    }
};

QTEST_GUILESS_MAIN(TestResourcePath)
#include "test_resource_path.moc"
