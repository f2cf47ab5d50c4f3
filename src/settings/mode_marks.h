#pragma once

#include "settings/config_document.h"

#include <QVarLengthArray>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hotkeys {

// What the mode list marks on the records of its rows: the faults the start-up warning names, and
// a hotkey that other modes use too. It keeps, for each name and each normalized hotkey, which
// rows have it, and is kept up to date edit by edit. Each row has an id that stays while rows
// come, go and move, so that a move renumbers no index entry.
// `rows` below is the list's rows: for each, the position of its record in `modes`.
class ModeMarks {
public:
    ModeMarks() = default;
    // Takes in the records of the rows.
    ModeMarks(const ConfigDocument& doc, const std::vector<std::size_t>& rows);

    // A new last row, the last of `rows`.
    void append(const ConfigDocument& doc, const std::vector<std::size_t>& rows);
    // Before and after the record of `row` changes in place.
    void forget(int row, const ConfigDocument& doc, const std::vector<std::size_t>& rows);
    void add(int row, const ConfigDocument& doc, const std::vector<std::size_t>& rows);
    // The row, forgotten before, is gone.
    void remove(int row);
    // The row `from` now stands at `to`, the rows between moved up or down one.
    void move(int from, int to);

    // How many rows have the text name `name` (none for the empty name).
    std::size_t name_count(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                           const std::string& name) const;

    bool has_fault(const ConfigDocument& doc, const std::vector<std::size_t>& rows, int row) const;
    // The position in `modes` of the first row's record with the row's text name; the row's own
    // record when it is the first or has no text name.
    std::size_t first_named(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                            int row) const;
    // The start-up warning's lines for the row's record, e.g. "Mode 2: has no name".
    std::string fault_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                           int row) const;

    bool has_conflict(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                      int row) const;
    // "Also used by: {names}", the other modes' names in list order; after five, "and N more".
    std::string conflict_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                              int row) const;
    // The same note for a hotkey not yet stored, as the form holds it: the rows other than
    // `except` whose hotkey counts as the same. Empty when there are none.
    std::string hotkey_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                            std::string_view hotkey, std::optional<int> except) const;

private:
    using Id = std::size_t;
    // The ids of the rows with one name or hotkey, in no order: most names have one, kept in
    // place.
    using Holders = QVarLengthArray<Id, 1>;
    using Index = std::unordered_map<std::string, Holders>;

    // Enters the row `id`, whose record is at `index`, in the lists of its name and hotkey, or
    // takes it out.
    void enter(Id id, const ConfigDocument& doc, std::size_t index);
    void leave(Id id, const ConfigDocument& doc, std::size_t index);
    // The first row among `holders`.
    std::size_t first_row(const Holders& holders) const;
    // "Also used by: ..." over the rows of `sharing` but `own`.
    std::string note_of(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                        const Holders* sharing, std::optional<int> own) const;

    std::vector<Id> ids_;             // for each row
    std::vector<std::size_t> row_of_; // for each id in use, its row
    std::vector<Id> free_ids_;        // of rows removed
    Index names_;                     // by non-empty text name
    Index hotkeys_;                   // by normalized hotkey, when not empty
};

} // namespace hotkeys
