// Where the program looks for config.json and the hotkey service.
#include "platform/service_launcher.h"
#include "storage/config_file.h"
#include "storage/resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

#include "test_files.h"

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

    // A packaged build makes config.json from the example it ships only where nothing has that
    // name: whatever is there stays as it was.
    void config_is_made_from_the_example_only_where_there_is_none_data() {
        QTest::addColumn<QString>("present"); // what is at config.json before
        QTest::addColumn<bool>("example");    // whether the example is there
        QTest::addColumn<bool>("made");
        QTest::newRow("nothing") << "" << true << true;
        QTest::newRow("a file") << "file" << true << false;
        QTest::newRow("an empty file") << "empty" << true << false;
        QTest::newRow("a link to a file") << "link" << true << false;
        QTest::newRow("a link that points nowhere") << "dangling" << true << false;
        QTest::newRow("a directory") << "directory" << true << false;
        QTest::newRow("nothing, and no example") << "" << false << false;
    }
    void config_is_made_from_the_example_only_where_there_is_none() {
        QFETCH(QString, present);
        QFETCH(bool, example);
        QFETCH(bool, made);
#ifdef Q_OS_WIN
        if (present == "link" || present == "dangling")
            QSKIP("QFile::link makes Windows shortcuts (.lnk), plain files the system does not "
                  "follow");
#endif
        QTemporaryDir dir;
        const QString config = dir.filePath("config.json");
        const QString example_file = dir.filePath("config.example.json");
        const QByteArray example_bytes = "{\"api_key\": \"\", \"modes\": [1, 2, 3, 4]}";
        const QByteArray own_bytes = "{\"api_key\": \"mine\"}";
        if (example)
            write_file(example_file, example_bytes);
        if (present == "file")
            write_file(config, own_bytes);
        else if (present == "empty")
            write_file(config, QByteArray());
        else if (present == "link") {
            write_file(dir.filePath("mine.json"), own_bytes);
            QVERIFY(QFile::link("mine.json", config));
        } else if (present == "dangling")
            QVERIFY(QFile::link("nowhere.json", config));
        else if (present == "directory")
            QVERIFY(QDir(dir.path()).mkdir("config.json"));
        const QStringList before =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        QCOMPARE(hotkeys::make_config_from_example(config, example_file), made);

        const QStringList after =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        if (made) {
            QCOMPARE(read_file(config), example_bytes);
#ifndef Q_OS_WIN
            // Windows has no group and other bits: it reports them all alike.
            QCOMPARE(QFileInfo(config).permissions() & 0x7077, // owner, group, other
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
            QCOMPARE(after, QStringList({"config.example.json", "config.json"}));
            return;
        }
        QCOMPARE(after, before);
        if (present == "file" || present == "link")
            QCOMPARE(read_file(config), own_bytes);
        else if (present == "empty")
            QCOMPARE(QFileInfo(config).size(), 0);
        else if (present == "dangling")
            QCOMPARE(QFileInfo(config).symLinkTarget(), dir.filePath("nowhere.json"));
        QCOMPARE(QFileInfo(config).isSymLink(), present == "link" || present == "dangling");
        QCOMPARE(QFileInfo(config).isDir(), present == "directory");
        if (example)
            QCOMPARE(read_file(example_file), example_bytes);
    }

    // The config.json a packaged build makes has the line breaks the program's saves write (CR LF
    // on Windows, LF elsewhere) and is otherwise the example's text; where the example has the
    // platform's line breaks already (LF on Linux, as shipped), its very bytes.
    void config_from_the_example_has_the_platforms_line_breaks_data() {
        QTest::addColumn<QByteArray>("example"); // with "\n" for LF, "\r\n" for CR LF
        QTest::newRow("LF") << QByteArray("{\n  \"api_key\": \"\",\n  \"modes\": [\n    {\"name\": "
                                          "\"a\\nb\"}\n  ]\n}");
        QTest::newRow("CR LF") << QByteArray(
            "{\r\n  \"api_key\": \"\",\r\n  \"modes\": []\r\n}\r\n");
        QTest::newRow("both") << QByteArray("{\r\n  \"api_key\": \"\",\n  \"modes\": []\r\n}");
        QTest::newRow("none") << QByteArray("{\"api_key\": \"\", \"modes\": []}");
        // A break at the very start, and a carriage return alone, which is no line break.
        QTest::newRow("first and lone CR")
            << QByteArray("\r\n{\r\"api_key\": \"\", \"modes\": []}\n");
    }
    void config_from_the_example_has_the_platforms_line_breaks() {
        QFETCH(QByteArray, example);
        QTemporaryDir dir;
        const QString config = dir.filePath("config.json");
        const QString example_file = dir.filePath("config.example.json");
        write_file(example_file, example);

        QVERIFY(hotkeys::make_config_from_example(config, example_file));

        const QByteArray made = read_file(config);
        const QByteArray newline =
            QByteArray::fromStdString(std::string(hotkeys::ConfigFile::newline()));
        // Every line break of the made file is the platform's...
        QCOMPARE(made.count('\n'), example.count('\n'));
        QCOMPARE(made.count(newline), example.count('\n'));
        // ...and apart from them it is the example's text.
        QByteArray text = made;
        text.replace(newline, "\n");
        QByteArray example_text = example;
        example_text.replace("\r\n", "\n");
        QCOMPARE(text, example_text);
        if (!example.contains('\r') && newline == "\n")
            QCOMPARE(made, example);
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList({"config.example.json", "config.json"}));
        // The made file is read as settings.
        QCOMPARE(hotkeys::ConfigFile::load(config).status, hotkeys::ConfigFile::LoadStatus::Loaded);
    }
};

QTEST_GUILESS_MAIN(TestResourcePath)
#include "test_resource_path.moc"
