// Hotkeys another program on the desktop holds, as the window shows them: the marks on the list's
// Hotkey cells and the form's note, when the desktop is asked and about which hotkeys, the hotkey
// service's own hotkeys, and a window that never waits for the asking. A fake check answers.
#include "gui/hotkey_recorder.h"
#include "gui/settings_app.h"
#include "platform/hotkey_check.h"
#include "settings/hotkey_text.h"
#include "window_fixture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QIcon>
#include <QToolButton>
#include <QtTest>

#include "test_files.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

using Answer = hotkeys::HotkeyCheck::Answer;
using hotkeys::HotkeyText::normalize;

namespace {

const QString held = "Another program on this desktop uses this hotkey.";

// What the fake check answers and what it was asked, shared between the test and the window's
// task. Answers go by normalized hotkey; a hotkey not in the table is Unknown.
struct Desktop {
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, Answer> answers;
    // Each call of the check: the hotkeys asked, and whether the list had been painted then.
    std::vector<std::vector<std::string>> calls;
    std::vector<bool> painted_at_call;
    // While set, a call waits until it is cleared.
    bool holding = false;
    // Whether the hotkey service runs, and the paths it was asked about.
    bool service_runs = false;
    QStringList service_paths;
    std::atomic<bool> painted{false};

    void answer(const std::string& hotkey, Answer answer) {
        const std::lock_guard lock(mutex);
        answers[normalize(hotkey)] = answer;
    }
    void hold(bool on) {
        {
            const std::lock_guard lock(mutex);
            holding = on;
        }
        released.notify_all();
    }
    void set_service_runs(bool runs) {
        const std::lock_guard lock(mutex);
        service_runs = runs;
    }
    std::vector<std::vector<std::string>> asked() {
        const std::lock_guard lock(mutex);
        return calls;
    }
    std::size_t call_count() { return asked().size(); }
    QStringList paths() {
        const std::lock_guard lock(mutex);
        return service_paths;
    }
};

class FakeCheck : public hotkeys::HotkeyCheck {
public:
    explicit FakeCheck(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
    std::vector<Answer> check(const std::vector<std::string>& hotkeys) override {
        std::unique_lock lock(desktop_->mutex);
        desktop_->calls.push_back(hotkeys);
        desktop_->painted_at_call.push_back(desktop_->painted);
        desktop_->released.wait(lock, [this] { return !desktop_->holding; });
        std::vector<Answer> answers;
        for (const std::string& hotkey : hotkeys) {
            const auto found = desktop_->answers.find(normalize(hotkey));
            answers.push_back(found == desktop_->answers.end() ? Answer::Unknown : found->second);
        }
        return answers;
    }

private:
    std::shared_ptr<Desktop> desktop_;
};

// Lets a held check go, also when a test fails midway: the window waits for its check when it
// closes. Declared after the window, it goes first.
struct Release {
    std::shared_ptr<Desktop> desktop;
    ~Release() { desktop->hold(false); }
};

// Notes when the list is about to paint.
class PaintSpy : public QObject {
public:
    PaintSpy(QWidget* watched, std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            desktop_->painted = true;
        return false;
    }

private:
    std::shared_ptr<Desktop> desktop_;
};

// The window's check and service are the fake ones.
std::shared_ptr<Desktop> fake_desktop(Window& w) {
    auto desktop = std::make_shared<Desktop>();
    w.app->use_hotkey_check(std::make_unique<FakeCheck>(desktop), [desktop](const QString& path) {
        const std::lock_guard lock(desktop->mutex);
        desktop->service_paths << path;
        return desktop->service_runs;
    });
    return desktop;
}

void show(Window& w) {
    w.root.resize(500, 420);
    w.root.show();
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
}

// Another window takes the activation, then the settings window gets it back.
void activate_again(Window& w) {
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
}

// The Hotkey cell of a row: its tooltip, its accessible description, and whether it shows an
// icon.
struct Mark {
    QString tooltip;
    QString description;
    bool icon;
    bool operator==(const Mark& other) const {
        return tooltip == other.tooltip && description == other.description && icon == other.icon;
    }
};
Mark mark_of(Window& w, int row) {
    const QModelIndex cell = w.model()->index(row, 1);
    return {cell.data(Qt::ToolTipRole).toString(),
            cell.data(Qt::AccessibleDescriptionRole).toString(),
            !cell.data(Qt::DecorationRole).value<QIcon>().isNull()};
}
Mark marked(const QString& note) {
    return {note, note, !note.isEmpty()};
}

// The hotkeys of one call, normalized, in no order; and whether any was asked twice.
std::set<std::string> keys_of(const std::vector<std::string>& call) {
    std::set<std::string> keys;
    for (const std::string& hotkey : call)
        keys.insert(normalize(hotkey));
    return keys;
}
std::set<std::string> keys(std::initializer_list<const char*> hotkeys) {
    std::set<std::string> result;
    for (const char* hotkey : hotkeys)
        result.insert(normalize(hotkey));
    return result;
}

} // namespace

class TestTakenHotkeys : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchCurrentDir> dir_;

