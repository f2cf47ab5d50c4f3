// Recorded hotkeys: from a key pressed to the text the Hotkey entry gets, in each spelling, and
// the spelling taken from a document's hotkeys.
#include "documents.h"
#include "settings/hotkey_spelling.h"
#include "settings/hotkey_text.h"

#include <QtTest>

using hotkeys::HotkeySpelling;
namespace HotkeyText = hotkeys::HotkeyText;

// Test columns carry their values through Qt's meta-type system, so the flag type is declared to
// it before the first addColumn or QFETCH that names it. The macro specializes a template of Qt's,
// so it has to stand outside the anonymous namespace below.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// The logo key's name on this platform.
#ifdef Q_OS_WIN
const QString logo = QStringLiteral("win");
#else
// Rows splice this into their expected text, so one row holds on each platform. It is lower case;
// the capitals row raises the first letter itself.
const QString logo = QStringLiteral("super");
#endif

// Turns a row's word into a spelling: letter case, whether spaces surround the plus, and the order
// of the modifiers. A name that matches none of the three gets the default, so a mistyped row name
// would silently test the default spelling.
HotkeySpelling spelling_named(const QString& name) {
    using S = HotkeySpelling;
    if (name == "capitals")
        return S(S::LetterCase::Capitals, false, {S::Ctrl, S::Alt, S::Shift, S::Logo});
    if (name == "upper")
        return S(S::LetterCase::Upper, false, {S::Ctrl, S::Alt, S::Shift, S::Logo});
    // Differs from the default in spacing and order together, so a row using it fails if either of
    // them is ignored.
    if (name == "spaced, alt first")
        return S(S::LetterCase::Lower, true, {S::Alt, S::Ctrl, S::Shift, S::Logo});
    return S();
}

// The layout's text goes in as UTF-16 and the hotkey comes back as UTF-8. Converting at this one
// place lets the rows hold plain QStrings, non-ASCII letters included.
QString written(const HotkeySpelling& spelling, int key, Qt::KeyboardModifiers modifiers,
                const QString& text) {
    return QString::fromStdString(spelling.write(key, modifiers, text.toStdU16String()));
}

} // namespace

