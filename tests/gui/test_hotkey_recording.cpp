// Recording a hotkey in the window: the record button and the Hotkey entry's context menu, the
// keys taken, the ways a recording is cancelled, the note on a hotkey that another mode uses,
// and Add and Update with a recorded hotkey.
#include "gui/hotkey_recorder.h"
#include "gui/settings_app.h"
#include "window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

#include "test_files.h"

#include <memory>

using hotkeys::HotkeyRecorder;

Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// The third mode's hotkey is no text: the entry shows it empty, and Update keeps it.
const QByteArray modes = R"({"modes": [
  {"name": "Translate", "hotkey": "ctrl+alt+t", "prompt": "Translate this."},
  {"name": "Summarize", "hotkey": "ctrl+s", "prompt": "Summarize."},
  {"name": "Numbered", "hotkey": 5, "prompt": "Count."},
  {"name": "Fix", "hotkey": "ctrl+f", "prompt": "Fix grammar."}
]})";

// Most hotkeys written in capitals.
const QByteArray capital_modes = R"({"modes": [
  {"name": "Translate", "hotkey": "Ctrl+Alt+T", "prompt": "Translate this."},
  {"name": "Summarize", "hotkey": "Ctrl+S", "prompt": "Summarize."},
  {"name": "Fix", "hotkey": "ctrl+f", "prompt": "Fix grammar."}
]})";

// A key event alone, as the platform sends it: without the presses and releases of modifier
// keys that QTest adds around a key given with modifiers.
void send_key(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(target, &event);
}

// Presses the modifiers one after the other, as hands do, then the key, and lets go of all.
void press_keys(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

} // namespace

class TestHotkeyRecording : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchCurrentDir> dir_;
    std::unique_ptr<Window> w_;

    void open(const QByteArray& config) {
        QFile file(QDir(dir_->path()).absoluteFilePath("config.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config);
        file.close();
        w_ = std::make_unique<Window>();
        w_->take_dialogs();
        w_->root.show();
        w_->root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w_->root));
    }
    HotkeyRecorder* recorder() { return w_->root.findChild<HotkeyRecorder*>("hotkey_recorder"); }
    QToolButton* record_button() { return w_->find<QToolButton>("record_button"); }

    // Starts a recording as the user would: by the button, or by the entry's context menu,
    // opened with Shift+F10 and its last item chosen with Up and Return.
    void start(const QString& how) {
        if (how == "button") {
            record_button()->click();
        } else {
            w_->hotkey()->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), w_->hotkey());
            QTest::keyClick(w_->hotkey(), Qt::Key_F10, Qt::ShiftModifier);
            QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QTest::keyClick(menu, Qt::Key_Up);
            QCOMPARE(menu->activeAction()->text(), QString::fromUtf8("Record Keys\u2026"));
            QTest::keyClick(menu, Qt::Key_Return);
        }
        QVERIFY(recorder()->is_recording());
        QTRY_COMPARE(QApplication::focusWidget(), w_->hotkey());
    }

