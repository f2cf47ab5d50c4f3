// The reader and the writer against the JSON library itself, on many generated documents written
// in many ways: what is written from the text must be what is written from the library's
// document, and what the library refuses is refused but for what Python reads; the writer must
// give the library's own pretty-printed ASCII form, except for decimal numbers, which it writes
// as Python's json.dumps(obj, indent=2) does.
#include "documents.h"
#include "json/json_syntax.h"
#include "json/json_writer.h"

#include <QtTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using hotkeys::Json;
using test_support::write_json;

namespace {

// Equal values of equal kinds, members in the same order; doubles bit for bit, so that -0.0 and
// 0.0 differ.
bool same(const Json& a, const Json& b) {
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size())
            return false;
        for (auto i = a.begin(), k = b.begin(); i != a.end(); ++i, ++k) {
            if (i.key() != k.key() || !same(i.value(), k.value()))
                return false;
        }
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i]))
                return false;
        }
        return true;
    }
    case Json::value_t::number_float: {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
        return a == b;
    }
}

// Appends one code point in one to four bytes: the lead byte carries the length mark and the top
// bits, each later byte six more bits under 0x80. For 0xE9 that is 0xC0 | 3 and 0x80 | 0x29, the
// bytes C3 A9. The caller must pass at most 0x10FFFF and no surrogate, as nothing is checked here.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The inverse of append_utf8: reads the code point that starts at s[i] and moves i past it, which
// is what advances the loop in quoted(). It must start on a lead byte of well-formed UTF-8, since
// neither the continuation bytes nor the end of the string are checked.
std::uint32_t decode_utf8(const std::string& s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask strips the length mark from the lead byte, and the loop then shifts in six bits per
    // byte. C3 A9 gives 3, then 3 << 6 | 0x29, which is 0xE9.
    std::uint32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < length; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += length;
    return cp;
}

// Makes random documents with value() and random spellings of them with write(). Every choice
// draws from the one engine, so a fixed seed repeats a run with the same standard library, while
// adding, removing or reordering a draw changes everything generated after it.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // Uniform over 0 to n - 1; n must be at least 1, or the distribution's range would be empty.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < percent; }

    // Up to 11 characters, possibly none. The result must be well-formed UTF-8, because the
    // library's dump() throws on anything else.
    std::string text() {
        // Code points on both sides of each change in encoded length (0x7F and 0x80, 0x7FF and
        // 0x800, 0xFFFF and 0x10000) and of the surrogate gap (0xD7FF and 0xE000), along with
        // characters that need or allow an escape. Surrogates themselves are absent because UTF-8
        // cannot hold them.
        static const std::uint32_t specials[] = {
            0x00,   0x01,   0x08,   0x09,   0x0A,   0x0C,    0x0D,    0x1F,    '"',
            '\\',   '/',    0x7F,   0x80,   0xA0,   0xE9,    0x7FF,   0x800,   0x2028,
            0x65E5, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F680, 0x10FFFF};
        std::string out;
        const int length = below(12);
        for (int k = 0; k < length; ++k) {
            if (chance(60))
                out += static_cast<char>(' ' + below(95));
            else
                append_utf8(out, specials[below(sizeof specials / sizeof specials[0])]);
        }
        return out;
    }

    // Mixes the number kinds the library keeps apart: signed, unsigned and floating point. The
    // result is finite in every case, so each number has a JSON spelling.
    Json number() {
        switch (below(7)) {
        case 0:
            return below(2000) - 1000;
        case 1:
            return std::uniform_int_distribution<std::int64_t>(INT64_MIN, INT64_MAX)(rng_);
        case 2:
            return std::uniform_int_distribution<std::uint64_t>(0, UINT64_MAX)(rng_);
        case 3:
            // Eighths are exact in binary and have at most three decimals, from -125.0 to 124.875.
            // Some are whole, such as 8 / 8.0, and must still be written as decimals.
            return (below(2000) - 1000) / 8.0;
        case 4:
            // The two zeros compare equal as doubles, yet their written forms differ, so both
            // signs are generated.
            return chance(50) ? 0.0 : -0.0;
        default: {
            // Any finite double, from its bits.
            for (;;) {
                // Random bits spread the values over all exponents, subnormals included. Only an
                // exponent of all ones means NaN or infinity, about one draw in 2048, so the loop
                // seldom repeats.
                const std::uint64_t bits = std::uniform_int_distribution<std::uint64_t>()(rng_);
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                if (std::isfinite(d))
                    return d;
            }
        }
        }
    }

    Json value(int depth) {
        // Kinds 6 and 7 are the containers. From depth 4 on only 0 to 5 can be drawn, which ends
        // the recursion: at most four containers are nested, with scalars inside the innermost.
        const int kind = below(depth >= 4 ? 6 : 8);
        switch (kind) {
        case 0:
            return nullptr;
        case 1:
            return chance(50);
        case 2:
        case 3:
            return number();
        case 4:
        case 5:
            return text();
        case 6: {
            Json array = Json::array();
            for (int n = below(5); n > 0; --n)
                array.push_back(value(depth + 1));
            return array;
        }
        default: {
            Json object = Json::object();
            // One key in five is a single letter from a to c, so keys sometimes repeat. A repeat
            // assigns over the earlier member, so the object may end up with fewer members than
            // were drawn, but never holds a key twice.
            for (int n = below(6); n > 0; --n)
                object[chance(20) ? std::string(1, static_cast<char>('a' + below(3))) : text()] =
                    value(depth + 1);
            return object;
        }
        }
    }

    // `value` written with random spacing, escapes and number spellings; now and then a
    // member is written twice, its first copy with another value.
    std::string write(const Json& value) {
        std::string out;
        write(value, out);
        // The private overload puts blanks before each value; the blanks after the outermost one
        // have to be added here.
        space(out);
        return out;
    }