// Qt Test runs each slot ending in _data first, then calls the slot of the same name once for each
// row it made.
class TestHotkeySpelling : public QObject {
    Q_OBJECT

private slots:
    void key_events_are_written_data() {
        QTest::addColumn<QString>("spelling");
        // A value streamed into a row must have exactly its column's type. That is why the rows
        // cast key codes to int and wrap a single modifier in Qt::KeyboardModifiers; two modifiers
        // joined with | already have that type.
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("text"); // what the layout gave, as QKeyEvent::text()
        QTest::addColumn<QString>("expected");
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        const Qt::KeyboardModifiers ctrl_alt = Qt::ControlModifier | Qt::AltModifier;
        const Qt::KeyboardModifiers all =
            Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
        // With Ctrl held, X11 gives a control character as text: the key code names the key.
        QTest::newRow("ctrl+alt+t") << "" << int(Qt::Key_T) << ctrl_alt << "\x14"
                                    << "ctrl+alt+t";
        // Flags have no order of their own, so the order in the result can come only from the
        // spelling.
        QTest::newRow("modifiers in order") << "" << int(Qt::Key_K) << all << "k"
                                            << "ctrl+alt+shift+" + logo + "+k";
        // Dvorak: the key labelled D gives E.
        QTest::newRow("layout's character")
            << "" << int(Qt::Key_E) << Qt::KeyboardModifiers(Qt::ControlModifier) << "e"
            << "ctrl+e";
        // The layout has already applied Shift to give "!", yet Shift is still written: the hotkey
        // keeps both the modifier and the shifted character.
        QTest::newRow("shifted character")
            << "" << int(Qt::Key_Exclam) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "!"
            << "shift+!";
        // É comes in as text and é is expected, so lower-casing has to reach beyond ASCII.
        QTest::newRow("non-ASCII letter")
            << "" << int(0xC9) << none << QString::fromUtf8("\xc3\x89")
            << QString::fromUtf8("\xc3\xa9");
        // The separator and the key are the same character here: "ctrl", then "+", then the key
        // "+", which gives "ctrl++".
        QTest::newRow("plus key") << "" << int(Qt::Key_Plus)
                                  << Qt::KeyboardModifiers(Qt::ControlModifier) << "+"
                                  << "ctrl++";
        // Qt marks keypad keys with a modifier flag. It must not show in the hotkey, so this 5
        // reads like the one in the digit row.
        QTest::newRow("keypad digit")
            << "" << int(Qt::Key_5) << Qt::KeyboardModifiers(Qt::KeypadModifier) << "5"
            << "5";
        QTest::newRow("f5") << "" << int(Qt::Key_F5) << none << ""
                            << "f5";
        QTest::newRow("f24") << "" << int(Qt::Key_F24) << none << ""
                             << "f24";
        // The layout's text is a blank, which would vanish when white space around the parts is
        // trimmed, so the key is written by name.
        QTest::newRow("space") << "" << int(Qt::Key_Space) << ctrl_alt << " "
                               << "ctrl+alt+space";
        // The text is a control character, so the key code has to decide. Return and the keypad's
        // Enter share one name.
        QTest::newRow("return") << "" << int(Qt::Key_Return) << none << "\r"
                                << "enter";
        QTest::newRow("keypad enter") << "" << int(Qt::Key_Enter) << none << "\r"
                                      << "enter";
        // Qt reports Tab with Shift held as a key of its own, Key_Backtab. It is written as tab,
        // and the shift comes from the modifiers as usual.
        QTest::newRow("shift+tab")
            << "" << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << ""
            << "shift+tab";
        QTest::newRow("backspace") << "" << int(Qt::Key_Backspace) << none << "\b"
                                   << "backspace";
        QTest::newRow("esc with a modifier")
            << "" << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "\x1b"
            << "shift+esc";
        QTest::newRow("page_up") << "" << int(Qt::Key_PageUp) << none << ""
                                 << "page_up";
        QTest::newRow("home") << "" << int(Qt::Key_Home) << none << ""
                              << "home";
        // A key Qt has no code for: the character the layout gave.
        QTest::newRow("unknown key with text")
            << "" << int(Qt::Key_unknown) << none << QString::fromUtf8("\xc3\xb0")
            << QString::fromUtf8("\xc3\xb0");
        // No hotkey yet: recording waits for another key.
        QTest::newRow("modifier alone")
            << "" << int(Qt::Key_Control) << Qt::KeyboardModifiers(Qt::ControlModifier) << ""
            << "";
        // The logo key reports itself both as key and as modifier. The result is empty, not the
        // modifier's name with a dangling plus.
        QTest::newRow("logo key alone")
            << "" << int(Qt::Key_Super_L) << Qt::KeyboardModifiers(Qt::MetaModifier) << ""
            << "";
        QTest::newRow("dead key") << "" << int(Qt::Key_Dead_Acute) << none << ""
                                  << "";
        QTest::newRow("unknown key without text") << "" << int(Qt::Key_unknown) << none << ""
                                                  << "";

        QTest::newRow("capitals") << "capitals" << int(Qt::Key_T) << ctrl_alt << "\x14"
                                  << "Ctrl+Alt+T";
        // Each word of a key's name gets its capital, also after the underscore: page_up becomes
        // Page_Up, not Page_up.
        QTest::newRow("capitals, named key")
            << "capitals" << int(Qt::Key_PageUp) << Qt::KeyboardModifiers(Qt::ShiftModifier) << ""
            << "Shift+Page_Up";
        QTest::newRow("capitals, logo")
            << "capitals" << int(Qt::Key_F5) << Qt::KeyboardModifiers(Qt::MetaModifier) << ""
            << logo.left(1).toUpper() + logo.mid(1) + "+F5";
        QTest::newRow("capitals, non-ASCII")
            << "capitals" << int(0xC9) << none << QString::fromUtf8("\xc3\xa9")
            << QString::fromUtf8("\xc3\x89");
        // ß has no single capital: it stays as it is rather than becoming "SS".
        QTest::newRow("capitals, sharp s")
            << "capitals" << int(0xDF) << none << QString::fromUtf8("\xc3\x9f")
            << QString::fromUtf8("\xc3\x9f");
        QTest::newRow("upper") << "upper" << int(Qt::Key_PageDown) << ctrl_alt << ""
                               << "CTRL+ALT+PAGE_DOWN";
        QTest::newRow("spaced, alt first") << "spaced, alt first" << int(Qt::Key_T) << all << "t"
                                           << "alt + ctrl + shift + " + logo + " + t";
        // The spaces belong to the separator, not to the key: "ctrl", " + ", "+" gives "ctrl + +".
        QTest::newRow("spaced, plus key") << "spaced, alt first" << int(Qt::Key_Plus)
                                          << Qt::KeyboardModifiers(Qt::ControlModifier) << "+"
                                          << "ctrl + +";
    }
    void key_events_are_written() {
        QFETCH(QString, spelling);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // For the row "capitals" this is "Ctrl+Alt+T", while the default spelling writes
        // "ctrl+alt+t"; both normalize to "alt+ctrl+t". Rows that expect no hotkey end with the
        // comparison of the text.
        const QString hotkey = written(spelling_named(spelling), key, modifiers, text);
        QCOMPARE(hotkey, expected);
        // Whatever the spelling, the marks count it as the same hotkey as the example's form.
        if (!hotkey.isEmpty())
            QCOMPARE(HotkeyText::normalize(hotkey.toStdString()),
                     HotkeyText::normalize(
                         written(HotkeySpelling(), key, modifiers, text).toStdString()));
    }

