#pragma once

#include "config_document.h"
#include "hotkey_conflicts.h"
#include "mode_list.h"

#include <string>
#include <vector>

namespace hotkeys {

// What the mode list marks on each record of a document: the faults the start-up warning names,
// and a hotkey that other modes use too. Found once for the whole list; the notes' words are
// made only when asked for, since a long list shows few of them at a time. The document must
// stay as it was while the marks are in use.
class ModeMarks {
public:
    explicit ModeMarks(const Json& doc);

    // Whether any record has a mark.
    bool any() const;

    bool has_fault(std::size_t index) const;
    // The start-up warning's lines for the record, e.g. "Mode 2: has no name".
    std::string fault_note(std::size_t index) const;

    bool has_conflict(std::size_t index) const;
    // "Also used by: {names}", the other modes' names; after five, "and N more".
    std::string conflict_note(std::size_t index) const;

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    const Json& doc_;
    HotkeyConflicts conflicts_;
    std::vector<ModeList::Problem> problems_; // in record order
    std::vector<std::size_t> first_problem_;  // for each record, or none
};

} // namespace hotkeys
