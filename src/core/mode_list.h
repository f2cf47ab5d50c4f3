#pragma once

#include "config_document.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// Operations on the `modes` array of a configuration document. Records are addressed by their
// position in `modes`; names are compared exactly (case-sensitive, whole string). Elements that
// are not objects are never listed or changed, but stay in place.
namespace ModeList {

// A fault of one record that the mode list cannot show faithfully.
struct Problem {
    std::size_t index; // position in `modes`
    std::string text;  // e.g. "has no name"
};

// The name a record is listed under: its `name` when that is a string, otherwise the empty
// string. The view points into the record.
std::string_view name_of(const Json& record);
// A string member of a record, or the empty string when it is missing or not a string. The
// view points into the record.
std::string_view text_of(const Json& record, const char* key);
// Whether the record's `name` is present and a string (possibly empty).
bool has_text_name(const Json& record);

// The `modes` array, or nullptr when the document has none.
const Json* modes(const Json& doc);

// A new record with exactly the members name, hotkey and prompt, in that order.
Json make_mode(const std::string& name, const std::string& hotkey, const std::string& prompt);

// Appends a record, creating `modes` at the end of the document when it has none.
void append(Json& doc, Json record);

// Sets the `name`, `hotkey` and `prompt` of the record at `index` in place: a member it has
// keeps its position, a missing one is appended, and every other member stays as it was. A field
// given as none is left as it is, whatever its value, or missing when it is missing.
void set_fields(Json& doc, std::size_t index, const std::optional<std::string>& name,
                const std::optional<std::string>& hotkey,
                const std::optional<std::string>& prompt);

// Removes the element at `index` alone; records that share its name stay.
void remove_at(Json& doc, std::size_t index);

// Moves the element at `from` to stand just before the element now at `before` (the size of
// `modes` moves it to the end); the others keep their order. Returns its new position.
std::size_t move(Json& doc, std::size_t from, std::size_t before);

// Every fault of every record, in order: not an object, a missing or non-text name or
// hotkey, an empty name, or a name an earlier record already has.
std::vector<Problem> record_problems(const Json& doc);

// The faults of the record at `index` alone, as record_problems() finds them, given the position
// of the first record with its name (`index` itself when it is the first or has no text name):
// the caller keeps that, which spares a walk over the records before it.
std::vector<Problem> problems_of(const Json& doc, std::size_t index, std::size_t first_named);

// A fault as a line that names its record, e.g. "Mode 3: has no name".
std::string describe(const Problem& problem);

} // namespace ModeList
} // namespace hotkeys
