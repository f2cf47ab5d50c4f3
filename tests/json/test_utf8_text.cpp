// The program's one UTF-8 decoder checked against Python's: utf8_cases.py writes byte strings
// (hand-picked edges, the fuzz target's corpus, strings from a fixed seed) and what Python makes
// of them at build time; here every user of the decoder must agree, character by character.
#include "json/json_syntax.h"
#include "json/json_writer.h"
#include "json/utf8_text.h"

#include <QFile>
#include <QtTest>

#include <string>
#include <vector>

using hotkeys::Utf8Surrogates;

namespace {

struct Case {
    QByteArray name;
    std::string bytes;
    long long strict = -1;
    QByteArray refused; // the units as utf8_cases.py writes them
    QByteArray kept;
    QByteArray written;
};

QByteArray after(const QByteArray& line, const QByteArray& prefix) {
    if (!line.startsWith(prefix))
        qFatal("utf8 cases: expected '%s', got '%s'", prefix.constData(), line.constData());
    return line.mid(prefix.size());
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = [] {
        QFile file(QStringLiteral(UTF8_CASES));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", UTF8_CASES);
        const QList<QByteArray> lines = file.readAll().split('\n');
        std::vector<Case> read;
        // Six lines a case, and the empty one after the last line break.
        if (lines.size() % 6 != 1 || !lines.last().isEmpty())
            qFatal("utf8 cases: %s is cut off", UTF8_CASES);
        for (qsizetype at = 0; at + 6 <= lines.size(); at += 6) {
            Case c;
            c.name = after(lines[at], "case ");
            c.bytes = lines[at + 1] == "-" ? std::string()
                                           : QByteArray::fromHex(lines[at + 1]).toStdString();
            c.strict = after(lines[at + 2], "strict ").toLongLong();
            c.refused = after(lines[at + 3], "refused ");
            c.kept = after(lines[at + 4], "kept ");
            c.written = after(lines[at + 5], "written ");
            read.push_back(std::move(c));
        }
        return read;
    }();
    return all;
}

QByteArray unit(const hotkeys::Utf8Char& c) {
    const QByteArray code =
        c.well_formed ? QByteArray::number(static_cast<unsigned>(c.code), 16) : "?";
    return code + ':' + QByteArray::number(static_cast<unsigned long long>(c.length), 16);
}

// The text as decode_utf8() takes it apart, in the form of the cases, and where each character
// ends.
QByteArray units(const std::string& text, Utf8Surrogates surrogates,
                 std::vector<std::size_t>* ends) {
    QList<QByteArray> out;
    for (std::size_t at = 0; at < text.size();) {
        const hotkeys::Utf8Char c = hotkeys::decode_utf8(text, at, surrogates);
        if (!c.well_formed && c.code != 0xFFFD)
            return "a code point other than U+FFFD for ill-formed bytes at " +
                   QByteArray::number(qulonglong(at));
        out.append(unit(c));
        at += c.length;
        ends->push_back(at);
    }
    return out.isEmpty() ? QByteArray("-") : out.join(' ');
}

// The text as Qt holds characters (UTF-16), from units in the form of the cases.
QString as_qstring(const QByteArray& units) {
    QString text;
    if (units == "-")
        return text;
    for (const QByteArray& unit : units.split(' ')) {
        const QByteArray code = unit.left(unit.indexOf(':'));
        const char32_t value = code == "?" ? 0xFFFD : code.toUInt(nullptr, 16);
        if (value >= 0x10000) {
            text += QChar(QChar::highSurrogate(value));
            text += QChar(QChar::lowSurrogate(value));
        } else {
            text += QChar(static_cast<char16_t>(value));
        }
    }
    return text;
}

} // namespace

class TestUtf8Text : public QObject {
    Q_OBJECT

private slots:
    void decoding_agrees_with_python_data() {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name.constData()) << int(i);
        QVERIFY2(!cases().empty(), "the cases Python wrote are missing");
    }
    void decoding_agrees_with_python() {
        QFETCH(int, index);
        const Case& c = cases()[std::size_t(index)];
        const std::string& text = c.bytes;

        // Character by character, with surrogates refused as Python's strict decoder refuses
        // them, and kept as the document keeps a lone one.
        for (const auto surrogates : {Utf8Surrogates::refused, Utf8Surrogates::kept}) {
            std::vector<std::size_t> ends;
            QCOMPARE(units(text, surrogates, &ends),
                     surrogates == Utf8Surrogates::refused ? c.refused : c.kept);
            // From the end, each character is the one met from the start.
            std::size_t start = 0;
            for (const std::size_t end : ends) {
                const std::string_view before(text.data(), end);
                const auto last = hotkeys::decode_last_utf8(before, surrogates);
                const auto first = hotkeys::decode_utf8(text, start, surrogates);
                QCOMPARE(unit(last), unit(first));
                start = end;
            }
        }
        QCOMPARE(hotkeys::first_invalid_utf8(text),
                 c.strict < 0 ? text.size() : std::size_t(c.strict));

        // What the window shows, what the file gets, and the columns of a fault's place, which
        // count characters as Python counts them.
        QCOMPARE(hotkeys::to_qstring(text), as_qstring(c.kept));
        hotkeys::JsonWriter writer;
        writer.write_string(text);
        QCOMPARE(QByteArray::fromStdString(writer.finish()), c.written);
        if (text.find('\n') == std::string::npos) {
            const qsizetype characters = c.refused == "-" ? 0 : c.refused.count(' ') + 1;
            QCOMPARE(hotkeys::JsonSyntax::place_of(text, text.size()).column,
                     std::size_t(characters) + 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestUtf8Text)
#include "test_utf8_text.moc"
