// Start-up in a folder this user may not write to: the window says that saves will fail there
// and how to get a folder that takes them, and saves indeed fail. Root writes anywhere a mount
// lets it, so the test, started as root, runs as the user nobody.
#include "gui/settings_app.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include "test_files.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray one_mode = R"({"modes": [{"name": "Old", "hotkey": "o", "prompt": "p"}]})";

const QString way = "The program keeps config.json in the folder it is started from. Start it "
                    "from a folder you may write to.";

// Gives up root for good, before anything else starts, and says why where that fails. An
// ordinary user stays as it is.
QString become_ordinary_user() {
    if (::geteuid() != 0)
        return {};
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        return QStringLiteral("there is no user nobody to run as");
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0)
        return QStringLiteral("cannot become the user nobody: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

} // namespace

class TestUnwritableFolder : public QObject {
    Q_OBJECT

public:
    explicit TestUnwritableFolder(QString no_ordinary_user)
        : no_ordinary_user_(std::move(no_ordinary_user)) {}

private:
    QString no_ordinary_user_;
    std::unique_ptr<ScratchCurrentDir> dir_;

    QString folder() const { return QDir::toNativeSeparators(dir_->path()); }
    QString config_path() const {
        return QDir::toNativeSeparators(QDir(dir_->path()).absoluteFilePath("config.json"));
    }

private slots:
    void init() {
        if (!no_ordinary_user_.isEmpty())
            QSKIP(qPrintable(no_ordinary_user_));
        dir_ = std::make_unique<ScratchCurrentDir>();
        QVERIFY(dir_->is_current());
    }
    void cleanup() {
        if (dir_)
            QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
        dir_.reset();
    }

    void start_up_warns_where_saves_will_fail_data() {
        QTest::addColumn<int>("file_mode"); // -1: no config.json
        QTest::addColumn<bool>("folder_writable");
        QTest::addColumn<QStringList>("start_dialogs"); // with %1 for the path, %2 the folder
        QTest::addColumn<bool>("saves");
        const QString not_found = "error: Error: config.json not found at %1!";
        QTest::newRow("no file, folder read-only")
            << -1 << false
            << QStringList{not_found,
                           "warning: Warning: config.json would be created at %1, but this user "
                           "may not write to the folder %2, so every save will fail there.\n\n" +
                               way}
            << false;
        QTest::newRow("read-only file, folder read-only")
            << 0444 << false
            << QStringList{"warning: Warning: This user may write neither to %1 nor to its "
                           "folder %2, so every save will fail there.\n\n" +
                           way}
            << false;
        // Such a file is rewritten in place.
        QTest::newRow("writable file, folder read-only") << 0644 << false << QStringList{} << true;
        QTest::newRow("no file, folder writable") << -1 << true << QStringList{not_found} << true;
    }
    void start_up_warns_where_saves_will_fail() {
        QFETCH(int, file_mode);
        QFETCH(bool, folder_writable);
        QFETCH(QStringList, start_dialogs);
        QFETCH(bool, saves);
        if (file_mode >= 0) {
            write_file(config_path(), one_mode);
            QCOMPARE(::chmod(QFile::encodeName(config_path()).constData(), file_mode), 0);
        }
        if (!folder_writable) {
            QCOMPARE(::chmod(QFile::encodeName(dir_->path()).constData(), 0555), 0);
            if (::access(QFile::encodeName(dir_->path()).constData(), W_OK) == 0)
                QSKIP("this user may write to a folder without write permission");
        }
        for (QString& dialog : start_dialogs)
            dialog.replace("%1", config_path()).replace("%2", folder());

        Window w;
        QCOMPARE(w.take_dialogs(), start_dialogs);
        QVERIFY(w.app->is_usable());

        // The warning's claim holds: a save fails where it was given, and works elsewhere.
        w.fill("New", "n", "p");
        w.press("add_button");
        w.press("save_button");
        const QStringList saved = w.take_dialogs();
        QCOMPARE(saved.size(), 1);
        if (saves) {
            QCOMPARE(saved.first(), "information: Success: Configuration saved to config.json!");
            QVERIFY(read_file(config_path()).contains("\"New\""));
        } else {
            QVERIFY2(saved.first().startsWith("error: Error: Failed to save config.json:\n"),
                     qPrintable(saved.first()));
            QCOMPARE(read_file(config_path()), file_mode >= 0 ? one_mode : QByteArray());
        }
    }
};

int main(int argc, char* argv[]) {
    // Before the application object exists, which may start threads of its own.
    const QString no_ordinary_user = become_ordinary_user();
    QApplication app(argc, argv);
    TestUnwritableFolder test(no_ordinary_user);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_unwritable_folder.moc"
