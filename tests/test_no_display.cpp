// Started where no desktop platform can start, the program says so in one line and ends with
// status 1, rather than letting Qt abort; a platform named by hand is left to Qt.
#include "platform_choice.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

using hotkeys::DisplaySetting;

// Two kinds of test: the decisions are called directly with made-up settings, and the built
// program is run as a child process, where its messages and exit status can be seen.
class TestNoDisplay : public QObject {
    Q_OBJECT

private slots:
    void decides_from_arguments_and_variables_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("qt_qpa_platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland_display");
        QTest::addColumn<bool>("lacks");
        // The first entry is the program's name, as in argv, so this is a start without arguments.
        const QStringList plain{"settings_gui"};
        // QByteArray() is null and stands for a variable that is not set. The next row's
        // QByteArray("") is set but empty, and both must give the same answer.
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
        // A platform named by hand settles it even with DISPLAY unset: the answer is false, and
        // any failure is left for Qt to report.
        QTest::newRow("xcb by variable: Qt's to refuse")
            << plain << QByteArray("xcb") << QByteArray() << QByteArray() << false;
        // Qt takes its options with one dash or two, so both spellings have to count.
        QTest::newRow("-platform") << QStringList{"settings_gui", "-platform", "offscreen"}
                                   << QByteArray() << QByteArray() << QByteArray() << false;
        QTest::newRow("--platform") << QStringList{"settings_gui", "--platform", "offscreen"}
                                    << QByteArray() << QByteArray() << QByteArray() << false;
        // The program's own name is no argument, whatever it is.
        QTest::newRow("program named -platform")
            << QStringList{"-platform"} << QByteArray() << QByteArray() << QByteArray() << true;
        // This option begins with "-platform" but names no platform, so an argument must be
        // compared whole, not by its start.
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
        // The members are filled by position, and the last three have one type, so swapping two of
        // them would still compile.
        QCOMPARE(hotkeys::lacks_display(
                     DisplaySetting{arguments, qt_qpa_platform, display, wayland_display}),
                 lacks);
    }

    void program_without_display_says_so_and_ends() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Starts from the test's own environment, so that the program still finds what it needs to
        // run, and takes out only the variables that name a display or platform. Left in, a
        // desktop session or an offscreen setting would let the window open.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        QProcess program;
        program.setProcessEnvironment(environment);
        // The program runs in an empty folder, so a file it made there would show in the last
        // check.
        program.setWorkingDirectory(folder.path());
        // QStringLiteral needs SETTINGS_GUI to be a string literal, so the build has to define it
        // with its quotes.
        program.start(QStringLiteral(SETTINGS_GUI), QStringList());
        // -1 waits without a time limit. The result is also false when the program could not be
        // started.
        QVERIFY(program.waitForFinished(-1));
        // An abort would show as CrashExit. The exit code means something only after a normal
        // exit, so this is checked first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // Compared whole, so an extra line from Qt would fail the test as well.
        QCOMPARE(program.readAllStandardError(),
                 QByteArray("settings_gui: the settings window needs a graphical desktop, and "
                            "none was found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        // Nothing was read or made: the folder is as it was.
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    // Only where Qt would pick X11 itself is the X server asked for beforehand.
    void decides_when_to_ask_for_the_x_server_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("qt_qpa_platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland_display");
        // True calls for DISPLAY to be set, no Wayland display and no platform named by hand. With
        // nothing set it is false, as lacks_display already covers that case.
        QTest::addColumn<bool>("x11");
        const QStringList plain{"settings_gui"};
        QTest::newRow("X11") << plain << QByteArray() << QByteArray(":0") << QByteArray() << true;
        QTest::newRow("nothing set")
            << plain << QByteArray() << QByteArray() << QByteArray() << false;
        // With both displays set the X server is not asked, so an unanswered DISPLAY does not stop
        // a start under Wayland.
        QTest::newRow("Wayland too")
            << plain << QByteArray() << QByteArray(":0") << QByteArray("wayland-0") << false;
        QTest::newRow("xcb by variable: Qt's to refuse")
            << plain << QByteArray("xcb") << QByteArray(":0") << QByteArray() << false;
        QTest::newRow("-platform") << QStringList{"settings_gui", "-platform", "offscreen"}
                                   << QByteArray() << QByteArray(":0") << QByteArray() << false;
    }
    void decides_when_to_ask_for_the_x_server() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, qt_qpa_platform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland_display);
        QFETCH(bool, x11);
        QCOMPARE(hotkeys::would_use_x11(
                     DisplaySetting{arguments, qt_qpa_platform, display, wayland_display}),
                 x11);
    }

    // DISPLAY names an X server that is not there: one line and status 1, as without DISPLAY,
    // rather than Qt's abort.
    void program_without_x_server_says_so_and_ends() {
        // A display number no X server has taken: no socket and no lock file.
        QByteArray display;
        // Stops at the first free number among 7099 to 7198, giving for example ":7099". High
        // numbers are unlikely to be in use by a real session.
        for (int number = 7099; number < 7199 && display.isEmpty(); ++number) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                display = ":" + QByteArray::number(number);
        }
        // Fails here if all hundred numbers are taken, rather than going on with an empty DISPLAY.
        QVERIFY(!display.isEmpty());
        // Asked directly first, so that a server answering at this number after all is not
        // mistaken for a fault in the program.
        QVERIFY(!hotkeys::x_server_answers(display));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Qt also looks at XDG_SESSION_TYPE when it picks a platform, so a Wayland session around
        // the test could change the outcome.
        for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert("DISPLAY", QString::fromLatin1(display));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder.path());
        program.start(QStringLiteral(SETTINGS_GUI), QStringList());
        // Asking for a server could hang, so the wait ends after 60 seconds. The child is killed
        // before QFAIL, which returns from the test at once.
        if (!program.waitForFinished(60000)) {
            program.kill();
            QFAIL("the program did not end");
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // The display is repeated as it was given, so the line ends in "DISPLAY=:7099." for that
        // number.
        QCOMPARE(program.readAllStandardError(),
                 "settings_gui: the settings window needs a graphical desktop, but no X server "
                 "answers at DISPLAY=" +
                     display + ".\n");
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        QVERIFY(QDir(folder.path()).isEmpty());
    }
};

// Makes a QCoreApplication only, so the test itself runs on a machine without a display.
QTEST_GUILESS_MAIN(TestNoDisplay)

#include "test_no_display.moc"
