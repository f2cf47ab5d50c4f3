// The check whether another program holds a hotkey, against hotkey_holder, which holds one as
// another program would: on X11 in an X server of the test's own (Xvfb), on Windows (under Wine)
// with RegisterHotKey. And whether the service runs, with copies of hotkey_holder standing in
// for it.
#include "platform/hotkey_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include "x11_grabs.h"

#include <pwd.h>
#include <unistd.h>
#endif

using hotkeys::HotkeyCheck;
using Answer = HotkeyCheck::Answer;

namespace {

// What Qt's platform is called where the check can tell; Windows' check needs none.
#ifdef Q_OS_WIN
const QString platform = QStringLiteral("offscreen");
const QString service_name = QStringLiteral("main_hotkeys.exe");
#else
const QString platform = QStringLiteral("xcb");
const QString service_name = QStringLiteral("main_hotkeys");
#endif

QString holder_program;

QString answers_of(HotkeyCheck& check, const QStringList& hotkeys) {
    std::vector<std::string> texts;
    for (const QString& hotkey : hotkeys)
        texts.push_back(hotkey.toStdString());
    QStringList names;
    for (const Answer answer : check.check(texts))
        names << (answer == Answer::Free ? "free" : answer == Answer::Taken ? "taken" : "unknown");
    return names.join(' ');
}

QString answers_of(const QString& platform_name, const QStringList& hotkeys) {
    const auto check = HotkeyCheck::for_platform(platform_name);
    return answers_of(*check, hotkeys);
}

// The first line a process prints, once it has printed it (or ended).
QString first_line(QProcess& process) {
    for (;;) {
        if (process.canReadLine())
            return QString::fromLocal8Bit(process.readLine()).trimmed();
        if (!process.waitForReadyRead(60000))
            return QString::fromLocal8Bit(process.readAll()).trimmed();
    }
}

// hotkey_holder, or a command that runs it, started; killed at the end if it still runs.
class Holder {
public:
    explicit Holder(const QString& hotkey) : Holder(holder_program, {hotkey}) {}
    Holder(const QString& program, const QStringList& arguments,
           const QString& working_dir = QString()) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!working_dir.isEmpty())
            process_.setWorkingDirectory(working_dir);
        process_.start(program, arguments);
        said_ = process_.waitForStarted(60000) ? first_line(process_) : QStringLiteral("no start");
    }
    ~Holder() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(60000);
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // "held" or "failed".
    QString said() const { return said_; }
    // Closes its standard input and waits for its end: its exit code, or -1 where it crashed
    // or did not end.
    int release() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(60000) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        return process_.exitCode();
    }

private:
    QProcess process_;
    QString said_;
};

} // namespace

