// Hotkeys as config.json writes them, taken apart into modifiers and a key, and the key's X
// keysym and Windows virtual-key code.
#include "platform/hotkey_keys.h"
#include "settings/hotkey_text.h"

#include <QtTest>

namespace HotkeyKeys = hotkeys::HotkeyKeys;
namespace HotkeyText = hotkeys::HotkeyText;

namespace {

// What a hotkey parses to, written out so that a failure shows both sides.
QString described(const std::optional<HotkeyKeys::Key>& key) {
    // A parse that gives no key becomes a fixed word, so refusals compare as text just as accepted
    // hotkeys do.
    if (!key)
        return QStringLiteral("nothing");
    // Modifiers are written in decimal, the keysym and virtual key in unpadded hex, the character
    // in at least four hex digits: é shows as U+00e9.
    return QStringLiteral("modifiers %1, keysym 0x%2, vk 0x%3, character U+%4")
        .arg(key->modifiers)
        .arg(key->keysym, 0, 16)
        .arg(key->virtual_key, 0, 16)
        .arg(static_cast<uint>(key->character), 4, 16, QLatin1Char('0'));
}

// Builds the expected key field by field and prints it through described(), so both sides of a
// comparison share one format. The character stays 0 unless given, which also asserts that
// letters, digits and named keys carry none.
QString key_of(unsigned modifiers, uint keysym, uint vk, uint character = 0) {
    HotkeyKeys::Key key;
    key.modifiers = modifiers;
    key.keysym = keysym;
    key.virtual_key = static_cast<std::uint16_t>(vk);
    key.character = static_cast<char32_t>(character);
    return described(key);
}

// toStdString() hands parse() valid UTF-8, so broken bytes cannot be tested through here;
// malformed_text_names_no_key() calls parse() directly.
QString parsed(const QString& hotkey) {
    return described(HotkeyKeys::parse(hotkey.toStdString()));
}

// The named keys, by the numbers of X11/keysymdef.h, X11/XF86keysym.h and winuser.h.
struct NamedRow {
    const char* name;
    uint keysym;
    uint vk;
};
// The 30 rows stand for 28 keys, as enter and return share their codes, and so do esc and escape.
// One test feeds the rows to the parser, another looks up the recorder's names in them.
constexpr NamedRow named_rows[] = {
    {"space", 0x0020, 0x20},
    {"enter", 0xFF0D, 0x0D},
    {"return", 0xFF0D, 0x0D},
    {"tab", 0xFF09, 0x09},
    {"backspace", 0xFF08, 0x08},
    {"esc", 0xFF1B, 0x1B},
    {"escape", 0xFF1B, 0x1B},
    {"insert", 0xFF63, 0x2D},
    {"delete", 0xFFFF, 0x2E},
    {"home", 0xFF50, 0x24},
    {"end", 0xFF57, 0x23},
    {"page_up", 0xFF55, 0x21},
    {"page_down", 0xFF56, 0x22},
    {"left", 0xFF51, 0x25},
    {"up", 0xFF52, 0x26},
    {"right", 0xFF53, 0x27},
    {"down", 0xFF54, 0x28},
    {"print_screen", 0xFF61, 0x2C},
    {"pause", 0xFF13, 0x13},
    {"caps_lock", 0xFFE5, 0x14},
    {"num_lock", 0xFF7F, 0x90},
    {"scroll_lock", 0xFF14, 0x91},
    {"menu", 0xFF67, 0x5D},
    {"volume_mute", 0x1008FF12, 0xAD},
    {"volume_down", 0x1008FF11, 0xAE},
    {"volume_up", 0x1008FF13, 0xAF},
    {"play_pause", 0x1008FF14, 0xB3},
    {"stop_media", 0x1008FF15, 0xB2},
    {"previous_track", 0x1008FF16, 0xB1},
    {"next_track", 0x1008FF17, 0xB0},
};

} // namespace

