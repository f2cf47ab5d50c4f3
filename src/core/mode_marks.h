#pragma once

#include "config_document.h"

#include <string>
#include <unordered_map>

namespace hotkeys {

// What the mode list marks on a record of a document: the faults the start-up warning names, and
// a hotkey that other modes use too. It counts the names and hotkeys of the records and is kept
// up to date edit by edit (forget() a record before it changes or leaves, add() it after it
// changed or came), so an edit costs a few lookups however long the list. Which record a mark is
// on and the notes' words are found in the document when asked for: a long list shows few rows
// at a time.
class ModeMarks {
public:
    ModeMarks() = default;
    // Counts every record of the document.
    explicit ModeMarks(const Json& doc);

    void add(const Json& record);
    void forget(const Json& record);

    // How many records have the text name `name` (none for the empty name).
    std::size_t name_count(const std::string& name) const;

    bool has_fault(const Json& doc, std::size_t index) const;
    // The start-up warning's lines for the record, e.g. "Mode 2: has no name".
    std::string fault_note(const Json& doc, std::size_t index) const;

    bool has_conflict(const Json& doc, std::size_t index) const;
    // "Also used by: {names}", the other modes' names in list order; after five, "and N more".
    std::string conflict_note(const Json& doc, std::size_t index) const;

private:
    static void count(std::unordered_map<std::string, std::size_t>& counts, std::string key,
                      bool up);

    // How many records have each non-empty text name, and each hotkey in its normalized form.
    std::unordered_map<std::string, std::size_t> names_;
    std::unordered_map<std::string, std::size_t> hotkeys_;
};

} // namespace hotkeys
