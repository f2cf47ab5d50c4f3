// "Save & Launch Hotkey Service": save, start the service detached, report, close.
#include "config_document.h"
#include "scripted_dialogs.h"
#include "service_launcher.h"
#include "settings_app.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "test_files.h"

#include <memory>

#include <unistd.h>

using hotkeys::ServiceLauncher;
using hotkeys::SettingsApp;

namespace {

const QString launched_text = QStringLiteral("information: Launched: Hotkey service has been "
                                             "started in the background.\nYou can find its icon "
                                             "in your system tray.");
const QString success_text =
    QStringLiteral("information: Success: Configuration saved to config.json!");

// The stand-in's record as key -> values, once it has been written.
QMultiMap<QString, QString> wait_for_record(const QString& service) {
    const QString path = service + ".record";
    if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 15000))
        return {};
    QMultiMap<QString, QString> record;
    for (const QString& line :
         QString::fromLocal8Bit(read_file(path)).split('\n', Qt::SkipEmptyParts))
        record.insert(line.section('=', 0, 0), line.section('=', 1));
    return record;
}

// Whether a process runs; a zombie that nobody has reaped counts as ended.
bool is_running(qint64 pid) {
    const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return false;
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

QStringList take(ScriptedDialogs& dialogs) {
    QStringList result;
    for (const auto& shown : dialogs.shown)
        result << shown.kind + ": " + shown.title + ": " + shown.text;
    dialogs.shown.clear();
    return result;
}

} // namespace

class TestServiceLaunch : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchCurrentDir> dir_;

    QString path(const QString& name) const { return QDir(dir_->path()).absoluteFilePath(name); }
    void install_service() {
        QVERIFY(QFile::copy(QStringLiteral(STAND_IN_SERVICE), path("main_hotkeys")));
    }
    void write_config(const QByteArray& bytes) {
        QFile file(path("config.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void init() {
        dir_ = std::make_unique<ScratchCurrentDir>();
        QVERIFY(dir_->is_current());
    }
    void cleanup() { dir_.reset(); }

    // The service is looked up beside the file the window edits, at each launch: a later change
    // of the working directory is followed, and the path handed to the process is absolute.
    void service_path_is_absolute_and_follows_the_working_directory() {
        QCOMPARE(ServiceLauncher::service_path(), path("main_hotkeys"));
        QVERIFY(QDir(dir_->path()).mkpath("other"));
        QVERIFY(QDir::setCurrent(path("other")));
        QCOMPARE(ServiceLauncher::service_path(),
                 QDir(path("other")).absoluteFilePath("main_hotkeys"));
        QVERIFY(QDir::isAbsolutePath(ServiceLauncher::service_path()));
    }

    void launch_saves_starts_the_service_and_closes() {
        write_config(R"({"modes": [{"name": "a", "hotkey": "h", "prompt": "p"}], "api_key": "k"})");
        install_service();
        ScriptedDialogs dialogs;
        QWidget root;
        auto* app = new SettingsApp(&root, &dialogs);
        root.show();
        root.findChild<QLineEdit*>("name_var")->setText("added");
        root.findChild<QPushButton*>("add_button")->click();
        root.findChild<QPushButton*>("launch_button")->click();

        QCOMPARE(take(dialogs), (QStringList{success_text, launched_text}));
        QVERIFY(!root.isVisible());

        const QByteArray saved = read_file(path("config.json"));
        QCOMPARE(hotkeys::Json::parse(saved.toStdString()), app->document());
        const auto record = wait_for_record(path("main_hotkeys"));
        QVERIFY2(!record.isEmpty(), "the service did not start");
        // Its command line is exactly its own absolute path, it runs in our working directory,
        // and it found the file as saved before it started.
        QCOMPARE(record.value("argc"), QString("1"));
        QCOMPARE(record.values("argv"), QStringList{path("main_hotkeys")});
        QCOMPARE(record.value("cwd"), QDir::currentPath());
        QCOMPARE(read_file(path("main_hotkeys.config")), saved);
        // It is neither our child nor in our session, so it outlives us and our terminal.
        QVERIFY(record.value("ppid").toLongLong() != qint64(getpid()));
        QVERIFY(record.value("sid").toLongLong() != qint64(getsid(0)));
        QVERIFY(is_running(record.value("pid").toLongLong()));
    }

    // A save that fails stops the launch: the service would run on the old file while the user
    // believes it has the new modes, and closing the window would lose the edits.
    void failed_save_stops_the_launch() {
        write_config(R"({"modes": []})");
        install_service();
        ScriptedDialogs dialogs;
        QWidget root;
        auto* app = new SettingsApp(&root, &dialogs);
        root.show();
        root.findChild<QLineEdit*>("name_var")->setText("kept");
        root.findChild<QPushButton*>("add_button")->click();
        QVERIFY(QFile::remove(path("config.json")));
        QVERIFY(QDir(dir_->path()).mkpath("config.json/inner"));
        root.findChild<QPushButton*>("launch_button")->click();

        const QStringList shown = take(dialogs);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith("error: Error: Failed to save config.json:\n"),
                 qPrintable(shown[0]));
        QVERIFY(root.isVisible());
        QCOMPARE(app->document()["modes"].size(), std::size_t(1));
        QVERIFY(!QTest::qWaitFor([&] { return QFile::exists(path("main_hotkeys.record")); }, 500));

        // Once the file can be written again, the next press saves and launches.
        QVERIFY(QDir(path("config.json")).removeRecursively());
        root.findChild<QPushButton*>("launch_button")->click();
        QCOMPARE(take(dialogs), (QStringList{success_text, launched_text}));
        QVERIFY(!wait_for_record(path("main_hotkeys")).isEmpty());
        QVERIFY(!root.isVisible());
    }

    void service_that_cannot_start_keeps_the_window_open_data() {
        QTest::addColumn<QByteArray>("service_content");
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("not executable") << QByteArray("just text") << true;
    }
    void service_that_cannot_start_keeps_the_window_open() {
        QFETCH(QByteArray, service_content);
        QFETCH(bool, present);
        write_config(R"({"modes": []})");
        if (present) {
            QFile file(path("main_hotkeys"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(service_content);
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        ScriptedDialogs dialogs;
        QWidget root;
        new SettingsApp(&root, &dialogs);
        root.show();
        root.findChild<QPushButton*>("launch_button")->click();

        const QStringList shown = take(dialogs);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0], success_text);
        const QString prefix =
            "error: Error: Failed to start the hotkey service:\n" + path("main_hotkeys") + ": ";
        QVERIFY2(shown[1].startsWith(prefix) && shown[1].size() > prefix.size(),
                 qPrintable(shown[1]));
        QVERIFY2(shown[1].contains(present ? "ermission" : "No such file"), qPrintable(shown[1]));
        QVERIFY(root.isVisible());
    }

    void service_outlives_the_settings_program() {
        write_config(R"({"modes": []})");
        install_service();
        QProcess settings;
        settings.setProgram(QStringLiteral(LAUNCH_DRIVER));
        settings.setWorkingDirectory(dir_->path());
        settings.start();
        QVERIFY(settings.waitForFinished(30000));
        QCOMPARE(settings.exitStatus(), QProcess::NormalExit);
        QCOMPARE(settings.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(settings.readAllStandardOutput()),
                 success_text + "\n" + launched_text + "\n");

        const auto record = wait_for_record(path("main_hotkeys"));
        QVERIFY2(!record.isEmpty(), "the service did not start");
        QVERIFY(is_running(record.value("pid").toLongLong()));
    }
};

QTEST_MAIN(TestServiceLaunch)
#include "test_service_launch.moc"
