#pragma once

#include "settings/config_document.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace hotkeys {

// The three-way merge of the elements of `modes`: the list as the window last read, followed or
// wrote the file (the base), the window's list and the file's. Elements are the same when their
// written forms are. Each side is matched against the base by a diff over the list (elements
// that stand once in both lists anchor it), so that an element added, removed or moved on one
// side is not taken for a change of the others. Within what the diff leaves, an element that
// stands unchanged elsewhere has moved; a record and one of the side's with the same name are
// one record changed (moved too, where its name stands alone in another stretch); elements
// without a name (records without one, elements that are no records) left at one place are one
// element changed, one for one; records with other names are other records. Of the elements
// found again within one stretch, those outside the longest run in the base's order moved.
//
// Then: changes to different records combine; the same change on both sides counts once (an
// element both added, wherever each put it, stands once, at the file's place); elements both
// sides added at one place are all kept, the file's first; a record changed on one side and
// removed on the other, or changed differently on both, is a conflict, in which the window's
// version stands (also a removal). A record moved on one side and changed on the other is both
// moved and changed; where both moved it, the window's place stands, and what the file put
// right after it follows it there. Where both sides hold the elements they share in one order,
// that order stands.
class RecordMerge {
public:
    enum class Side { Window, File };
    // An element of the merged list: which side's element it is.
    struct Taken {
        Side side;
        std::size_t index;
    };
    // A record both sides changed, each otherwise: its place in each list, none where that side
    // removed it (on the window's side there is then no merged element either).
    struct Conflict {
        std::optional<std::size_t> merged;
        std::size_t base = 0;
        std::optional<std::size_t> window;
        std::optional<std::size_t> file;
    };

    RecordMerge(const ConfigDocument& base, const ConfigDocument& window,
                const ConfigDocument& file);

    const std::vector<Taken>& merged() const { return merged_; }
    const std::vector<Conflict>& conflicts() const { return conflicts_; }
    // For each element of the window's list, where it stands in the merged list; none where it
    // is gone (the file removed it, or it was the window's copy of one the file added too).
    const std::vector<std::optional<std::size_t>>& window_places() const { return window_places_; }
    // The same for each element of the file's list.
    const std::vector<std::optional<std::size_t>>& file_places() const { return file_places_; }

    // The places in the merged list of the elements the window does not hold as they are there:
    // the file's additions and its versions of what only it changed.
    const std::vector<std::size_t>& new_to_window() const { return new_to_window_; }

    // Whether the merged list is the file's own, element for element.
    bool is_file_list(std::size_t file_size) const;
    // Whether it is the window's own: the same elements in the same order.
    bool is_window_list(std::size_t window_size) const;

private:
    std::vector<Taken> merged_;
    std::vector<Conflict> conflicts_;
    std::vector<std::optional<std::size_t>> window_places_;
    std::vector<std::optional<std::size_t>> file_places_;
    std::vector<std::size_t> new_to_window_;
    // Whether every merged element is the window's own, or the same as the window's.
    bool window_list_kept_ = true;
};

} // namespace hotkeys
