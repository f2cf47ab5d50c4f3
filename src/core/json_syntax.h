#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace hotkeys {

// Deepest nesting of arrays and objects accepted: deeper than Python's json module reads (it stops
// just short of 1,000 levels), and shallow enough for the writer, which recurses, on any stack.
constexpr std::size_t max_nesting_depth = 1000;

// Length of the byte order mark that `bytes` starts with: 3, or 0 when it starts with none. It is
// skipped, and lines and columns are counted after it, as editors show the text.
std::size_t byte_order_mark_length(std::string_view bytes);

// Checks that a text is JSON as Python's json module reads it, before anything walks it, and
// where it is not, says so in plain words for people who edit config.json by hand: the start of
// the first wrong token, what was found there and what was expected instead.
namespace JsonSyntax {

struct Fault {
    Fault(std::size_t at = 0, std::string what = {}, std::string what_unquoted = {})
        : offset(at), message(std::move(what)), unquoted(std::move(what_unquoted)) {}

    std::size_t offset = 0; // where the wrong token starts, in bytes from the text's start
    std::string message;    // lower case, no final full stop: "a value was expected here, ..."
    // The message without the text it quotes from the file ("a value was expected here"), for a
    // fault whose text must not be shown; empty where the message quotes none.
    std::string unquoted;
};

// 1-based line and column (in characters) of the byte at `offset` of `text`.
struct Place {
    std::size_t line = 1;
    std::size_t column = 1;
};
Place place_of(std::string_view text, std::size_t offset);

// Told of the values a check meets, in the text's order, down to depth(): each member of an
// object (the offsets of its name and its value) and each element of an array (its offset), with
// the depth of the object or array, 1 inside the top-level value. A caller that indexes the text
// learns on the way where things stand, and need not walk the text again. What it is told of a
// text the check then refuses is to be dropped. A check that walks a large text again, to say
// exactly what is wrong with it, first tells it to restart(): to drop what it was told.
class Outline {
public:
    virtual ~Outline() = default;
    virtual std::size_t depth() const = 0;
    virtual void member(std::size_t depth, std::size_t key, std::size_t value) = 0;
    virtual void element(std::size_t depth, std::size_t value) = 0;
    virtual void restart() = 0;
    // A check of a text still being read tells, before the values of each piece, where the
    // piece ends: the values told of next, their names and the text between them end before
    // `end`, and what lies beyond may still be being written.
    virtual void reaches(std::size_t end) { (void)end; }
};

// The first fault in `text` (UTF-8 without a byte order mark, already checked to be well formed
// and free of NUL bytes), or nothing when it is one JSON text as Python's json module reads it.
std::optional<Fault> first_fault(std::string_view text, Outline* outline = nullptr);

// The first fault in any bytes (after a byte order mark, which the caller skips): bytes that are
// not UTF-8, a raw NUL byte, or what first_fault() finds. Nothing when the text is JSON that
// JsonText may walk and JsonWriter may write.
std::optional<Fault> check(std::string_view text, Outline* outline = nullptr);

// Checks a large text while it is still being read, as check() does: the text is cut after line
// breaks into pieces as it comes in, each piece is lexed on one of several threads, and a thread
// of its own judges their tokens in order and tells the outline, so that the check ends soon after
// the read. Where any piece has a fault, finish() checks the whole text again on one thread, to
// name the first fault exactly as check() does.
class StreamCheck {
public:
    // Whether a text of `size` bytes is checked faster so: a large one, with threads to spare.
    static bool is_worthwhile(std::size_t size);

    // The text is to stand at `text`, about `expected` bytes of it, cut into about `pieces` pieces
    // (0: as many as suit the processor). Its bytes, once told of, must stay unchanged and in
    // place until finish() is done. Without `on_threads`, finish() lexes and judges the pieces
    // on its own thread, one after another.
    StreamCheck(const char* text, std::size_t expected, Outline* outline, std::size_t pieces = 0,
                bool on_threads = true);
    ~StreamCheck();
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    // The text's first `size` bytes are in place.
    void arrived(std::size_t size);
    // Nothing more is looked at on the way (before the text moves, say); finish() checks it whole.
    void abandon();
    // The first fault of the whole text, which stands where it was to stand, or nothing.
    std::optional<Fault> finish(std::string_view text);

private:
    class Work;
    std::unique_ptr<Work> work_;
    Outline* outline_;
};

// check() as it goes for a large text, here with the text cut into about `pieces` pieces,
// whatever its size, and looked at on the calling thread alone: the result must be the same as
// the check's in one piece.
std::optional<Fault> check_in_pieces(std::string_view text, std::size_t pieces,
                                     Outline* outline = nullptr);

// Offset of the top-level value's first character in a JSON text.
std::size_t root_offset(std::string_view text);

} // namespace JsonSyntax
} // namespace hotkeys