private:
    // Adds nothing three times out of four, and otherwise a short run. The four characters are the
    // only whitespace JSON allows between tokens.
    void space(std::string& out) {
        static const char blanks[] = {' ', '\t', '\n', '\r'};
        while (chance(25))
            out += blanks[below(4)];
    }

    // Writes one UTF-16 unit as four digits, from the highest four bits down; the unit must fit in
    // 16 bits. The letter case is drawn per call, so the two halves of a surrogate pair may differ
    // in it.
    void hex(std::string& out, std::uint32_t unit) {
        const char* digits = chance(50) ? "0123456789abcdef" : "0123456789ABCDEF";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(unit >> shift) & 0xF];
    }

    // Goes by code point rather than by byte, because an escape stands for a whole character. Each
    // character's spelling is drawn separately, so the same string seldom looks the same twice.
    void quoted(const std::string& s, std::string& out) {
        out += '"';
        for (std::size_t i = 0; i < s.size();) {
            const std::uint32_t cp = decode_utf8(s, i);
            const char* short_escape = cp == '"'    ? "\\\""
                                       : cp == '\\' ? "\\\\"
                                       : cp == '/'  ? "\\/"
                                       : cp == 0x08 ? "\\b"
                                       : cp == 0x0C ? "\\f"
                                       : cp == 0x0A ? "\\n"
                                       : cp == 0x0D ? "\\r"
                                       : cp == 0x09 ? "\\t"
                                                    : nullptr;
            // JSON forbids these characters unescaped inside a string. The slash has a short
            // escape but does not need it, and 0x7F may stand as it is.
            const bool must = cp < 0x20 || cp == '"' || cp == '\\';
            // A character that must be escaped takes its short form 70 times in 100 and falls
            // through to the hex form otherwise, as it does when it has no short form. An optional
            // short form has to pass both draws, about 21 in 100.
            if (short_escape != nullptr && (must || chance(30)) && chance(70)) {
                out += short_escape;
            } else if (must || chance(15)) {
                if (cp > 0xFFFF) {
                    // A code point above 0xFFFF needs two units: the offset from 0x10000 is split
                    // into its upper and lower ten bits. For 0x1F680 the offset is 0xF680, giving
                    // 0xD800 + 0x3D and 0xDC00 + 0x280, that is D83D and DE80.
                    hex(out, 0xD800 + ((cp - 0x10000) >> 10));
                    hex(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    hex(out, cp);
                }
            } else {
                append_utf8(out, cp);
            }
        }
        out += '"';
    }

    void write(const Json& value, std::string& out) {
        space(out);
        switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                const int copies = chance(5) ? 2 : 1;
                // Counts down so that the true value is written last: with two copies, the first
                // gets a random digit and the second the real value. A later member replaces an
                // earlier one on reading, so the text still stands for the same document. The key
                // is quoted anew for each copy, so a repeat must be recognised by the decoded key.
                for (int copy = copies; copy > 0; --copy) {
                    // Commas follow a flag rather than the iterator, as a repeated member needs
                    // one between its copies too.
                    if (!first)
                        out += ',';
                    first = false;
                    space(out);
                    quoted(it.key(), out);
                    space(out);
                    out += ':';
                    write(copy > 1 ? Json(below(10)) : it.value(), out);
                }
            }
            space(out);
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i > 0)
                    out += ',';
                write(value[i], out);
            }
            space(out);
            out += ']';
            return;
        }
        case Json::value_t::string:
            quoted(value.get_ref<const std::string&>(), out);
            return;
        case Json::value_t::number_float: {
            if (chance(50)) {
                out += value.dump();
            } else {
                char buffer[40];
                // Both formats give at least 17 significant digits, which is enough to restore any
                // double exactly. The longest result, a sign, 18 digits, a point and an exponent
                // such as E-308, is 25 characters and fits the buffer.
                std::snprintf(buffer, sizeof buffer, chance(50) ? "%.17g" : "%.17E",
                              value.get<double>());
                // 100.0 comes out of "%.17g" as 100 and negative zero as -0; with the suffix they
                // become 100.0 and -0.0 and stay decimals.
                std::string spelled = buffer;
                // A plain "%g" spelling of a whole number would read as an integer.
                if (spelled.find_first_of(".eE") == std::string::npos)
                    spelled += ".0";
                out += spelled;
            }
            return;
        }
        default:
            out += value.dump();
            return;
        }
    }

    // Advanced by every draw; the constructor's seed is its only other input.
    std::mt19937 rng_;
};

