/*
 * Turns a JSON value into indented text that is pure ASCII within its strings. write_json() owns
 * the output string, and Writer appends to it while recursing through the value, one call per
 * nesting level. Member names and string values both go through append_string(), which escapes
 * whatever is not printable ASCII; other scalars are left to the JSON library. Members keep the
 * order in which the value holds them.
 */
#include "json_writer.h"

#include <cstdint>

namespace hotkeys {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// `unit` must fit in 16 bits, as higher bits are dropped; larger code points have to be split into
// surrogates first.
void append_unicode_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    out += hex_digits[(unit >> 12) & 0xF];
    out += hex_digits[(unit >> 8) & 0xF];
    out += hex_digits[(unit >> 4) & 0xF];
    out += hex_digits[unit & 0xF];
}

// Decodes one UTF-8 sequence at `i` and advances past it. Strings that came from the reader or
// from Qt are well formed; a stray byte is taken as U+FFFD so that the output stays valid.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Length 0 marks a byte that cannot start a longer sequence. ASCII falls there too, so the
    // caller has to deal with it beforehand.
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    std::uint32_t cp = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
    if (length == 0 || i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is given up, so the byte that broke the sequence is read afresh. Each
        // path moves `i` on by at least one, which keeps the caller's loop going.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    i += length;
    // A surrogate encoded as three bytes is consumed whole and yields a single U+FFFD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

void append_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        // Copy runs of printable ASCII that need no escape in one go.
        std::size_t run = i;
        while (run < s.size()) {
            const auto c = static_cast<unsigned char>(s[run]);
            if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
                break;
            ++run;
        }
        out.append(s.data() + i, run - i);
        i = run;
        if (i == s.size())
            break;

        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                append_unicode_escape(out, c);
                break;
            }
            continue;
        }
        const std::uint32_t cp = next_code_point(s, i);
        if (cp > 0xFFFF) {
            const std::uint32_t v = cp - 0x10000;
            append_unicode_escape(out, 0xD800 + (v >> 10));
            append_unicode_escape(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_unicode_escape(out, cp);
        }
    }
    out += '"';
}

void append_indent(std::string& out, std::size_t depth) {
    out.append(depth * 2, ' ');
}

// Holds a reference and a view, so the output string and the newline text must outlive it.
class Writer {
public:
    Writer(std::string& out, std::string_view newline) : out_(out), newline_(newline) {}

    // Starts at the current end of the output: the caller has already written the line's
    // indentation or the member's name. `depth` is the level of that line, so children go one
    // level deeper and the closing bracket returns to it.
    void write(const Json& value, std::size_t depth) {
        switch (value.type()) {
        case Json::value_t::object: {
            if (value.empty()) {
                out_ += "{}";
                return;
            }
            out_ += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                // The comma goes before each member but the first, so none is left trailing.
                if (!first)
                    out_ += ',';
                first = false;
                out_ += newline_;
                append_indent(out_, depth + 1);
                append_string(out_, it.key());
                out_ += ": ";
                write(it.value(), depth + 1);
            }
            out_ += newline_;
            append_indent(out_, depth);
            out_ += '}';
            return;
        }
        case Json::value_t::array: {
            if (value.empty()) {
                out_ += "[]";
                return;
            }
            out_ += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out_ += ',';
                first = false;
                out_ += newline_;
                append_indent(out_, depth + 1);
                write(element, depth + 1);
            }
            out_ += newline_;
            append_indent(out_, depth);
            out_ += ']';
            return;
        }
        case Json::value_t::string:
            append_string(out_, value.get_ref<const Json::string_t&>());
            return;
        default:
            // Numbers, booleans and null: the library's shortest round-trip form.
            out_ += value.dump();
            return;
        }
    }

private:
    std::string& out_;
    std::string_view newline_;
};

} // namespace

// No line break follows the last character. With "\n", an object whose member a is [1] takes five
// lines, with the 1 indented by four spaces.
std::string write_json(const Json& doc, std::string_view newline) {
    std::string out;
    Writer(out, newline).write(doc, 0);
    return out;
}

} // namespace hotkeys
