// A save killed at each of its steps (save_crash_child dies there, by SIGKILL), then a new start
// of the window on the folder: config.json holds the old or the new text, byte for byte, and
// nothing but config.json (and its other names) is left in its folder. Where a rewrite in place
// may have been torn, the window says that the old settings were put back.
#include "gui/settings_app.h"
#include "scripted_dialogs.h"
#include "storage/config_file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

using hotkeys::SettingsApp;

namespace {

const QByteArray old_text = "{\"api_key\": \"old-key\", \"modes\": [{\"name\": \"Translate\", "
                            "\"hotkey\": \"ctrl+alt+t\", \"prompt\": \"Translate.\"}]}\n";
const QByteArray new_text =
    "{\n  \"api_key\": \"new-key\",\n  \"modes\": [\n    {\n      \"name\": \"Fix\",\n      "
    "\"hotkey\": \"f8\",\n      \"prompt\": \"Fix the grammar, and keep the tone of the text as it "
    "is.\"\n    },\n    {\n      \"name\": \"Shorten\",\n      \"hotkey\": \"ctrl+alt+s\",\n      "
    "\"prompt\": \"Shorten it.\"\n    }\n  ]\n}\n";

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList names_in(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

} // namespace

class TestSaveCrash : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { start_dir = QDir::currentPath(); }
    void cleanup() { QDir::setCurrent(start_dir); }

    void killed_save_leaves_old_or_new_file_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("in_place"); // config.json has a second name: rewritten in place
        QTest::addColumn<bool>("named");   // no unnamed files: the new file is named from the start
        QTest::addColumn<QString>("left"); // what the crash left beside config.json
        QTest::addColumn<bool>("now_new"); // after the new start: the new text, else the old
        QTest::addColumn<bool>("restored"); // the new start put the old bytes back and said so (not
                                            // where the file was not touched yet)

        // The rename path: a new file that is renamed into place.
        QTest::newRow("rename: in the middle of the new file")
            << "in the middle of the new file" << false << false << "" << false << false;
        QTest::newRow("rename: before the new file is named")
            << "before the new file is named" << false << false << "" << false << false;
        QTest::newRow("rename: just before the rename")
            << "before the rename" << false << false << "copy" << false << false;
        QTest::newRow("rename: after the rename, before the folder is flushed")
            << "before the folder is flushed" << false << false << "" << true << false;
        QTest::newRow("rename, named new file: in the middle of it")
            << "in the middle of the new file" << false << true << "copy" << false << false;
        QTest::newRow("rename, named new file: just before the rename")
            << "before the rename" << false << true << "copy" << false << false;

        // The rewrite in place, with its journal.
        QTest::newRow("in place: before the journal")
            << "before the journal" << true << false << "" << false << false;
        QTest::newRow("in place: in the middle of the journal")
            << "in the middle of the journal" << true << false << "journal" << false << false;
        QTest::newRow("in place: before the journal is flushed")
            << "before the journal is flushed" << true << false << "journal" << false << false;
        QTest::newRow("in place: before the rewrite")
            << "before the rewrite" << true << false << "journal" << false << false;
        QTest::newRow("in place: in the middle of the rewrite")
            << "in the middle of the rewrite" << true << false << "journal" << false << true;
        QTest::newRow("in place: before the rewrite is flushed")
            << "before the rewrite is flushed" << true << false << "journal" << false << true;
        QTest::newRow("in place: before the journal is removed")
            << "before the journal is removed" << true << false << "journal" << false << true;
        QTest::newRow("in place: after the journal is removed, before the folder is flushed")
            << "before the folder is flushed again" << true << false << "" << true << false;
    }
    void killed_save_leaves_old_or_new_file() {
        QFETCH(QString, step);
        QFETCH(bool, in_place);
        QFETCH(bool, named);
        QFETCH(QString, left);
        QFETCH(bool, now_new);
        QFETCH(bool, restored);

        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString root = QDir(base.path()).canonicalPath();
        const QString dir = root + "/settings";
        QVERIFY(QDir().mkpath(dir));
        const QString config = dir + "/config.json";
        QVERIFY(write_file(config, old_text));
        QStringList names = {"config.json"};
        if (in_place) {
            QCOMPARE(::link(QFile::encodeName(config).constData(),
                            QFile::encodeName(dir + "/backup.json").constData()),
                     0);
            names.prepend("backup.json");
        }
        const QString new_file = root + "/new.json";
        QVERIFY(write_file(new_file, new_text));

        QProcess child;
        QStringList arguments = {config, new_file, step};
        if (named)
            arguments << "named";
        child.start(QStringLiteral(SAVE_CRASH_CHILD), arguments);
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitStatus() == QProcess::CrashExit,
                 qPrintable(QStringLiteral("the save was not killed (exit %1): %2")
                                .arg(child.exitCode())
                                .arg(QString::fromLocal8Bit(child.readAllStandardError()))));

        // What the crash left: a copy of the settings, or the journal.
        const QStringList before = names_in(dir);
        QStringList extra = before;
        for (const QString& name : names)
            extra.removeOne(name);
        if (left.isEmpty()) {
            QCOMPARE(extra, QStringList());
        } else {
            QCOMPARE(extra.size(), 1);
            if (left == "journal")
                QCOMPARE(extra.first(), QStringLiteral("config.json-journal"));
            else
                QVERIFY2(QRegularExpression("^config\\.json\\.saving-[A-Za-z0-9]{6}$")
                             .match(extra.first())
                             .hasMatch(),
                         qPrintable(extra.first()));
        }

        // A new start.
        QVERIFY(QDir::setCurrent(dir));
        QWidget window;
        ScriptedDialogs dialogs;
        auto app = std::make_unique<SettingsApp>(&window, &dialogs);
        QVERIFY(app->is_usable());
        QCOMPARE(read_file(config), now_new ? new_text : old_text);
        if (in_place)
            QCOMPARE(read_file(dir + "/backup.json"), now_new ? new_text : old_text);
        QCOMPARE(names_in(dir), names);
        if (restored) {
            QCOMPARE(dialogs.shown.size(), 1);
            QCOMPARE(dialogs.shown.first().kind, QStringLiteral("information"));
            QCOMPARE(dialogs.shown.first().title, QStringLiteral("Settings Restored"));
            QCOMPARE(dialogs.shown.first().text,
                     QStringLiteral("config.json was being saved when the program stopped. Its "
                                    "settings from before that save were put back."));
        } else {
            QCOMPARE(dialogs.shown.size(), 0);
        }
    }

private:
    QString start_dir;
};

QTEST_MAIN(TestSaveCrash)
#include "test_save_crash.moc"
