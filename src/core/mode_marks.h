#pragma once

#include "config_document.h"
#include "key_index.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hotkeys {

// What the mode list marks on the records of its rows: the faults the start-up warning names, and
// a hotkey that other modes use too. It keeps, for each name and each normalized hotkey, which
// rows have it, in list order, and is kept up to date edit by edit. Each row carries a label
// that grows down the list, so that the order of the rows with one name or hotkey survives rows
// coming, going and moving elsewhere without renumbering them. A row's marks and notes are then
// found with a few lookups, however long the list: the first row with a name, and the first
// rows with a hotkey, are at the front of their lists. An update costs a few lookups besides
// the lists of the names and hotkeys it leaves and takes; a removal or a move also shifts the
// labels of the rows after it in memory, and once in a long while a move labels the rows around
// it anew.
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
    // The row `from` now stands at `to`, the rows between moved up or down one; the records are
    // those of `rows` after the move.
    void move(const ConfigDocument& doc, const std::vector<std::size_t>& rows, int from, int to);

    // How many rows have the text name `name` (none for the empty name).
    std::size_t name_count(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                           const std::string& name) const;

    bool has_fault(const ConfigDocument& doc, const std::vector<std::size_t>& rows, int row) const;
    // The start-up warning's lines for the row's record, e.g. "Mode 2: has no name".
    std::string fault_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows, int row) const;

    bool has_conflict(const ConfigDocument& doc, const std::vector<std::size_t>& rows, int row) const;
    // "Also used by: {names}", the other modes' names in list order; after five, "and N more".
    std::string conflict_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                              int row) const;
    // The same note for a hotkey not yet stored, as the form holds it: the rows other than
    // `except` whose hotkey counts as the same. Empty when there are none.
    std::string hotkey_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                            std::string_view hotkey, std::optional<int> except) const;

private:
    using Label = KeyIndex::Label;
    // The labels of the rows with one name or hotkey, in list order.
    using Holders = KeyIndex::Holders;

    // Whether the row labelled so holds a name, or a normalized hotkey: what the indexes ask,
    // since they keep no copy of a text one row holds. Read from the row's record.
    struct NameCheck {
        const ModeMarks& marks;
        const ConfigDocument& doc;
        const std::vector<std::size_t>& rows;
        bool operator()(Label label, std::string_view key) const;
    };
    struct HotkeyCheck {
        const ModeMarks& marks;
        const ConfigDocument& doc;
        const std::vector<std::size_t>& rows;
        bool operator()(Label label, std::string_view key) const;
    };
    NameCheck name_check(const ConfigDocument& doc, const std::vector<std::size_t>& rows) const {
        return {*this, doc, rows};
    }
    HotkeyCheck hotkey_check(const ConfigDocument& doc,
                             const std::vector<std::size_t>& rows) const {
        return {*this, doc, rows};
    }

    // Enters the record at `index` under `label` in the lists of its name and hotkey, or takes
    // it out.
    void enter(Label label, const ConfigDocument& doc, const std::vector<std::size_t>& rows,
               std::size_t index);
    void leave(Label label, const ConfigDocument& doc, const std::vector<std::size_t>& rows,
               std::size_t index);
    // The row of a label, found among the rows' labels.
    int row_of(Label label) const;
    // The record of a label's row.
    std::size_t record_of(Label label, const std::vector<std::size_t>& rows) const;
    // Labels every row afresh, evenly spaced, and takes in their records again.
    void relabel(const ConfigDocument& doc, const std::vector<std::size_t>& rows);
    // Labels the rows around `moved`, which left its lists and has no room between its
    // neighbours, anew, as few as leave room enough between them.
    void respace(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                 std::size_t moved);
    // "Also used by: ..." over the rows of `sharing` but the one labelled `own`.
    std::string note_of(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                        const Holders& sharing, std::optional<Label> own) const;

    std::vector<Label> labels_; // for each row; increasing down the list
    // While a row moves: its row before the move, and after it.
    std::optional<std::pair<std::size_t, std::size_t>> moving_;
    KeyIndex names_;            // by non-empty text name
    KeyIndex hotkeys_;          // by normalized hotkey, when not empty
};

} // namespace hotkeys