    // What is written while modifiers are down and no key has come yet. The text ends in a
    // separator, ready for the key to follow, and is empty when no modifier is held.
    void held_modifiers_are_written_data() {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "" << Qt::KeyboardModifiers() << "";
        QTest::newRow("keypad is no modifier")
            << "" << Qt::KeyboardModifiers(Qt::KeypadModifier) << "";
        QTest::newRow("ctrl") << "" << Qt::KeyboardModifiers(Qt::ControlModifier) << "ctrl+";
        // Shift is named first in the flags, but alt is written first, as the spelling orders
        // them.
        QTest::newRow("shift+alt") << "" << (Qt::ShiftModifier | Qt::AltModifier) << "alt+shift+";
        QTest::newRow("capitals") << "capitals" << (Qt::ShiftModifier | Qt::ControlModifier)
                                  << "Ctrl+Shift+";
        // The trailing separator keeps its spaces too, so the text ends in a blank.
        QTest::newRow("spaced") << "spaced, alt first" << (Qt::ControlModifier | Qt::AltModifier)
                                << "alt + ctrl + ";
    }
    void held_modifiers_are_written() {
        QFETCH(QString, spelling);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(spelling_named(spelling).write_held(modifiers)), expected);
    }

    void spelling_follows_most_hotkeys_data() {
        QTest::addColumn<QStringList>("hotkeys");
        QTest::addColumn<QString>("expected"); // Ctrl+Alt+Shift+T as the spelling writes it
        QTest::newRow("no hotkeys") << QStringList{} << "ctrl+alt+shift+t";
        QTest::newRow("the example's")
            << QStringList{"ctrl+alt+g", "ctrl+shift+p"} << "ctrl+alt+shift+t";
        // Capitals win by two to one; the lower-case hotkey is outvoted.
        QTest::newRow("capitals") << QStringList{"Ctrl+Alt+G", "Ctrl+Shift+P", "ctrl+q"}
                                  << "Ctrl+Alt+Shift+T";
        QTest::newRow("upper") << QStringList{"CTRL+ALT+G", "CTRL+P"} << "CTRL+ALT+SHIFT+T";
        QTest::newRow("spaced, alt first")
            << QStringList{"alt + ctrl + g", "alt + ctrl + p"} << "alt + ctrl + shift + t";
        // A tie keeps the example's way, trait by trait.
        QTest::newRow("tie") << QStringList{"Alt + Ctrl + G", "ctrl+alt+p"} << "ctrl+alt+shift+t";
        // Only hotkeys that show a trait count for it: "F5" and "T" fit capitals and upper case
        // alike, a single key shows no separator, and one modifier no order.
        QTest::newRow("silent hotkeys")
            << QStringList{"F5", "T", "f6", "ctrl+g", "Alt + Ctrl + P", "Alt + Ctrl + Q"}
            << "alt + ctrl + shift + t";
        // Each trait has its own majority, here two to one each time: the last two are lower case,
        // the first and last have no spaces, the last two put alt first. The result takes all
        // three.
        QTest::newRow("traits decided apart")
            << QStringList{"Ctrl+Alt+G", "alt + ctrl + p", "alt+ctrl+q"} << "alt+ctrl+shift+t";
        // Blank hotkeys and the plus key alone say nothing.
        QTest::newRow("blank and plus")
            << QStringList{"", "  ", "+", "ctrl++"} << "ctrl+alt+shift+t";
        // Shift leads in two of three, while ctrl stands before alt in all of them, so only shift
        // moves.
        QTest::newRow("shift first")
            << QStringList{"shift+ctrl+alt+a", "shift+ctrl+alt+b", "ctrl+alt+shift+c"}
            << "shift+ctrl+alt+t";
        // Where the hotkeys show only some pairs, the order closest to the example's that
        // agrees with them.
        QTest::newRow("shift before alt")
            << QStringList{"shift+alt+a", "shift+alt+b"} << "ctrl+shift+alt+t";
        // "control" is ctrl: shift goes before it, and alt keeps its place before shift.
        QTest::newRow("other names of the modifiers")
            << QStringList{"shift+control+a", "shift+control+b"} << "alt+shift+ctrl+t";
    }
    void spelling_follows_most_hotkeys() {
        QFETCH(QStringList, hotkeys);
        QFETCH(QString, expected);
        std::vector<std::string> texts;
        for (const QString& hotkey : hotkeys)
            texts.push_back(hotkey.toStdString());
        // The views point into the strings of texts, so they are made only once that vector has
        // stopped growing: a reallocation would move the strings and leave earlier views dangling.
        // texts must also outlive the call below.
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        const auto spelling = HotkeySpelling::of_hotkeys(views);
        // One key with three modifiers shows every trait at once: letter case, separator and
        // order.
        QCOMPARE(written(spelling, Qt::Key_T,
                         Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, "t"),
                 expected);
    }

    void spelling_of_a_document() {
        // Text hotkeys of records count; other values and elements do not.
        const auto doc = test_support::document_of(
            R"({"modes": [{"hotkey": "Ctrl+Alt+G"}, {"hotkey": "Ctrl+P"}, {"hotkey": "ctrl+q"},)"
            R"( {"hotkey": 5}, "ctrl+x", {"name": "no hotkey"}]})");
        // Capitals lead by two to one. If the bare string "ctrl+x" were counted as well, the tie
        // would fall back to lower case and give "ctrl+t".
        QCOMPARE(written(HotkeySpelling::of_document(doc), Qt::Key_T, Qt::ControlModifier, "t"),
                 QString("Ctrl+T"));
    }
};

// Starts a core application without a GUI, so the test runs where there is no display; the key
// events are given as plain values, not as real events.
QTEST_GUILESS_MAIN(TestHotkeySpelling)
#include "test_hotkey_spelling.moc"