// Takes each decimal number out of `value`, in document order, and leaves a string in its place.
void take_decimals(Json& value, std::vector<std::uint64_t>& bits) {
    if (value.is_number_float()) {
        const double number = value.get<double>();
        std::uint64_t b = 0;
        // Bits are kept instead of doubles so that comparing two lists tells -0.0 from 0.0.
        std::memcpy(&b, &number, sizeof b);
        bits.push_back(b);
        // The same text replaces every decimal, so what remains can be compared with the library's
        // output without regard to how decimals are spelled.
        value = "decimal";
        return;
    }
    // Iterating over an object visits its values, not its keys. Numbers, strings and other scalars
    // are left untouched.
    if (value.is_structured()) {
        for (Json& element : value)
            take_decimals(element, bits);
    }
}

// What the library makes of `text` as read_json hands it over (one byte order mark skipped, a
// second one or a raw NUL byte refused); discarded when it refuses it.
Json library_reading(std::string text) {
    const std::string bom = "\xEF\xBB\xBF";
    if (text.rfind(bom, 0) == 0)
        text.erase(0, bom.size());
    if (text.rfind(bom, 0) == 0 || text.find('\0') != std::string::npos)
        return Json(Json::value_t::discarded);
    // No callback and no exceptions: a syntax error comes back as a discarded value, the same sign
    // as the refusal above.
    return Json::parse(text, nullptr, false);
}