class TestHotkeyCheck : public QObject {
    Q_OBJECT

#ifndef Q_OS_WIN
    QProcess x_server_;
#endif

private slots:
    void initTestCase() {
        holder_program = QFileInfo(QStringLiteral(HOTKEY_HOLDER)).absoluteFilePath();
        QVERIFY2(QFileInfo::exists(holder_program), qPrintable(holder_program));
#ifndef Q_OS_WIN
        // An X server of the test's own: it tells its display number once it takes clients.
        // -noreset: it stays up between clients, where it would otherwise reset as the last one
        // goes and refuse the next check's connection meanwhile.
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is missing (Debian's xvfb package): there is no X server to ask");
        x_server_.setStandardErrorFile(QProcess::nullDevice());
        x_server_.start(xvfb, {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                               "640x480x24"});
        QVERIFY(x_server_.waitForStarted(60000));
        const QString number = first_line(x_server_);
        QVERIFY2(!number.isEmpty() && number.toInt() >= 0, qPrintable(number));
        qputenv("DISPLAY", (":" + number).toLatin1());
#endif
    }
    void cleanupTestCase() {
#ifndef Q_OS_WIN
        if (x_server_.state() != QProcess::NotRunning) {
            x_server_.terminate();
            x_server_.waitForFinished(60000);
        }
#endif
    }

    // While another program holds a hotkey, the check says so for every spelling of it, and
    // for no other combination; once that program has let go, the hotkey is free.
    void held_hotkeys_are_taken_data() {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QStringList>("hotkeys");
        QTest::addColumn<QString>("answers");
        QTest::newRow("ctrl+alt+k")
            << "ctrl+alt+k" << QStringList{"ctrl+alt+k", "Ctrl + Alt + K",     "alt+control+k",
                                           "ctrl+alt+j", "ctrl+alt+shift+k",   "alt+k",
                                           "k",          "ctrl+alt+nosuchkey", "ctrl+alt"}
            << "taken taken taken free free free free unknown unknown";
        QTest::newRow("the logo key")
            << "super+f5" << QStringList{"win+F5", "Meta+f5", "f5", "ctrl+super+f5"}
            << "taken taken free free";
        QTest::newRow("a named key")
            << "ctrl+page_up" << QStringList{"Ctrl+Page_Up", "ctrl+page_down", "page_up"}
            << "taken free free";
        // The character a key gives with Shift names that key with Shift (a US layout).
        QTest::newRow("a shifted character")
            << "shift+1" << QStringList{"shift+!", "!", "shift+1", "1"} << "taken taken taken free";
        QTest::newRow("the plus key")
            << "ctrl++" << QStringList{"ctrl + +", "ctrl+shift+=", "ctrl+="} << "taken taken free";
    }
    void held_hotkeys_are_taken() {
        QFETCH(QString, held);
        QFETCH(QStringList, hotkeys);
        QFETCH(QString, answers);
        const auto check = HotkeyCheck::for_platform(platform);
        QCOMPARE(answers_of(*check, {held}), QStringLiteral("free"));
        Holder holder(held);
        QCOMPARE(holder.said(), QStringLiteral("held"));
        QCOMPARE(answers_of(*check, hotkeys), answers);
        // The check let go of every hotkey it tried: asked again, it answers the same.
        QCOMPARE(answers_of(*check, hotkeys), answers);
        QCOMPARE(holder.release(), 0);
        QCOMPARE(answers_of(*check, {held}), QStringLiteral("free"));
    }

    // The holder itself: it cannot hold what another program holds, nor a key it does not know.
    void holder_fails_where_it_cannot_hold() {
        Holder first(QStringLiteral("ctrl+alt+h"));
        QCOMPARE(first.said(), QStringLiteral("held"));
        Holder second(QStringLiteral("ctrl+alt+h"));
        QCOMPARE(second.said(), QStringLiteral("failed"));
        QCOMPARE(second.release(), 1);
        QCOMPARE(first.release(), 0);
        Holder unknown(QStringLiteral("ctrl+alt+nosuchkey"));
        QCOMPARE(unknown.said(), QStringLiteral("failed"));
        QCOMPARE(unknown.release(), 1);
    }

    // Where Qt runs on another platform the check cannot tell, except on Windows, where it
    // needs no platform.
    void other_platforms() {
        Holder holder(QStringLiteral("ctrl+alt+k"));
        QCOMPARE(holder.said(), QStringLiteral("held"));
        for (const char* name : {"wayland", "offscreen", "minimal", ""}) {
#ifdef Q_OS_WIN
            QCOMPARE(answers_of(name, {"ctrl+alt+k", "ctrl+alt+j"}), QStringLiteral("taken free"));
#else
            QCOMPARE(answers_of(name, {"ctrl+alt+k", "ctrl+alt+j"}),
                     QStringLiteral("unknown unknown"));
#endif
        }
        QCOMPARE(holder.release(), 0);
    }

#ifndef Q_OS_WIN
    // A grab of the hotkey with only one state of Caps Lock and Num Lock still takes it, as it
    // fires then.
    void each_lock_state_counts_data() {
        QTest::addColumn<unsigned>("caps_lock");
        QTest::addColumn<bool>("num_lock");
        QTest::newRow("neither") << 0u << false;
        QTest::newRow("caps lock") << unsigned(LockMask) << false;
        QTest::newRow("num lock") << 0u << true;
        QTest::newRow("both") << unsigned(LockMask) << true;
    }
    void each_lock_state_counts() {
        QFETCH(unsigned, caps_lock);
        QFETCH(bool, num_lock);
        Display* const display = XOpenDisplay(nullptr);
        QVERIFY(display != nullptr);
        const KeyCode keycode = XKeysymToKeycode(display, XK_l);
        const unsigned modifiers = ControlMask | x11_grabs::modifier_mask(display, 2) | caps_lock |
                                   (num_lock ? x11_grabs::num_lock_mask(display) : 0);
        const bool grabbed = x11_grabs::grab_key(display, keycode, modifiers);
        const QString answers = answers_of(platform, {"ctrl+alt+l", "ctrl+alt+shift+l"});
        x11_grabs::grab_key(display, keycode, modifiers, false);
        const QString after = answers_of(platform, {"ctrl+alt+l"});
        XCloseDisplay(display);
        QVERIFY(grabbed);
        QCOMPARE(answers, QStringLiteral("taken free"));
        QCOMPARE(after, QStringLiteral("free"));
    }

    // Without an X server to ask, nothing can be told.
    void no_x_server() {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        const QString answers = answers_of(platform, {"ctrl+alt+k", "nosuchkey"});
        qputenv("DISPLAY", display);
        QCOMPARE(answers, QStringLiteral("unknown unknown"));
    }
#endif

    // A process of this user that runs the service's file counts, by any spelling of its path;
    // another file, or the service after its end, does not.
    void service_running() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString service = QDir(dir.path()).absoluteFilePath(service_name);
        const QString other = QDir(dir.path()).absoluteFilePath("other_" + service_name);
        QVERIFY(QFile::copy(holder_program, service));
        QVERIFY(QFile::copy(holder_program, other));
        QVERIFY(!hotkeys::service_running(service));
        {
            Holder running(service, {"ctrl+alt+s"});
            QCOMPARE(running.said(), QStringLiteral("held"));
            QVERIFY(hotkeys::service_running(service));
            QVERIFY(hotkeys::service_running(dir.path() + "/./" + service_name));
            QVERIFY(hotkeys::service_running(QDir::toNativeSeparators(service)));
#ifdef Q_OS_WIN
            QVERIFY(hotkeys::service_running(service.toUpper()));
#endif
            QVERIFY(!hotkeys::service_running(other));
            QVERIFY(!hotkeys::service_running(QString()));
            QCOMPARE(running.release(), 0);
        }
        QVERIFY(!hotkeys::service_running(service));
    }

#ifndef Q_OS_WIN
    // The service started through a link, or under a first argument that is not its file
    // (bash's exec -a), is found by its executable or by that argument, made absolute from
    // the process's working directory.
    void service_running_by_link_or_first_argument() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString service = QDir(dir.path()).absoluteFilePath(service_name);
        const QString link = QDir(dir.path()).absoluteFilePath("link");
        QVERIFY(QFile::copy(holder_program, service));
        QVERIFY(QFile::link(service, link));
        {
            Holder by_link(link, {"ctrl+alt+s"});
            QCOMPARE(by_link.said(), QStringLiteral("held"));
            QVERIFY(hotkeys::service_running(service));
            QVERIFY(hotkeys::service_running(link));
            QCOMPARE(by_link.release(), 0);
        }
        // A file of the service's name elsewhere, which the processes below do not run.
        QVERIFY(QDir(dir.path()).mkpath("named"));
        QVERIFY(QDir(dir.path()).mkpath("elsewhere"));
        const QString named = QDir(dir.path()).absoluteFilePath("named/" + service_name);
        QVERIFY(QFile::copy(holder_program, named));
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        QVERIFY(!bash.isEmpty());
        const struct {
            QString first;
            QString cwd;
        } starts[] = {
            {named, dir.path()},
            {"./" + service_name, dir.path() + "/named"},
            {"../named/" + service_name, dir.path() + "/elsewhere"},
        };
        for (const auto& start : starts) {
            Holder renamed(bash,
                           {"-c", "exec -a \"$0\" \"$1\" ctrl+alt+s", start.first, holder_program},
                           start.cwd);
            QCOMPARE(renamed.said(), QStringLiteral("held"));
            QVERIFY2(hotkeys::service_running(named), qPrintable(start.first));
            QVERIFY2(!hotkeys::service_running(service), qPrintable(start.first));
            QCOMPARE(renamed.release(), 0);
        }
    }

    // Another user's process running the same file is not this user's service.
    void another_users_process_does_not_count() {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const passwd* nobody = ::getpwnam("nobody");
        if (::getuid() != 0 || setpriv.isEmpty() || nobody == nullptr)
            QSKIP("needs root, setpriv and the user nobody");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) |
                                                      QFile::ReadGroup | QFile::ExeGroup |
                                                      QFile::ReadOther | QFile::ExeOther));
        const QString service = QDir(dir.path()).absoluteFilePath(service_name);
        QVERIFY(QFile::copy(holder_program, service));
        Holder as_nobody(setpriv, {"--reuid=" + QString::number(nobody->pw_uid),
                                   "--regid=" + QString::number(nobody->pw_gid), "--clear-groups",
                                   service, "ctrl+alt+s"});
        QCOMPARE(as_nobody.said(), QStringLiteral("held"));
        QVERIFY(!hotkeys::service_running(service));
        QCOMPARE(as_nobody.release(), 0);
    }
#endif
};

QTEST_GUILESS_MAIN(TestHotkeyCheck)
#include "test_hotkey_check.moc"
