#pragma once

#include "settings/config_document.h"
#include "settings/mode_marks.h"

#include <string>
#include <vector>

namespace hotkeys {

// The rules the mode list applies to the records in `modes`: which of them are rows, and the
// faults of those it cannot show faithfully. Records are addressed by their position in `modes`;
// names are compared exactly (case-sensitive, whole string).
namespace ModeRules {

// A fault of one record.
struct Problem {
    std::size_t index; // position in `modes`
    std::string text;  // e.g. "has no name"
};

// Every fault of every record, in order: not an object, a missing or non-text name or
// hotkey, an empty name, or a name an earlier record already has.
std::vector<Problem> record_problems(const ConfigDocument& doc);

// The faults of the record at `index` alone, as record_problems() finds them, given the position
// of the first record with its name (`index` itself when it is the first or has no text name):
// the caller keeps that, which spares a walk over the records before it.
std::vector<Problem> problems_of(const ConfigDocument& doc, std::size_t index,
                                 std::size_t first_named);

// The list's rows: the positions in `modes` of the elements that are objects, in order. The
// others have no row and keep their places around the rows.
std::vector<std::size_t> rows_of(const ConfigDocument& doc);

// What the list shows of a document besides its text, made before the list takes it: the rows,
// their marks, and every fault of every record, for the warning that names them.
struct Listing {
    std::vector<std::size_t> rows;
    ModeMarks marks;
    std::vector<Problem> problems;
};
// Makes the listing, on the calling thread (at start-up, the one that reads config.json).
Listing listing_of(const ConfigDocument& doc);

// A fault as a line that names its record, e.g. "Mode 3: has no name".
std::string describe(const Problem& problem);

} // namespace ModeRules
} // namespace hotkeys