    void write_config(const QByteArray& bytes) {
        write_file(QDir(dir_->path()).absoluteFilePath("config.json"), bytes);
    }

private slots:
    void init() {
        dir_ = std::make_unique<ScratchCurrentDir>();
        QVERIFY(dir_->is_current());
    }
    void cleanup() { dir_.reset(); }

    // A row whose hotkey another program holds gets the warning mark and its note, after the
    // other modes that use it where there are any; a free hotkey and one the desktop cannot tell
    // have none. The entry says the same at once for what is typed or recorded.
    void held_hotkeys_are_marked_and_named_in_the_entry() {
        write_config(R"({"modes": [
  {"name": "Translate", "hotkey": "ctrl+t", "prompt": "p"},
  {"name": "Copy", "hotkey": "T + Ctrl", "prompt": "p"},
  {"name": "Summarize", "hotkey": "ctrl+s", "prompt": "p"},
  {"name": "Fix", "hotkey": "ctrl+f", "prompt": "p"},
  {"name": "Refresh", "hotkey": "F5", "prompt": "p"}
]})");
        Window w;
        QAbstractItemModelTester tester(w.model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto desktop = fake_desktop(w);
        desktop->answer("ctrl+t", Answer::Taken);
        desktop->answer("ctrl+s", Answer::Free);
        desktop->answer("f5", Answer::Taken);
        desktop->answer("ctrl+alt+x", Answer::Taken);
        desktop->answer("ctrl+shift+x", Answer::Free);
        show(w);
        const QList<Mark> expected = {marked("Also used by: Copy\n" + held),
                                      marked("Also used by: Translate\n" + held), marked(""),
                                      marked(""), marked(held)};
        QTRY_VERIFY(mark_of(w, 4) == expected[4]);
        for (int row = 0; row < expected.size(); ++row)
            QVERIFY2(mark_of(w, row) == expected[row], qPrintable(mark_of(w, row).tooltip));

        // A hotkey answered already is named as it is typed.
        w.select({2});
        QCOMPARE(w.hotkey()->toolTip(), QString());
        w.hotkey()->setText("ctrl + T");
        QCOMPARE(w.hotkey()->toolTip(), "Also used by: Translate, Copy\n" + held);
        QCOMPARE(w.hotkey()->accessibleDescription(), "Also used by: Translate, Copy\n" + held);
        w.hotkey()->setText("f5");
        QCOMPARE(w.hotkey()->toolTip(), "Also used by: Refresh\n" + held);
        // One no row has is asked, and named once answered.
        w.hotkey()->setText("Ctrl+Alt+X");
        QTRY_COMPARE(w.hotkey()->toolTip(), held);
        QCOMPARE(w.hotkey()->accessibleDescription(), held);
        w.hotkey()->setText("ctrl+shift+x");
        QTRY_COMPARE(desktop->asked().back(), std::vector<std::string>{"ctrl+shift+x"});
        QCOMPARE(w.hotkey()->toolTip(), QString());

        // Recorded, a held hotkey is named too; stored by Update, its row is marked.
        w.find<QToolButton>("record_button")->click();
        QVERIFY(w.root.findChild<hotkeys::HotkeyRecorder*>()->is_recording());
        QTRY_COMPARE(QApplication::focusWidget(), w.hotkey());
        QTest::keyClick(w.hotkey(), Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(w.hotkey()->text(), QString("ctrl+alt+x"));
        QTRY_COMPARE(w.hotkey()->toolTip(), held);
        w.press("update_button");
        QTRY_VERIFY(mark_of(w, 2) == marked(held));
    }

    // Without any mode, too, the entry names a held hotkey once it is answered.
    void the_entry_is_named_beside_an_empty_list() {
        write_config(R"({"modes": []})");
        Window w;
        auto desktop = fake_desktop(w);
        desktop->answer("ctrl+alt+x", Answer::Taken);
        show(w);
        w.hotkey()->setText("ctrl+alt+x");
        QTRY_COMPARE(w.hotkey()->toolTip(), held);
        QCOMPARE(w.hotkey()->accessibleDescription(), held);
        QCOMPARE(desktop->asked(), std::vector<std::vector<std::string>>{{"ctrl+alt+x"}});
    }

    // The asking runs again when the window is activated: a hotkey another program let go of
    // loses its mark, one it took since gets one, in the list and in the entry.
    void activation_asks_again() {
        write_config(R"({"modes": [
  {"name": "Translate", "hotkey": "ctrl+t", "prompt": "p"},
  {"name": "Summarize", "hotkey": "ctrl+s", "prompt": "p"}
]})");
        Window w;
        auto desktop = fake_desktop(w);
        desktop->answer("ctrl+t", Answer::Taken);
        desktop->answer("ctrl+s", Answer::Free);
        show(w);
        QTRY_VERIFY(mark_of(w, 0) == marked(held));
        w.select({0});
        QCOMPARE(w.hotkey()->toolTip(), held);
        QCOMPARE(desktop->call_count(), std::size_t(1));

        desktop->answer("ctrl+t", Answer::Free);
        desktop->answer("ctrl+s", Answer::Taken);
        activate_again(w);
        QTRY_VERIFY(mark_of(w, 0) == marked(""));
        QVERIFY(mark_of(w, 1) == marked(held));
        QCOMPARE(w.hotkey()->toolTip(), QString());
        // Every hotkey was asked anew, the entry's too, each once.
        const auto calls = desktop->asked();
        QCOMPARE(calls.size(), std::size_t(2));
        QCOMPARE(calls[1].size(), std::size_t(2));
        QCOMPARE(keys_of(calls[1]), keys({"ctrl+t", "ctrl+s"}));
    }

    // A change another program made to config.json, once followed, asks every hotkey anew:
    // those it brought and those the window had.
    void a_followed_change_asks_again() {
        write_config(R"({"modes": [{"name": "Translate", "hotkey": "ctrl+t", "prompt": "p"}]})");
        Window w;
        auto desktop = fake_desktop(w);
        desktop->answer("ctrl+t", Answer::Taken);
        show(w);
        QTRY_VERIFY(mark_of(w, 0) == marked(held));

        desktop->answer("ctrl+t", Answer::Free);
        desktop->answer("ctrl+n", Answer::Taken);
        write_config(R"({"modes": [
  {"name": "Translate", "hotkey": "ctrl+t", "prompt": "p"},
  {"name": "New", "hotkey": "ctrl+n", "prompt": "p"}
]})");
        // Following waits for a burst of writes to settle.
        constexpr int follow_timeout_ms = 10000;
        QTRY_VERIFY_WITH_TIMEOUT(w.row_count() == 2 && mark_of(w, 1) == marked(held),
                                 follow_timeout_ms);
        QTRY_VERIFY(mark_of(w, 0) == marked(""));
        QCOMPARE(keys_of(desktop->asked().back()), keys({"ctrl+t", "ctrl+n"}));
    }

    // A run asks each distinct hotkey once, as first written, and never an empty or blank one
    // nor a hotkey that is no text. An edit asks only hotkeys without an answer yet, and one that
    // changes no hotkey asks nothing.
    void each_distinct_hotkey_is_asked_once_per_run() {
        write_config(R"({"modes": [
  {"name": "A", "hotkey": "Ctrl+T", "prompt": "p"},
  {"name": "B", "hotkey": "ctrl + t", "prompt": "p"},
  42,
  {"name": "C", "hotkey": "t+CTRL", "prompt": "p"},
  {"name": "D", "hotkey": "", "prompt": "p"},
  {"name": "E", "hotkey": "   ", "prompt": "p"},
  {"name": "F", "hotkey": 5, "prompt": "p"},
  {"name": "G", "prompt": "p"},
  {"name": "H", "hotkey": "ctrl+s", "prompt": "p"}
]})");
        Window w;
        w.take_dialogs();
        auto desktop = fake_desktop(w);
        show(w);
        QTRY_COMPARE(desktop->call_count(), std::size_t(1));
        QCOMPARE(desktop->asked()[0], (std::vector<std::string>{"Ctrl+T", "ctrl+s"}));

        // Typed, a hotkey the rows have is answered already; a blank one is nothing to ask.
        w.hotkey()->setText("T + Ctrl");
        w.hotkey()->setText(" ");
        // A new one is asked alone.
        w.hotkey()->setText("ctrl+q");
        QTRY_COMPARE(desktop->call_count(), std::size_t(2));
        QCOMPARE(desktop->asked()[1], std::vector<std::string>{"ctrl+q"});

        // Added with a hotkey that has an answer, a moved row and a prompt changed: no hotkey
        // to ask. The next new one is asked alone.
        w.fill("I", "Q+Ctrl", "p");
        w.press("add_button");
        w.app->move_row(0, 3);
        w.select({1});
        w.prompt()->setPlainText("other");
        w.press("update_button");
        w.hotkey()->setText("ctrl+w");
        QTRY_COMPARE(desktop->call_count(), std::size_t(3));
        QCOMPARE(desktop->asked()[2], std::vector<std::string>{"ctrl+w"});

        // Activated again, the window asks every distinct hotkey anew, the entry's included.
        activate_again(w);
        QTRY_COMPARE(desktop->call_count(), std::size_t(4));
        const auto fresh = desktop->asked()[3];
        QCOMPARE(fresh.size(), std::size_t(4));
        QCOMPARE(keys_of(fresh), keys({"ctrl+t", "ctrl+s", "ctrl+q", "ctrl+w"}));
    }

    // While the hotkey service runs, it holds the hotkeys of config.json as last read or saved:
    // those are not asked about and not marked; a hotkey new or changed in the window is. Once
    // the service has stopped, they are asked again.
    void the_services_own_hotkeys_are_not_asked_while_it_runs() {
        write_config(R"({"modes": [
  {"name": "Translate", "hotkey": "ctrl+t", "prompt": "p"},
  {"name": "Summarize", "hotkey": "ctrl+s", "prompt": "p"}
]})");
        Window w;
        auto desktop = fake_desktop(w);
        desktop->set_service_runs(true);
        for (const char* hotkey : {"ctrl+t", "ctrl+s", "ctrl+q", "ctrl+n"})
            desktop->answer(hotkey, Answer::Taken);
        show(w);
        QTRY_VERIFY(!desktop->paths().isEmpty());
        // The service Save & Launch starts, in the resource base.
        const QFileInfo service(desktop->paths().first());