class TestHotkeyKeys : public QObject {
    Q_OBJECT

private slots:
    void named_keys_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<uint>("vk");
        for (const auto& row : named_rows)
            QTest::newRow(row.name) << row.name << row.keysym << row.vk;
    }
    // Each name in any case, alone and after a modifier.
    void named_keys() {
        QFETCH(QString, name);
        QFETCH(uint, keysym);
        QFETCH(uint, vk);
        // Named keys leave the character at 0, even space, whose keysym 0x20 is also its character
        // code.
        QCOMPARE(parsed(name), key_of(0, keysym, vk));
        QCOMPARE(parsed(name.toUpper()), key_of(0, keysym, vk));
        QCOMPARE(parsed("Ctrl + " + name), key_of(HotkeyKeys::Ctrl, keysym, vk));
    }

    // Every name the recorder writes is one of the table above, so none is left without a key.
    void every_recorded_name_is_a_key() {
        const auto names = HotkeyText::named_key_names();
        // Without a lower bound an empty list would pass, as the loop below would have nothing to
        // check.
        QVERIFY(names.size() >= 28);
        for (const std::string_view name : names) {
            // A string_view compared with a char pointer compares the text, not the addresses.
            const bool listed = std::any_of(std::begin(named_rows), std::end(named_rows),
                                            [&](const NamedRow& row) { return name == row.name; });
            // A string_view need not end in a null character, so the message is made from a copy
            // that does.
            QVERIFY2(listed, std::string(name).c_str());
        }
    }

    // F1 to F35 on X, F1 to F24 on Windows, which has no F25.
    void function_keys() {
        for (int n = 1; n <= 35; ++n) {
            const QString name = QStringLiteral("f%1").arg(n);
            // The codes run on from 0x70 without a gap: n = 24 gives 0x87. From n = 25 on, 0
            // stands for no virtual key, while the keysym still counts up from 0xFFBE.
            const uint vk = n <= 24 ? 0x70 + n - 1 : 0;
            QCOMPARE(parsed(name), key_of(0, 0xFFBE + n - 1, vk));
            QCOMPARE(parsed("shift+" + name.toUpper()),
                     key_of(HotkeyKeys::Shift, 0xFFBE + n - 1, vk));
        }
        // Values written out by hand, independent of the loop's sums: for f35, 0xFFBE + 35 - 1 =
        // 0xFFE0.
        QCOMPARE(parsed("f5"), key_of(0, 0xFFC2, 0x74));
        QCOMPARE(parsed("f24"), key_of(0, 0xFFD5, 0x87));
        QCOMPARE(parsed("f35"), key_of(0, 0xFFE0, 0));
        // f0 and f36 lie just outside the range and f05 has a leading zero; the rest are not
        // numbers of one or two digits. None of them may fall back to the letter f.
        for (const char* not_one : {"f0", "f36", "f05", "f100", "f1a", "fx"})
            QCOMPARE(parsed(not_one), QStringLiteral("nothing"));
    }

    // Letters and digits have fixed virtual keys; their keysyms are their (lower case) codes.
    void letters_and_digits() {
        for (char c = 'a'; c <= 'z'; ++c) {
            // For 'a' the keysym is 0x61 and the virtual key 0x41, the code of the capital.
            const uint upper = uint(c - 'a' + 'A');
            QCOMPARE(parsed(QString(QChar(c))), key_of(0, uint(c), upper));
            // A capital by itself gives the same key as the small letter, and no Shift is added to
            // the modifiers.
            QCOMPARE(parsed(QString(QChar(upper))), key_of(0, uint(c), upper));
        }
        for (char c = '0'; c <= '9'; ++c)
            QCOMPARE(parsed(QString(QChar(c))), key_of(0, uint(c), uint(c)));
    }

    // Other characters: the keysym by the character's code, the virtual key left to the layout.
    void characters_data() {
        QTest::addColumn<QString>("part");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<uint>("character");
        // The u suffixes keep the literals at the uint type that the columns declare.
        QTest::newRow("!") << "!" << 0x21u << 0x21u;
        QTest::newRow("~ (last of ASCII)") << "~" << 0x7Eu << 0x7Eu;
        QTest::newRow("- ") << "-" << 0x2Du << 0x2Du;
        QTest::newRow("inverted ! (first of Latin-1 after the space)") << "¡" << 0xA1u << 0xA1u;
        QTest::newRow("é") << "é" << 0xE9u << 0xE9u;
        // The capital's own code is 0xC9; the expected 0xE9 is that of é, so both spellings name
        // one key.
        QTest::newRow("É in lower case") << "É" << 0xE9u << 0xE9u;
        QTest::newRow("ÿ (last of Latin-1)") << "ÿ" << 0xFFu << 0xFFu;
        QTest::newRow("ß") << "ß" << 0xDFu << 0xDFu;
        // Beyond Latin-1 the keysym is 0x01000000 plus the code point, here 0x20AC, while the
        // character keeps the bare code point.
        QTest::newRow("€ beyond Latin-1") << "€" << 0x010020ACu << 0x20ACu;
        QTest::newRow("Cyrillic Ж in lower case") << "Ж" << 0x01000436u << 0x0436u;
        // This is two QChars in a QString but one code point, so it must count as one character.
        QTest::newRow("beyond the BMP") << "𝄞" << 0x0101D11Eu << 0x1D11Eu;
    }
    void characters() {
        QFETCH(QString, part);
        QFETCH(uint, keysym);
        QFETCH(uint, character);
        QCOMPARE(parsed(part), key_of(0, keysym, 0, character));
        QCOMPARE(parsed("alt+" + part), key_of(HotkeyKeys::Alt, keysym, 0, character));
    }

    void hotkeys_data() {
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QString>("expected");
        const unsigned ctrl = HotkeyKeys::Ctrl, alt = HotkeyKeys::Alt, shift = HotkeyKeys::Shift,
                       logo = HotkeyKeys::Logo;
        // 't' is the keysym 0x74 and 'T' the virtual key 0x54; the rows below must agree on them
        // whatever the case, order or spacing.
        const QString ctrl_alt_t = key_of(ctrl | alt, 't', 'T');
        QTest::newRow("example's form") << "ctrl+alt+t" << ctrl_alt_t;
        QTest::newRow("capitals") << "Ctrl+Alt+T" << ctrl_alt_t;
        QTest::newRow("upper case") << "CTRL+ALT+T" << ctrl_alt_t;
        QTest::newRow("spaced, other order") << "alt + control + t" << ctrl_alt_t;
        QTest::newRow("tabs around +") << "ctrl\t+\talt+t" << ctrl_alt_t;
        // A repeated modifier is accepted and changes nothing, unlike a repeated key, which is
        // refused below.
        QTest::newRow("a modifier twice") << "ctrl+ctrl+alt+t" << ctrl_alt_t;
        for (const char* name : {"win", "super", "Meta", "CMD"})
            QTest::newRow(name) << QString(name) + "+e" << key_of(logo, 'e', 'E');
        QTest::newRow("all four") << "shift+super+alt+ctrl+f5"
                                  << key_of(ctrl | alt | shift | logo, 0xFFC2, 0x74);
        // The character is kept as written along with Shift; the parser does not turn it into the
        // digit key of some layout.
        QTest::newRow("shift+!") << "shift+!" << key_of(shift, '!', 0, '!');
        // The first plus separates and the second is the key.
        QTest::newRow("the plus key") << "ctrl++" << key_of(ctrl, '+', 0, '+');
        QTest::newRow("the plus key, spaced") << "ctrl + +" << key_of(ctrl, '+', 0, '+');
        QTest::newRow("the plus key alone") << "+" << key_of(0, '+', 0, '+');
        // Here the leading plus is the key and the second one separates it from the modifier.
        QTest::newRow("the plus key first") << "+ + ctrl" << key_of(ctrl, '+', 0, '+');
        QTest::newRow("a key alone") << "k" << key_of(0, 'k', 'K');
        const QString nothing = QStringLiteral("nothing");
        QTest::newRow("empty") << "" << nothing;
        QTest::newRow("blank") << "   " << nothing;
        QTest::newRow("modifiers alone") << "ctrl+alt" << nothing;
        QTest::newRow("a modifier alone") << "Shift" << nothing;
        QTest::newRow("two keys") << "ctrl+a+b" << nothing;
        QTest::newRow("a key twice") << "a+a" << nothing;
        QTest::newRow("a key and the plus key") << "ctrl+a++" << nothing;
        QTest::newRow("unknown name") << "ctrl+alt+nosuchkey" << nothing;
        QTest::newRow("name with a space") << "page up" << nothing;
        QTest::newRow("two characters") << "ctrl+ab" << nothing;
        // The letter and the accent are two code points and are not composed into é.
        QTest::newRow("letter and combining accent") << "ctrl+e\u0301" << nothing;
        // One plus after the modifier is a separator with nothing behind it; the plus key takes a
        // second one.
        QTest::newRow("empty part") << "ctrl+" << nothing;
        QTest::newRow("a control character") << "ctrl+\x7f" << nothing;
        QTest::newRow("no-break space") << "ctrl+\u00a0" << nothing;
    }
    void hotkeys() {
        QFETCH(QString, hotkey);
        QFETCH(QString, expected);
        QCOMPARE(parsed(hotkey), expected);
    }

    // Bytes that are not UTF-8 name no character (nor U+FFFD, which decoding makes of them).
    void malformed_text_names_no_key() {
        // In turn: a byte UTF-8 does not use, a lead byte without its continuation, an encoded
        // surrogate, and the overlong form of '+' (0x2B), which a lax decoder would take for the
        // plus key.
        for (const char* hotkey : {"ctrl+\xff", "ctrl+\xc3", "ctrl+\xed\xa0\x80", "\xc0\xab"})
            QCOMPARE(described(HotkeyKeys::parse(hotkey)), QStringLiteral("nothing"));
    }
};

QTEST_GUILESS_MAIN(TestHotkeyKeys)
#include "test_hotkey_keys.moc"