// The library's words for its refusal of `text`.
std::string library_refusal(const std::string& text) {
    try {
        // Parses with exceptions on, because only the exception carries the wording that
        // disagreement() searches. The result is empty when the library accepts the text, which
        // can happen when library_reading() refused it for a NUL; the wording then excuses
        // nothing.
        const Json read = Json::parse(text.substr(hotkeys::byte_order_mark_length(text)));
        static_cast<void>(read);
    } catch (const Json::exception& e) {
        return e.what();
    }
    return {};
}

// The reader and writer must agree with the library: where both read the text, the written form
// of the library's document; a refusal where the library refuses it. The reader may read more
// only where Python does (lone surrogates, NaN and the infinities, numbers beyond a double's
// range, integers beyond 64 bits), and refuse more only beyond its nesting limit.
QString disagreement(const std::string& text) {
    // Returns an empty string for agreement and a description otherwise. Two refusals count as
    // agreement whatever their messages say; the wording matters only when one side reads what the
    // other refuses.
    const auto read = test_support::read_text(text);
    const Json expected = library_reading(text);
    if (read.ok) {
        if (expected.is_discarded()) {
            const std::string refusal = library_refusal(text);
            // The library names the surrogate in its message for a lone one, and reports an
            // overflow for a number such as 1.8e308.
            if (refusal.find("surrogate") != std::string::npos ||
                refusal.find("overflow") != std::string::npos ||
                test_support::has_python_constant(text))
                return {};
            return QStringLiteral("read although the library refuses it");
        }
        // The library turns an integer beyond 64 bits into a double and so loses its digits. Its
        // written form is then no measure for the reader's, and a difference is let pass.
        if (read.written != write_json(expected) && !test_support::has_long_integer(text))
            return QStringLiteral("written otherwise than the library's document: ") +
                   QString::fromStdString(read.written);
        return {};
    }
    if (!expected.is_discarded() && read.message.find("nested") == std::string::npos)
        return QStringLiteral("refused although the library reads it: ") +
               QString::fromStdString(read.message);
    return {};
}

} // namespace

