// Start-up in a folder on a file system mounted read-only: the warning names the mount, not this
// user's rights, which no user could change there. The test mounts a small tmpfs, which only
// root may do; it is skipped otherwise.
#include "storage/folder_access.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "test_files.h"

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// Each data row runs on its own fresh tmpfs: init() mounts it and makes it the working directory,
// and cleanup() leaves and detaches it. In between, the test prepares the folder while it is still
// writable, remounts it read-only, then opens the window and tries a save.
const QByteArray one_mode = R"({"modes": [{"name": "Old", "hotkey": "o", "prompt": "p"}]})";

const QString way = "The program keeps config.json in the folder it is started from. Start it "
                    "from a folder you may write to.";

} // namespace

class TestReadOnlyMount : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString mount_point_;
    QString previous_;

    // The temporary array lives until the end of the full expression, so its constData() is valid
    // for the system call it is passed to, but must not be kept.
    QByteArray mount_point() const { return QFile::encodeName(mount_point_); }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // Canonical because the system reports the working directory with links resolved, and the
        // expected dialogs contain this path literally.
        mount_point_ = QDir(dir_.path()).canonicalPath() + "/mounted";
        QVERIFY(QDir().mkpath(mount_point_));
        if (::mount("settings_test", mount_point().constData(), "tmpfs", 0, "size=1m,mode=0755") !=
            0)
            QSKIP(qPrintable("cannot mount a tmpfs here: " +
                             QString::fromLocal8Bit(std::strerror(errno))));
        previous_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(mount_point_));
    }
    void cleanup() {
        // A working directory inside the mount would keep it busy, so the test steps out first;
        // MNT_DETACH unhooks the mount even if something still uses it.
        QDir::setCurrent(previous_);
        (void)::umount2(mount_point().constData(), MNT_DETACH);
    }

    void start_up_names_the_read_only_mount_data() {
        QTest::addColumn<bool>("config");               // whether config.json is there
        QTest::addColumn<QStringList>("start_dialogs"); // %1 for the path, %2 the folder
        QTest::newRow("config.json there")
            << true
            << QStringList{"warning: Warning: %1 and its folder %2 are on a file system mounted "
                           "read-only, so every save will fail there.\n\n" +
                           way};
        QTest::newRow("no config.json")
            << false
            << QStringList{"error: Error: config.json not found at %1!",
                           "warning: Warning: config.json would be created at %1, but the "
                           "folder %2 is on a file system mounted read-only, so every save will "
                           "fail there.\n\n" +
                               way};
    }
    void start_up_names_the_read_only_mount() {
        QFETCH(bool, config);
        QFETCH(QStringList, start_dialogs);
        const QString path = mount_point_ + "/config.json";
        // Has to come before the remount, after which even root cannot create the file.
        if (config)
            write_file(path, one_mode);
        // False here and true after the remount shows that the answer follows the mount's flag and
        // not the folder or the user.
        QVERIFY(!hotkeys::on_read_only_mount(mount_point_));
        // MS_REMOUNT changes the flags of the existing mount, so source and type are ignored and
        // config.json stays in place.
        QCOMPARE(
            ::mount(nullptr, mount_point().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
            0);
        QVERIFY(hotkeys::on_read_only_mount(mount_point_));
        for (QString& dialog : start_dialogs)
            dialog.replace("%1", path).replace("%2", mount_point_);

        Window w;
        QCOMPARE(w.take_dialogs(), start_dialogs);
        QVERIFY(w.app->is_usable());

        // The warning holds, even for root: the save fails and the file stays as it was.
        w.fill("New", "n", "p");
        w.press("add_button");
        w.press("save_button");
        const QStringList saved = w.take_dialogs();
        // Exactly one, since the start-up dialogs were already taken above.
        QCOMPARE(saved.size(), 1);
        QVERIFY2(saved.first().startsWith("error: Error: Failed to save config.json:\n"),
                 qPrintable(saved.first()));
        QCOMPARE(read_file(path), config ? one_mode : QByteArray());
    }
};

QTEST_MAIN(TestReadOnlyMount)
#include "test_read_only_mount.moc"