private slots:
    void init() {
        dir_ = std::make_unique<ScratchCurrentDir>();
        QVERIFY(dir_->is_current());
    }
    void cleanup() {
        w_.reset();
        dir_.reset();
    }

    // The button sits inside the entry, out of the tab chain, and says what it does.
    void record_button_is_inside_the_entry() {
        open(modes);
        QToolButton* button = record_button();
        QCOMPARE(button->parentWidget(), static_cast<QWidget*>(w_->hotkey()));
        QVERIFY(button->isVisible());
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QCOMPARE(button->toolTip(), QString("Record Keys"));
        QCOMPARE(button->accessibleName(), QString("Record Keys"));
        QVERIFY(!button->icon().isNull());
    }

    void recording_fills_the_entry_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("expected");
        for (const QString how : {"button", "menu"}) {
            const QByteArray by = (" by " + how).toUtf8();
            QTest::newRow("ctrl+alt+t" + by)
                << how << int(Qt::Key_T) << (Qt::ControlModifier | Qt::AltModifier) << "ctrl+alt+t";
            // Keys that edit or move elsewhere are recorded like the rest.
            QTest::newRow("backspace" + by)
                << how << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << "backspace";
            QTest::newRow("tab" + by)
                << how << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << "tab";
        }
        QTest::newRow("esc with shift") << "button" << int(Qt::Key_Escape)
                                        << Qt::KeyboardModifiers(Qt::ShiftModifier) << "shift+esc";
        QTest::newRow("ctrl+a, no select-all")
            << "button" << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ControlModifier) << "ctrl+a";
        QTest::newRow("f5") << "button" << int(Qt::Key_F5) << Qt::KeyboardModifiers() << "f5";
    }
    void recording_fills_the_entry() {
        QFETCH(QString, how);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, expected);
        open(modes);
        w_->hotkey()->setText("typed");
        start(how);
        QCOMPARE(w_->hotkey()->text(), QString());
        QCOMPARE(w_->hotkey()->placeholderText(), HotkeyRecorder::waiting_text());
        QCOMPARE(w_->hotkey()->accessibleDescription(), HotkeyRecorder::waiting_text());
        press_keys(w_->hotkey(), key, modifiers);
        QVERIFY(!recorder()->is_recording());
        QCOMPARE(w_->hotkey()->text(), expected);
        QCOMPARE(w_->hotkey()->placeholderText(), QString());
        // The entry no longer says it waits (what it says of the hotkey is tested below).
        QVERIFY(w_->hotkey()->accessibleDescription() != HotkeyRecorder::waiting_text());
        // The entry keeps the keyboard: Tab was recorded, not moved on.
        QCOMPARE(QApplication::focusWidget(), w_->hotkey());
        // Nothing reaches the document before Add or Update.
        QCOMPARE(w_->modes()[0]["hotkey"], Window::Json("ctrl+alt+t"));
    }

    // Modifiers alone show as they are held, and end nothing.
    void modifiers_held_alone_show_as_held() {
        open(modes);
        start("button");
        QLineEdit* entry = w_->hotkey();
        send_key(entry, QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
        QCOMPARE(entry->placeholderText(), QString::fromUtf8("ctrl+\u2026 (Esc cancels)"));
        send_key(entry, QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier);
        QCOMPARE(entry->placeholderText(), QString::fromUtf8("ctrl+shift+\u2026 (Esc cancels)"));
        send_key(entry, QEvent::KeyRelease, Qt::Key_Control,
                 Qt::ShiftModifier | Qt::ControlModifier);
        QCOMPARE(entry->placeholderText(), QString::fromUtf8("shift+\u2026 (Esc cancels)"));
        send_key(entry, QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
        QCOMPARE(entry->placeholderText(), HotkeyRecorder::waiting_text());
        QVERIFY(recorder()->is_recording());
        QCOMPARE(entry->text(), QString());
        // A dead key has no name: the recording waits on.
        send_key(entry, QEvent::KeyPress, Qt::Key_Dead_Acute, Qt::NoModifier);
        QVERIFY(recorder()->is_recording());
        press_keys(entry, Qt::Key_K, Qt::ShiftModifier);
        QCOMPARE(entry->text(), QString("shift+k"));
    }

    void recording_is_cancelled_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("esc") << "esc";
        QTest::newRow("click on another field") << "field";
        QTest::newRow("click on a label") << "label";
        QTest::newRow("click on the list") << "list";
        QTest::newRow("the window loses focus") << "window";
    }
    void recording_is_cancelled() {
        QFETCH(QString, way);
        open(modes);
        QWidget other;
        const auto cancel = [&] {
            if (way == "esc") {
                QTest::keyClick(w_->hotkey(), Qt::Key_Escape);
            } else if (way == "field") {
                QTest::mouseClick(w_->prompt()->viewport(), Qt::LeftButton);
            } else if (way == "label") {
                QTest::mouseClick(w_->find<QLabel>("hotkey_label"), Qt::LeftButton);
            } else if (way == "list") {
                // On the row already selected, which so stays the only one selected.
                const QRect row =
                    w_->tree()->visualRect(w_->tree()->selectionModel()->selectedRows().first());
                QTest::mouseClick(w_->tree()->viewport(), Qt::LeftButton, {}, row.center());
            } else {
                other.show();
                other.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&other));
            }
        };

        // A text hotkey comes back as it was.
        w_->select({1});
        start("button");
        send_key(w_->hotkey(), QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
        cancel();
        QVERIFY(!recorder()->is_recording());
        QCOMPARE(w_->hotkey()->text(), QString("ctrl+s"));
        QCOMPARE(w_->hotkey()->placeholderText(), QString());
        QCOMPARE(w_->hotkey()->accessibleDescription(), QString());

        // The cancelled recording is no edit: the hotkey another program gives the mode
        // meanwhile is what Update keeps, without a question.
        QByteArray changed = modes;
        changed.replace("\"ctrl+s\"", "\"ctrl+shift+s\"");
        write_file(QDir(dir_->path()).absoluteFilePath("config.json"), changed);
        QTRY_COMPARE_WITH_TIMEOUT(w_->text(1, 1), QString("ctrl+shift+s"), 10000);
        QCOMPARE(w_->hotkey()->text(), QString("ctrl+s"));
        w_->press("update_button");
        QCOMPARE(w_->take_dialogs(), QStringList());
        QCOMPARE(w_->modes()[1]["hotkey"], Window::Json("ctrl+shift+s"));

        // So does a hotkey that is no text: Update keeps it, as if never touched.
        if (way == "window") {
            w_->root.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w_->root));
        }
        w_->select({2});
        start("button");
        cancel();
        QCOMPARE(w_->hotkey()->text(), QString());
        w_->select({2});
        w_->press("update_button");
        QCOMPARE(w_->take_dialogs(), QStringList());
        QCOMPARE(w_->modes()[2]["hotkey"], Window::Json(5));
    }

    // The entry names the other modes that use a recorded hotkey before Update, as the list's
    // mark does after it; the mode the form shows does not count.
    void hotkey_of_another_mode_is_named_at_once_data() {
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("note");
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        QTest::newRow("another mode's")
            << 3 << int(Qt::Key_T) << (Qt::ControlModifier | Qt::AltModifier)
            << "Also used by: Translate";
        QTest::newRow("nothing selected") << -1 << int(Qt::Key_F) << ctrl << "Also used by: Fix";
        QTest::newRow("the shown mode's own") << 3 << int(Qt::Key_F) << ctrl << "";
        QTest::newRow("no other mode's") << 3 << int(Qt::Key_G) << ctrl << "";
    }
    void hotkey_of_another_mode_is_named_at_once() {
        QFETCH(int, selected);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, note);
        open(modes);
        if (selected >= 0)
            w_->select({selected});
        start("button");
        press_keys(w_->hotkey(), key, modifiers);
        QCOMPARE(w_->hotkey()->toolTip(), note);
        QCOMPARE(w_->hotkey()->accessibleDescription(), note);
        // Stored, the hotkey gets the list's mark with the same words.
        if (selected >= 0 && !note.isEmpty()) {
            w_->press("update_button");
            QCOMPARE(w_->model()->index(selected, 1).data(Qt::ToolTipRole).toString(), note);
        }
    }

    // A recorded hotkey meets a typed one that names its modifiers otherwise.
    void hotkey_named_otherwise_is_named_at_once_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("note");
        QTest::newRow("control") << int(Qt::Key_T) << (Qt::ControlModifier | Qt::AltModifier)
                                 << "Also used by: Terminal";
        QTest::newRow("the logo key") << int(Qt::Key_E) << Qt::KeyboardModifiers(Qt::MetaModifier)
                                      << "Also used by: Explorer";
    }
    void hotkey_named_otherwise_is_named_at_once() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, note);
        open(R"({"modes": [
  {"name": "Terminal", "hotkey": "Control+Alt+T", "prompt": "p"},
  {"name": "Explorer", "hotkey": "cmd+e", "prompt": "p"}
]})");
        start("button");
        press_keys(w_->hotkey(), key, modifiers);
        QCOMPARE(w_->hotkey()->toolTip(), note);
    }

    // Add and Update store the hotkey exactly as the entry shows it, in the document's spelling.
    void recorded_hotkey_is_stored_as_shown_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("expected");
        QTest::newRow("add") << modes << "add_button"
                             << "ctrl+shift+page_up";
        QTest::newRow("update") << modes << "update_button"
                                << "ctrl+shift+page_up";
        QTest::newRow("add, capitals") << capital_modes << "add_button"
                                       << "Ctrl+Shift+Page_Up";
        QTest::newRow("update, capitals") << capital_modes << "update_button"
                                          << "Ctrl+Shift+Page_Up";
    }
    void recorded_hotkey_is_stored_as_shown() {
        QFETCH(QByteArray, config);
        QFETCH(QString, button);
        QFETCH(QString, expected);
        open(config);
        const bool adding = button == "add_button";
        if (adding)
            w_->fill("New", "", "Say hi.");
        else
            w_->select({0});
        start("button");
        press_keys(w_->hotkey(), Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w_->hotkey()->text(), expected);
        w_->press(button.toLatin1().constData());
        QCOMPARE(w_->take_dialogs(), QStringList());
        const int row = adding ? w_->row_count() - 1 : 0;
        QCOMPARE(w_->text(row, 1), expected);
        QCOMPARE(w_->modes()[row]["hotkey"], Window::Json(expected.toStdString()));
    }
};

QTEST_MAIN(TestHotkeyRecording)
#include "test_hotkey_recording.moc"
