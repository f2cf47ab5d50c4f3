// Started where no desktop platform can start, the program says so in one line and ends with
// status 1, rather than letting Qt abort; a platform named by hand is left to Qt.
#include "platform/platform_choice.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using hotkeys::DisplaySetting;

namespace {

// A socket listening at `path`, as a compositor's does, for as long as this lives.
struct Listening {
    // Stays -1 where listening failed, so a test must check it before relying on the socket.
    int socket = -1;
    explicit Listening(const QByteArray& path) {
        // Zeroed first, so the path copied in below is followed by a null character.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Using >= keeps one byte for that null. A longer path leaves the socket at -1 instead of
        // being cut to another name.
        if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        // The :: is needed, as the member of the same name hides the function here.
        socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // bind() creates the socket's file and listen() lets clients connect. Connections are not
        // accepted here, but a connect still succeeds while the queue has room.
        if (socket >= 0 &&
            (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
             ::listen(socket, 1) != 0)) {
            ::close(socket);
            // Reset after closing, so the destructor does not close the descriptor a second time.
            socket = -1;
        }
    }
    ~Listening() {
        if (socket >= 0)
            ::close(socket);
    }
};

} // namespace

// The decisions are tested on DisplaySetting values, without touching this process's environment.
// The message and exit status are tested on the real program, started as a child with an
// environment made for it.
class TestNoDisplay : public QObject {
    Q_OBJECT

private slots:
    void decides_from_arguments_and_variables_data() {
        // QByteArray() stands for an unset variable, QByteArray("") for one set to nothing; both
        // must lead to the same answer.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("qt_qpa_platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland_display");
        QTest::addColumn<bool>("lacks");
        const QStringList plain{"settings_gui"};
        QTest::newRow("nothing set")
            << plain << QByteArray() << QByteArray() << QByteArray() << true;
        // An empty variable names nothing, for Qt as for the program.
        QTest::newRow("all empty")
            << plain << QByteArray("") << QByteArray("") << QByteArray("") << true;
        QTest::newRow("X11") << plain << QByteArray() << QByteArray(":0") << QByteArray() << false;
        QTest::newRow("Wayland") << plain << QByteArray() << QByteArray() << QByteArray("wayland-0")
                                 << false;
        QTest::newRow("offscreen by variable")
            << plain << QByteArray("offscreen") << QByteArray() << QByteArray() << false;
        // No DISPLAY is set here, yet the answer is false: once a platform is named, missing
        // variables no longer count.
        QTest::newRow("xcb by variable: Qt's to refuse")
            << plain << QByteArray("xcb") << QByteArray() << QByteArray() << false;
        QTest::newRow("-platform") << QStringList{"settings_gui", "-platform", "offscreen"}
                                   << QByteArray() << QByteArray() << QByteArray() << false;
        QTest::newRow("--platform") << QStringList{"settings_gui", "--platform", "offscreen"}
                                    << QByteArray() << QByteArray() << QByteArray() << false;
        // The program's own name is no argument, whatever it is.
        QTest::newRow("program named -platform")
            << QStringList{"-platform"} << QByteArray() << QByteArray() << QByteArray() << true;
        // This option merely begins with -platform, so a test by prefix would wrongly take it for
        // a named platform.
        QTest::newRow("another argument")
            << QStringList{"settings_gui", "-platformpluginpath", "/nowhere"} << QByteArray()
            << QByteArray() << QByteArray() << true;
    }
    void decides_from_arguments_and_variables() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, qt_qpa_platform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland_display);
        QFETCH(bool, lacks);
        // The last three members are all QByteArray, so a swapped order would compile unnoticed;
        // keep it as platform, DISPLAY, WAYLAND_DISPLAY.
        QCOMPARE(hotkeys::lacks_display(
                     DisplaySetting{arguments, qt_qpa_platform, display, wayland_display}),
                 lacks);
    }

    void program_without_display_says_so_and_ends() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The rest of the environment is kept and just the variables that could name a desktop or
        // platform are taken out.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        QProcess program;
        program.setProcessEnvironment(environment);
        // Run in an empty folder, so that a file made by a relative path shows in the last check.
        program.setWorkingDirectory(folder.path());
        program.start(QStringLiteral(SETTINGS_GUI), QStringList());
        QVERIFY(program.waitForFinished(-1));
        // An abort would show as CrashExit. This comes first because the exit code means something
        // only after a normal exit.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // The whole of standard error is compared, so an added warning from Qt would fail the test
        // too.
        QCOMPARE(program.readAllStandardError(),
                 QByteArray("settings_gui: the settings window needs a graphical desktop, and "
                            "none was found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        // Nothing was read or made: the folder is as it was.
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    // Only the desktops Qt would try on its own are asked for beforehand.
    void decides_which_desktops_to_ask_for_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("qt_qpa_platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland_display");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("x11");
        const QStringList plain{"settings_gui"};
        QTest::newRow("X11") << plain << QByteArray() << QByteArray(":0") << QByteArray() << false
                             << true;
        QTest::newRow("Wayland") << plain << QByteArray() << QByteArray() << QByteArray("wayland-0")
                                 << true << false;
        // With both variables set both answers are true: one desktop does not rule out asking for
        // the other.
        QTest::newRow("both") << plain << QByteArray() << QByteArray(":0")
                              << QByteArray("wayland-0") << true << true;
        QTest::newRow("nothing set")
            << plain << QByteArray() << QByteArray() << QByteArray() << false << false;
        // DISPLAY is set, but a platform named by hand turns both answers to false, so no desktop
        // is asked beforehand.
        QTest::newRow("xcb by variable: Qt's to refuse")
            << plain << QByteArray("xcb") << QByteArray(":0") << QByteArray() << false << false;
        QTest::newRow("-platform")
            << QStringList{"settings_gui", "-platform", "offscreen"} << QByteArray()
            << QByteArray(":0") << QByteArray("wayland-0") << false << false;
    }
    void decides_which_desktops_to_ask_for() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, qt_qpa_platform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland_display);
        QFETCH(bool, wayland);
        QFETCH(bool, x11);
        const DisplaySetting setting{arguments, qt_qpa_platform, display, wayland_display};
        QCOMPARE(hotkeys::would_try_wayland(setting), wayland);
        QCOMPARE(hotkeys::would_try_x11(setting), x11);
    }

    // A compositor's socket is found as Qt's Wayland platform finds it: by its name in the
    // runtime directory, or by its absolute path.
    void finds_the_wayland_compositor() {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // Socket addresses are made of bytes, so the path is put into the file system's encoding.
        const QByteArray dir = QFile::encodeName(runtime.path());
        // Declared after the folder, so it is closed before the folder and the socket's file in it
        // are removed.
        const Listening compositor(dir + "/wayland-test");
        QVERIFY(compositor.socket >= 0);
        QVERIFY(hotkeys::wayland_compositor_answers("wayland-test", dir));
        QVERIFY(hotkeys::wayland_compositor_answers(dir + "/wayland-test", QByteArray()));
        // A bare name cannot be resolved without a runtime directory, even though the compositor
        // is listening.
        QVERIFY(!hotkeys::wayland_compositor_answers("wayland-test", QByteArray()));
        QVERIFY(!hotkeys::wayland_compositor_answers("wayland-gone", dir));
    }

    // DISPLAY or WAYLAND_DISPLAY names a desktop that is not there: one line and status 1, as
    // without them, rather than Qt's abort.
    void program_without_its_desktop_says_so_and_ends_data() {
        QTest::addColumn<bool>("x11");
        QTest::addColumn<bool>("wayland");
        // The placeholders are filled in by the test, as the display number is not known until it
        // has looked for a free one.
        QTest::addColumn<QByteArray>("message"); // %1 for DISPLAY, %2 for WAYLAND_DISPLAY
        const QByteArray start = "settings_gui: the settings window needs a graphical desktop, "
                                 "but ";
        QTest::newRow("X11") << true << false << start + "no X server answers at DISPLAY=%1.\n";
        QTest::newRow("Wayland") << false << true
                                 << start +
                                        "no Wayland compositor answers at WAYLAND_DISPLAY=%2.\n";
        QTest::newRow("both") << true << true
                              << start + "neither a Wayland compositor at WAYLAND_DISPLAY=%2 nor "
                                         "an X server at DISPLAY=%1 answers.\n";
    }
    void program_without_its_desktop_says_so_and_ends() {
        QFETCH(bool, x11);
        QFETCH(bool, wayland);
        QFETCH(QByteArray, message);
        // A display number no X server has taken: no socket and no lock file.
        QByteArray display;
        // Tries up to 100 numbers and stops at the first without either file: if 7099 is free,
        // display becomes ":7099".
        for (int number = 7099; number < 7199 && display.isEmpty(); ++number) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                display = ":" + QByteArray::number(number);
        }
        QVERIFY(!display.isEmpty());
        // Missing files alone do not prove that no server is there, so the display is asked as
        // well before the program is run.
        QVERIFY(!hotkeys::x_server_answers(display));
        QTemporaryDir runtime; // no compositor's socket in it
        QVERIFY(runtime.isValid());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // XDG_SESSION_TYPE goes too, as Qt may choose its platform by it; the row's two flags
        // alone then decide what is named.
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        // An empty runtime directory of the test's own keeps a compositor of the user's session
        // out of reach.
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        if (x11)
            environment.insert("DISPLAY", QString::fromLatin1(display));
        if (wayland)
            environment.insert("WAYLAND_DISPLAY", "wayland-gone");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder.path());
        program.start(QStringLiteral(SETTINGS_GUI), QStringList());
        // A program that hangs is ended here before QFAIL returns from the test.
        if (!program.waitForFinished(60000)) {
            program.kill();
            QFAIL("the program did not end");
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // The placeholders are replaced by name, since the message for both desktops has %2 before
        // %1. Where one is absent, its replacement does nothing.
        QCOMPARE(program.readAllStandardError(),
                 message.replace("%1", display).replace("%2", "wayland-gone"));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        QVERIFY(QDir(folder.path()).isEmpty());
    }
};

// The test runs on a QCoreApplication, so it needs no display itself.
QTEST_GUILESS_MAIN(TestNoDisplay)

#include "test_no_display.moc"
