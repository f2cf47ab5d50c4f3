#pragma once

#include "config_document.h"

#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// Which modes share a hotkey. Two hotkeys are the same when they are equal after lower-casing,
// dropping white space around the `+` signs and putting the parts in order, so that
// "Ctrl+Alt+T" and "alt + ctrl + t" meet; an empty hotkey, or one that is not text, shares
// nothing.
class HotkeyConflicts {
public:
    // The form in which hotkeys compare; empty for an empty hotkey.
    static std::string normalize(std::string_view hotkey);

    // Groups the records of the document's `modes` by hotkey, in time linear in their number.
    explicit HotkeyConflicts(const Json& doc);

    // The positions of the other records whose hotkey is the same as that of the record at
    // `index`, in order: at most `at_most` of them. Empty when it shares its hotkey with none.
    std::vector<std::size_t> others(std::size_t index, std::size_t at_most) const;
    // Whether any two records share a hotkey.
    bool any() const;
    // How many other records share the hotkey of the record at `index`.
    std::size_t count_others(std::size_t index) const;

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // Each hotkey's records form a chain in document order: the group's first record, then
    // next_ from record to record.
    std::vector<std::size_t> group_of_; // for each record, or none
    std::vector<std::size_t> next_;     // for each record, or none
    std::vector<std::size_t> first_;    // for each group
    std::vector<std::size_t> size_;     // for each group
};

} // namespace hotkeys
