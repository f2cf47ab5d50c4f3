// "Save & Launch Hotkey Service": save, start the service detached, report, close.
#include "documents.h"
#include "gui/settings_app.h"
#include "platform/service_launcher.h"
#include "scripted_dialogs.h"
#include "settings/config_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "test_files.h"

#include <memory>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <unistd.h>
#endif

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

#ifdef Q_OS_WIN
constexpr bool on_windows = true;

// Whether a process runs.
bool is_running(qint64 pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (process == nullptr)
        return false;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}
#else
constexpr bool on_windows = false;

// Whether a process runs; a zombie that nobody has reaped counts as ended.
bool is_running(qint64 pid) {
    const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return false;
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}
#endif

// The service's file name on this platform: main_hotkeys, on Windows main_hotkeys.exe.
const QString service_name = ServiceLauncher::service_file_name(on_windows);

// The build's programs, made absolute while the current directory is still the build's: on
// Windows a path without a drive letter names a file on the current drive, which the tests'
// temporary directories may not lie on.
QString stand_in_service;
QString launch_driver;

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
    // The path the settings program hands to the system, with the platform's separators.
    QString native_path(const QString& name) const { return QDir::toNativeSeparators(path(name)); }
    void install_service() { QVERIFY(QFile::copy(stand_in_service, path(service_name))); }
    void write_config(const QByteArray& bytes) {
        QFile file(path("config.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private slots:
    void initTestCase() {
        stand_in_service = QFileInfo(QStringLiteral(STAND_IN_SERVICE)).absoluteFilePath();
        launch_driver = QFileInfo(QStringLiteral(LAUNCH_DRIVER)).absoluteFilePath();
        QVERIFY2(QFileInfo::exists(stand_in_service), qPrintable(stand_in_service));
    }
    void init() {
        dir_ = std::make_unique<ScratchCurrentDir>();
        QVERIFY(dir_->is_current());
    }
    void cleanup() { dir_.reset(); }

    // The service is looked up beside the file the window edits, at each launch: a later change
    // of the working directory is followed, and the path handed to the process is absolute.
    void service_path_is_absolute_and_follows_the_working_directory() {
        QCOMPARE(ServiceLauncher::service_path(), native_path(service_name));
        QVERIFY(QDir(dir_->path()).mkpath("other"));
        QVERIFY(QDir::setCurrent(path("other")));
        QCOMPARE(ServiceLauncher::service_path(),
                 QDir::toNativeSeparators(QDir(path("other")).absoluteFilePath(service_name)));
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
        QCOMPARE(hotkeys::Json::parse(saved.toStdString()), test_support::json_of(app->document()));
        const auto record = wait_for_record(path(service_name));
        QVERIFY2(!record.isEmpty(), "the service did not start");
        // Its command line is exactly its own absolute path, it runs in our working directory,
        // and it found the file as saved before it started.
        QCOMPARE(record.value("argc"), QString("1"));
        QCOMPARE(record.values("argv"), QStringList{native_path(service_name)});
        QCOMPARE(record.value("cwd"), QDir::toNativeSeparators(QDir::currentPath()));
        QCOMPARE(read_file(path(service_name + ".config")), saved);
#ifdef Q_OS_WIN
        // The raw command line is the native path (quoted when it holds a space) and nothing
        // else but the space QProcess ends it with, and the service was started without a
        // console (DETACHED_PROCESS): no console window pops up, not even a hidden one.
        const QString native = native_path(service_name);
        QCOMPARE(record.value("cmdline"),
                 (native.contains(' ') ? QStringLiteral("\"%1\"").arg(native) : native) + ' ');
        QCOMPARE(record.value("console"), QString("no"));
        QCOMPARE(record.value("console-window"), QString("no"));
        // Windows keeps no parent-child tie that would end the service with us; its creator is
        // this process itself, with no shell (cmd.exe) in between.
        QCOMPARE(record.value("ppid").toLongLong(), QCoreApplication::applicationPid());
#else
        // It is neither our child nor in our session, so it outlives us and our terminal.
        QVERIFY(record.value("ppid").toLongLong() != qint64(getpid()));
        QVERIFY(record.value("sid").toLongLong() != qint64(getsid(0)));
#endif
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
        QCOMPARE(test_support::json_of(app->document())["modes"].size(), std::size_t(1));
        QVERIFY(
            !QTest::qWaitFor([&] { return QFile::exists(path(service_name + ".record")); }, 500));

        // Once the file can be written again, the next press saves and launches.
        QVERIFY(QDir(path("config.json")).removeRecursively());
        root.findChild<QPushButton*>("launch_button")->click();
        QCOMPARE(take(dialogs), (QStringList{success_text, launched_text}));
        QVERIFY(!wait_for_record(path(service_name)).isEmpty());
        QVERIFY(!root.isVisible());
    }

    void service_that_cannot_start_keeps_the_window_open_data() {
        QTest::addColumn<QByteArray>("service_content");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("reason"); // the system's reason, or a part of it
#ifdef Q_OS_WIN
        // Windows' own texts: "The system cannot find the file specified.", "... is not a
        // valid Win32 application."
        QTest::newRow("missing") << QByteArray() << false << qt_error_string(ERROR_FILE_NOT_FOUND);
        QTest::newRow("not a program")
            << QByteArray("just text") << true << qt_error_string(ERROR_BAD_EXE_FORMAT);
#else
        QTest::newRow("missing") << QByteArray() << false << QString("No such file");
        QTest::newRow("not executable") << QByteArray("just text") << true << QString("ermission");
#endif
    }
    void service_that_cannot_start_keeps_the_window_open() {
        QFETCH(QByteArray, service_content);
        QFETCH(bool, present);
        QFETCH(QString, reason);
        write_config(R"({"modes": []})");
        if (present) {
            QFile file(path(service_name));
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
        const QString prefix = "error: Error: Failed to start the hotkey service:\n" +
                               native_path(service_name) + ": ";
        QVERIFY2(shown[1].startsWith(prefix) && shown[1].size() > prefix.size(),
                 qPrintable(shown[1]));
        QVERIFY2(shown[1].contains(reason), qPrintable(shown[1]));
        QVERIFY(root.isVisible());
    }

    void service_outlives_the_settings_program() {
        write_config(R"({"modes": []})");
        install_service();
        QProcess settings;
        settings.setProgram(launch_driver);
        settings.setWorkingDirectory(dir_->path());
        settings.start();
        QVERIFY(settings.waitForFinished(30000));
        QCOMPARE(settings.exitStatus(), QProcess::NormalExit);
        QCOMPARE(settings.exitCode(), 0);
        // Printed in text mode: with CR LF line breaks on Windows.
        QCOMPARE(settings.readAllStandardOutput(),
                 written_form((success_text + "\n" + launched_text + "\n").toLocal8Bit()));

        const auto record = wait_for_record(path(service_name));
        QVERIFY2(!record.isEmpty(), "the service did not start");
        QVERIFY(is_running(record.value("pid").toLongLong()));
    }
};

QTEST_MAIN(TestServiceLaunch)
#include "test_service_launch.moc"
