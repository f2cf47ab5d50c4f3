#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// Writes JSON in the file's exact form, Python's json.dumps(value, indent=2): pure ASCII (other
// characters as lowercase \u escapes, surrogate pairs beyond U+FFFF), two spaces of indentation
// per level, one member or element per line, `[]` and `{}` for empty containers and no final line
// break. Decimal numbers are written as Python's repr() writes them: the shortest digits that read
// back to the same double, in fixed notation from 1e-4 up to 1e16 and in exponent form otherwise.
// A value comes from checked JSON text, which is written without building a document: a member
// repeated in one object is written once,
// at its first place with its last value, as Python reads it; whole numbers keep all their
// digits, NaN and the infinities stay words, and a number beyond a double's range is written as
// the text has it (Python would write Infinity there, which other readers refuse).
class JsonWriter {
public:
    // `newline` separates the lines.
    explicit JsonWriter(std::string_view newline = "\n");

    // Writes the value that starts at `at` in checked JSON text; returns the offset just past it.
    std::size_t write_text(std::string_view text, std::size_t at, std::size_t depth);
    // Writes UTF-8 text as a string.
    void write_string(std::string_view text);
    // Writes `piece` as it is: punctuation, or text already in the written form.
    void put(std::string_view piece) { out_.append(piece); }
    // A line break and the indentation of `depth`.
    void start_line(std::size_t depth);
    // What separates the lines.
    std::string_view newline() const { return newline_; }

    std::string finish() { return out_.finish(); }

    // The text being written. It grows ahead of the writing, so that each piece is copied in
    // place through a pointer instead of being appended by a call of its own.
    class Output {
    public:
        // Room for at least `n` more bytes; returns where they go. Pass the end of what was
        // written there to advance().
        char* room(std::size_t n) {
            if (text_.size() - used_ < n)
                text_.resize(std::max(text_.size() * 2, used_ + n));
            return text_.data() + used_;
        }
        void advance(const char* end) { used_ = static_cast<std::size_t>(end - text_.data()); }

        void append(std::string_view piece) {
            std::memcpy(room(piece.size()), piece.data(), piece.size());
            used_ += piece.size();
        }
        void append(char c) {
            *room(1) = c;
            ++used_;
        }

        std::size_t size() const { return used_; }
        std::string_view view(std::size_t from, std::size_t to) const {
            return std::string_view(text_).substr(from, to - from);
        }
        // Drops what was written from `size` on.
        void truncate(std::size_t size) { used_ = size; }

        std::string finish() {
            text_.resize(used_);
            return std::move(text_);
        }

    private:
        std::string text_ = std::string(4096, '\0');
        std::size_t used_ = 0;
    };

private:
    std::size_t write_object_text(std::string_view text, std::size_t at, std::size_t depth);
    std::size_t write_string_text(std::string_view text, std::size_t at);
    std::size_t write_number_text(std::string_view text, std::size_t at);
    void append_decimal(double number);

    // A member of an object being written from text: where its name starts in the text, and
    // where its name (with the colon after it) and its value stand in what was written.
    struct MemberAt {
        struct Span {
            std::size_t begin;
            std::size_t end;
        };
        std::size_t key;
        Span name; // with the colon and space after it
        Span value;
    };

    Output out_;
    std::string_view newline_;
    std::string line_start_;
    // The members of the objects being written, innermost last.
    std::vector<MemberAt> members_;
};

} // namespace hotkeys