#ifdef Q_OS_WIN
        QCOMPARE(service.fileName(), QString("main_hotkeys.exe"));
#else
        QCOMPARE(service.fileName(), QString("main_hotkeys"));
#endif
        QCOMPARE(QDir(service.absolutePath()).canonicalPath(), QDir(dir_->path()).canonicalPath());

        // Changed in the window, a hotkey is asked; one that config.json has, by its normalized
        // form, is not, whichever mode has it now.
        w.select({1});
        w.hotkey()->setText("ctrl+q");
        w.press("update_button");
        w.fill("Copy", "T+Ctrl", "p");
        w.press("add_button");
        w.hotkey()->setText("CTRL+S");
        w.hotkey()->setText("ctrl+n");
        QTRY_VERIFY(w.hotkey()->toolTip() == held);
        QTRY_VERIFY(mark_of(w, 1) == marked(held));
        QVERIFY(mark_of(w, 0) == marked("Also used by: Copy"));
        QVERIFY(mark_of(w, 2) == marked("Also used by: Translate"));
        for (const auto& call : desktop->asked()) {
            for (const std::string& hotkey : call)
                QVERIFY2(keys({"ctrl+q", "ctrl+n"}).count(normalize(hotkey)) == 1, hotkey.c_str());
        }

        // Saved, the new hotkey is config.json's: the running service's own now.
        w.press("save_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"information: Success: Configuration saved to config.json!"});
        QTRY_VERIFY(mark_of(w, 1) == marked(""));

        // The service stopped, every hotkey is asked when the window is activated again.
        desktop->set_service_runs(false);
        const std::size_t before = desktop->call_count();
        activate_again(w);
        QTRY_COMPARE(desktop->call_count(), before + 1);
        QCOMPARE(keys_of(desktop->asked().back()), keys({"ctrl+t", "ctrl+q", "ctrl+n"}));
        QTRY_VERIFY(mark_of(w, 0) == marked("Also used by: Copy\n" + held));
        QVERIFY(mark_of(w, 1) == marked(held));
    }

    // A run that finds the service ended asks the hotkeys it held right after, without waiting
    // for the window to be activated again.
    void the_services_hotkeys_are_asked_once_it_has_ended() {
        write_config(R"({"modes": [
  {"name": "Translate", "hotkey": "ctrl+t", "prompt": "p"}
]})");
        Window w;
        auto desktop = fake_desktop(w);
        desktop->set_service_runs(true);
        desktop->answer("ctrl+t", Answer::Taken);
        show(w);
        QTRY_VERIFY(!desktop->paths().isEmpty());
        QVERIFY(mark_of(w, 0) == marked(""));
        desktop->set_service_runs(false);
        w.hotkey()->setText("ctrl+y");
        QTRY_VERIFY(mark_of(w, 0) == marked(held));
    }

    // Nothing is asked before the list has been painted, whatever the window did before; then
    // the first run asks the rows' hotkeys and the entry's.
    void nothing_is_asked_before_the_first_paint() {
        write_config(R"({"modes": [{"name": "Translate", "hotkey": "ctrl+t", "prompt": "p"}]})");
        const auto edit = [](Window& w) {
            w.fill("Summarize", "ctrl+s", "p");
            w.press("add_button");
            w.hotkey()->setText("ctrl+q");
            QCoreApplication::processEvents();
        };
        std::shared_ptr<Desktop> unshown_desktop;
        {
            Window unshown;
            unshown_desktop = fake_desktop(unshown);
            edit(unshown);
            // A window closing waits for a check under way: none may have been started.
        }
        QCOMPARE(unshown_desktop->call_count(), std::size_t(0));

        Window w;
        auto desktop = fake_desktop(w);
        PaintSpy spy(w.tree()->viewport(), desktop);
        edit(w);
        show(w);
        QTRY_COMPARE(desktop->call_count(), std::size_t(1));
        QVERIFY(desktop->painted_at_call[0]);
        QCOMPARE(desktop->asked()[0], (std::vector<std::string>{"ctrl+t", "ctrl+s", "ctrl+q"}));
    }

    // While the check takes its time, the window answers every edit; what they ask for is one
    // run after it, of the hotkeys new since. The late answers count for the hotkeys they are
    // about, wherever those are by then.
    void a_slow_check_holds_up_no_edit() {
        write_config(R"({"modes": [
  {"name": "Translate", "hotkey": "ctrl+t", "prompt": "p"},
  {"name": "Keep", "hotkey": "ctrl+k", "prompt": "p"}
]})");
        Window w;
        w.take_dialogs();
        auto desktop = fake_desktop(w);
        const Release release{desktop};
        for (const char* hotkey : {"ctrl+t", "ctrl+k", "ctrl+n", "ctrl+e"})
            desktop->answer(hotkey, Answer::Taken);
        desktop->answer("ctrl+q", Answer::Free);
        desktop->hold(true);
        show(w);
        QTRY_COMPARE(desktop->call_count(), std::size_t(1));

        // The check holds: the window edits, saves and shows what it has meanwhile.
        w.select({0});
        w.hotkey()->setText("ctrl+q");
        w.press("update_button");
        w.fill("New", "ctrl+n", "p");
        w.press("add_button");
        w.hotkey()->setText("ctrl+e");
        QCOMPARE(w.rows(), (QStringList{"Translate|ctrl+q", "Keep|ctrl+k", "New|ctrl+n"}));
        w.press("save_button");
        QCOMPARE(w.take_dialogs(),
                 QStringList{"information: Success: Configuration saved to config.json!"});
        QVERIFY(mark_of(w, 0) == marked(""));
        QCOMPARE(desktop->call_count(), std::size_t(1));

        desktop->hold(false);
        QTRY_VERIFY(mark_of(w, 2) == marked(held));
        QVERIFY(mark_of(w, 1) == marked(held));
        // ctrl+t was held, but Translate has ctrl+q now, which is free.
        QVERIFY(mark_of(w, 0) == marked(""));
        QTRY_COMPARE(w.hotkey()->toolTip(), held);
        const auto calls = desktop->asked();
        QCOMPARE(calls.size(), std::size_t(2));
        QCOMPARE(keys_of(calls[0]), keys({"ctrl+t", "ctrl+k"}));
        QCOMPARE(keys_of(calls[1]), keys({"ctrl+q", "ctrl+n", "ctrl+e"}));
    }
};

QTEST_MAIN(TestTakenHotkeys)
#include "test_taken_hotkeys.moc"