// The reader tests all pass their texts to disagreement(), from fixed cases, long strings,
// generated documents and damaged ones. The writer tests compare write_json() with the library's
// dump or with fixed expected forms. The generators have constant seeds, so a failing round comes
// back on the next run.
class TestJsonAgreement : public QObject {
    Q_OBJECT

private slots:
    void reader_gives_the_library_document_data() {
        QTest::addColumn<QByteArray>("text");
        const char* const cases[] = {
            "0",
            "-0",
            "-0.0",
            "0.0",
            "1",
            "-1",
            "1E5",
            "1e+5",
            "1e-5",
            "-1.5E-3",
            "12.50",
            "18446744073709551615",
            "9223372036854775807",
            "[0,-0,0.0,-0.0,-0e0]",
            "[-0]",
            "{\"a\":0,\"b\":-0\n}",
            "{\"a\":0,\"b\":\"x -0, y\"}",
            "[0,\"2024-01-05\",\"-0\"]",
            "18446744073709551616",
            "-9223372036854775808",
            "-9223372036854775809",
            "9223372036854775808",
            "1.7976931348623157e308",
            "1.8e308",
            "2.2250738585072014e-308",
            "5e-324",
            "1e-400",
            "-1e-400",
            "0e400",
            "0.000e-999",
            "123456789012345678901234567890",
            "1.0000000000000000000000001",
            "true",
            "false",
            "null",
            "\"\"",
            "[]",
            "{}",
            " \t\n\r[ \t\n\r] \n",
            "\"\\u0000\"",
            "\"\\ud83d\\ude80\"",
            "\"\\uD83D\\uDE80\"",
            "\"\\ud83d\"",
            "\"\\ude80\"",
            "\"\\ud83d\\u0041\"",
            "\"\\ud83dx\"",
            "\"\\u12\"",
            "\"\\u12g4\"",
            "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
            "\"\\x\"",
            "\"\x7f\"",
            "\"a\tb\"",
            "\"a\nb\"",
            "\"caf\xc3\xa9 \xf0\x9f\x9a\x80\"",
            "[1,]",
            "[,1]",
            "[1 2]",
            "{\"a\":1,}",
            "{\"a\" 1}",
            "{1:2}",
            "{\"a\":}",
            "{\"a\"}",
            "01",
            "-01",
            "1.",
            ".1",
            "+1",
            "-",
            "1e",
            "1e+",
            "--1",
            "0x10",
            "tru",
            "nul",
            "falsey",
            "truex",
            "[true false]",
            "{} {}",
            "[",
            "{",
            "\"",
            "",
            " ",
            "\xef\xbb\xbf{}",
            "\xef\xbb\xbf\xef\xbb\xbf{}",
            "{\"a\":1,\"a\":2}",
            "{\"a\":{\"x\":1},\"b\":2,\"a\":[3]}",
            "{\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,\"k9\":9,"
            "\"k10\":10,\"k11\":11,\"k12\":12,\"k13\":13,\"k14\":14,\"k15\":15,\"k16\":16,"
            "\"k17\":17,\"k5\":55}",
            "{\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,\"k9\":9,"
            "\"k10\":10,\"k11\":11,\"k12\":12,\"k13\":13,\"k14\":14,\"k15\":15,\"k16\":16,"
            "\"k17\":17,\"k18\":18}",
            "{\"\":1,\"\\u0061\":2,\"a\":3}",
            "[[[[[[[[[[]]]]]]]]]]",
            "[1,[2,[3,{\"a\":[]}]]]",
        };
        // These texts are C strings and end at their first NUL, so a text with a raw NUL needs a
        // row of its own below.
        for (const char* text : cases)
            QTest::newRow(text) << QByteArray(text);
        // The length is given because the literal contains a NUL: seven bytes here, six in the
        // next row.
        QTest::newRow("NUL outside a string") << QByteArray("[1,\0 2]", 7);
        QTest::newRow("NUL inside a string") << QByteArray("[\"a\0\"]", 6);
        const int depth = int(hotkeys::max_nesting_depth);
        QTest::newRow("deepest nesting allowed") << QByteArray(depth, '[') + QByteArray(depth, ']');
        // Python's constants, and their names where they are only text.
        QTest::newRow("NaN and the infinities") << QByteArray("[NaN, Infinity, -Infinity]");
        QTest::newRow("Infinity as a member's value") << QByteArray("{\"NaN\": Infinity}");
        QTest::newRow("NaN only in a string, then a fault") << QByteArray("[\"NaN\" 1]");
        QTest::newRow("Infinity only in a key") << QByteArray("{\"Infinity\": -0.0}");
        // The library still reads this text, so the reader's refusal passes because its message
        // speaks of nesting.
        QTest::newRow("nested one level too deep")
            << QByteArray(depth + 1, '[') + QByteArray(depth + 1, ']');
    }
    void reader_gives_the_library_document() {
        QFETCH(QByteArray, text);
        // The conversion goes by size, so a NUL byte in the row reaches the reader instead of
        // cutting the text short.
        const QString problem = disagreement(text.toStdString());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void every_character_at_every_place_of_a_long_string() {
        // Long strings are scanned several bytes at a time; each kind of character must be
        // found wherever it stands in such a block.
        const std::string kinds[] = {std::string(1, '\0'),
                                     "\x01",
                                     "\x10",
                                     "\x1f",
                                     "\"",
                                     "\\",
                                     "\\n",
                                     "\\u00e9",
                                     "\\ud83d\\ude80",
                                     "\x7f",
                                     "\xc3\xa9",
                                     "\xf0\x9f\x9a\x80",
                                     " ",
                                     "~"};
        for (const std::string& kind : kinds) {
            // Position 0 is before the first letter and 24 after the last, so the inserted piece
            // also touches each quote.
            for (std::size_t at = 0; at <= 24; ++at) {
                std::string inside(24, 'a');
                inside.insert(at, kind);
                // The second string is the first one doubled, which puts the same piece at a
                // further offset in a longer string.
                const std::string text = "[\"" + inside + "\", \"" + inside + inside + "\"]";
                const QString problem = disagreement(text);
                QVERIFY2(problem.isEmpty(), qPrintable(problem + QStringLiteral(" in ") +
                                                       QString::fromStdString(text)));
                const Json read = library_reading(text);
                // A raw control character makes the text invalid, and there is then no document to
                // write. The others hold no decimals, so the writer's output must equal the
                // library's exactly.
                if (!read.is_discarded())
                    QCOMPARE(write_json(read), read.dump(2, ' ', true));
            }
        }
    }

    void generated_documents_read_as_the_library_reads_them() {
        Generator generate(20240611);
        for (int round = 0; round < 400; ++round) {
            const Json document = generate.value(0);
            // Four spellings of one document: compact, indented ASCII, and two independent random
            // ones.
            const std::string texts[] = {document.dump(), document.dump(2, ' ', true),
                                         generate.write(document), generate.write(document)};
            for (const std::string& text : texts) {
                const QString problem = disagreement(text);
                QVERIFY2(problem.isEmpty(), qPrintable(problem + QStringLiteral(" in ") +
                                                       QString::fromStdString(text)));
            }
            // Without repeated members the text holds `document`.
            const auto read = test_support::read_text(texts[1]);
            // disagreement() lets a refusal for nesting pass, so acceptance is required separately
            // here. The next comparison uses the generated document itself, without the library's
            // parser in between.
            QVERIFY(read.ok);
            QCOMPARE(read.written, write_json(document));
        }
    }

    void damaged_texts_are_refused_as_the_library_refuses_them() {
        Generator generate(7);
        const std::string pieces[] = {"",  "\"", "\\",  ",",    ":",    "[",       "]",
                                      "{", "}",  "0",   "-",    ".",    "e",       "u",
                                      "t", " ",  "\\u", "\x01", "\x1f", "\xc3\xa9"};
        for (int round = 0; round < 300; ++round) {
            const std::string text = generate.write(generate.value(0));
            for (int damage = 0; damage < 20; ++damage) {
                // Each round of damage starts from the intact text, so faults do not pile up.
                std::string damaged = text;
                // The position may equal the size, which appends at the end. With "[1]", position
                // 1, a cut of 1 and a comma as the piece, the result is "[,]". An empty piece only
                // deletes, and a cut of 0 only inserts. A cut may also split a UTF-8 sequence, so
                // malformed bytes are tried too.
                const auto at = static_cast<std::size_t>(generate.below(int(text.size()) + 1));
                const std::size_t cut = std::min<std::size_t>(generate.below(3), text.size() - at);
                damaged.replace(at, cut, pieces[generate.below(sizeof pieces / sizeof pieces[0])]);
                const QString problem = disagreement(damaged);
                QVERIFY2(problem.isEmpty(), qPrintable(problem + QStringLiteral(" in ") +
                                                       QString::fromStdString(damaged)));
            }
        }
    }

    // Everything but decimal numbers as the library writes it; each decimal number in a form that
    // reads back to the same bits.
    void writer_gives_the_library_ascii_form() {
        Generator generate(99);
        for (int round = 0; round < 400; ++round) {
            Json document = generate.value(0);
            // Must come before take_decimals(), which changes the document in place; afterwards
            // the decimals would no longer be in the text.
            const std::string written = write_json(document);
            // Reading the writer's own output and writing it again must change nothing.
            QCOMPARE(test_support::read_text(written).written, written);
            Json read_back = Json::parse(written);
            std::vector<std::uint64_t> decimals;
            std::vector<std::uint64_t> decimals_read;
            take_decimals(document, decimals);
            take_decimals(read_back, decimals_read);
            // Both lists are filled in document order, so equal lists mean that the decimals agree
            // in number, order and every bit.
            QVERIFY2(decimals_read == decimals, written.c_str());
            // With its decimals taken out, the document is written as the library writes it.
            QCOMPARE(write_json(document), document.dump(2, ' ', true));
        }
    }

    // Decimal numbers in the reference form: the shortest digits that read back to the same
    // double, fixed notation from 1e-4 up to 1e16, an exponent form outside it. The expected
    // forms are Python's.
    void writer_gives_the_reference_form_of_decimals_data() {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QByteArray>("written");
        // Pairs of spelling and expected form, many close to a limit. 1e23 and
        // 9.999999999999999e22 are the same double, so both give the shorter 1e+23. 1e15 stays
        // fixed while 1e16 takes an exponent, and 0.0001 stays fixed while the value just below it
        // becomes 9.999999999999999e-05, with at least two exponent digits.
        const char* const cases[][2] = {
            {"1e23", "1e+23"},
            {"5e22", "5e+22"},
            {"9.999999999999999e22", "1e+23"},
            {"1e22", "1e+22"},
            {"1e16", "1e+16"},
            {"1.0000000000000002e16", "1.0000000000000002e+16"},
            {"9999999999999998.0", "9999999999999998.0"},
            {"1e15", "1000000000000000.0"},
            {"1234567890123456.0", "1234567890123456.0"},
            {"123456789012345.67", "123456789012345.67"},
            {"100.0", "100.0"},
            {"1E5", "100000.0"},
            {"12.50", "12.5"},
            {"0.1", "0.1"},
            {"0.30000000000000004", "0.30000000000000004"},
            {"-2.5", "-2.5"},
            {"0.0", "0.0"},
            {"-0.0", "-0.0"},
            {"0e400", "0.0"},
            {"0.0001", "0.0001"},
            {"0.00012345678901234567", "0.00012345678901234567"},
            {"9.9999999999999991e-5", "9.999999999999999e-05"},
            {"1e-05", "1e-05"},
            {"1.5e-7", "1.5e-07"},
            {"-1.5E-3", "-0.0015"},
            {"1e100", "1e+100"},
            {"1e-100", "1e-100"},
            {"2.2250738585072014e-308", "2.2250738585072014e-308"},
            {"5e-324", "5e-324"},
            {"-4.9406564584124654e-324", "-5e-324"},
            {"1.7976931348623157e308", "1.7976931348623157e+308"},
            {"-1.7976931348623157E+308", "-1.7976931348623157e+308"},
            {"2.9802322387695312E-8", "2.9802322387695312e-08"},
        };
        for (const auto& c : cases)
            QTest::newRow(c[0]) << QByteArray(c[0]) << QByteArray(c[1]);
    }
    void writer_gives_the_reference_form_of_decimals() {
        QFETCH(QByteArray, number);
        QFETCH(QByteArray, written);
        // The array shows the number in place: [12.50] must come out as 12.5 on a line of its own,
        // indented by two spaces. The form is checked once from the library's document and once
        // through the reader, which starts from the text.
        const std::string text = "[" + number.toStdString() + "]";
        QCOMPARE(write_json(Json::parse(text)), "[\n  " + written.toStdString() + "\n]");
        QCOMPARE(test_support::read_text(text).written, "[\n  " + written.toStdString() + "\n]");
    }

    void writer_gives_null_for_numbers_it_never_reads() {
        // JSON has no spelling for these values, and the library dumps them as null; the writer
        // has to do the same.
        for (const double number : {NAN, INFINITY, -INFINITY})
            QCOMPARE(write_json(Json(number)), Json(number).dump());
    }
};

QTEST_APPLESS_MAIN(TestJsonAgreement)
#include "test_json_agreement.moc"
