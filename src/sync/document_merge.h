#pragma once

#include "settings/config_document.h"
#include "settings/mode_marks.h"
#include "sync/record_merge.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// The three-way merge of whole documents: what another program (a text editor, a second window)
// wrote to config.json since the window last read, followed or wrote it, kept with the window's
// own changes, whether the window follows the file or saves (SavePlan).
namespace DocumentMerge {

// The other program's version of a record both changed, for the question: its name, hotkey and
// prompt there (none where it holds no text), or that it removed the record; and whether the
// window removed it.
struct OtherSide {
    bool window_removed = false;
    bool file_removed = false;
    std::optional<std::string> name;
    std::optional<std::string> hotkey;
    std::optional<std::string> prompt;
};

// The merge with the file's versions of the records both changed in place of the window's (a
// record the file removed left out, one the window removed put back after the file's element
// before it): what to write when the user keeps the other program's versions.
struct Theirs {
    std::string written;
    // Where each of the window's elements went, and where the file's versions now stand.
    std::vector<std::optional<std::size_t>> window_places;
    std::vector<std::size_t> taken;
};

// The outcome of merging the window's document with the file's.
struct Merge {
    // What to write, in the written form with the platform's line breaks: the file's members in
    // the file's order, with the merged modes. With conflicts, the window's versions of the
    // records both changed, written only if the user agrees.
    std::string written;
    // The records both changed, each otherwise: the names they bear in the window (in the file,
    // for those the window removed), in list order, for the question.
    std::vector<std::string> conflicts;
    // Whether the merged modes are other than the window's, so that the window must show them
    // anew; where each of the window's elements went then.
    bool modes_changed = false;
    std::vector<std::optional<std::size_t>> window_places;
    // With conflicts: the other program's version of each (as `conflicts`), and the merge with
    // those versions.
    std::vector<OtherSide> other_sides;
    std::optional<Theirs> theirs;

    bool conflict() const { return !conflicts.empty(); }
};

// Merges the document the window last read, followed or wrote (`base`), the window's document
// now (`window`) and the file's document now (`file`). Every member other than `modes` comes from
// the file; `modes` keeps its place there (a file without it gets it at the end, where the merged
// modes are not empty) and is merged record by record (RecordMerge). A document without `modes`
// counts as having none.
Merge merge(const ConfigDocument& base, const ConfigDocument& window, const ConfigDocument& file);

// The name a conflict is asked about by: the window's record's, else the file's (an empty name
// counts as none), else its place_label().
std::string conflict_name(const RecordMerge::Conflict& conflict, const ConfigDocument& window,
                          const ConfigDocument& file);

// A record that another program changed too, as the window now shows it: its place in the
// merged `modes`, and the name and hotkey the other program's version has (none where it has no
// text there), or that the other program removed it.
struct OtherVersion {
    std::size_t index = 0;
    bool removed = false;
    std::optional<std::string> name;
    std::optional<std::string> hotkey;
};

// What following the file while the window is open gives: the file merged into the window's
// document.
struct Followed {
    // What the window shows now, with its rows (ModeRules::rows_of()) and their marks.
    ConfigDocument document;
    std::vector<std::size_t> rows;
    ModeMarks marks;
    // Where each element of the window's document went, and the places of the elements that
    // are new to it (RecordMerge::new_to_window()).
    std::vector<std::optional<std::size_t>> window_places;
    std::vector<std::size_t> new_to_window;
    // The records both changed, each otherwise.
    std::vector<OtherVersion> others;
    // The file's text as read, which the next following compares with.
    std::shared_ptr<const std::string> seen;
    // The base of the next merge: the file's document just read, in which each record both
    // changed stands as it stood in the old base (one the file removed, at the end): so each
    // later merge, the save's included, finds those records changed on both sides again, until
    // one side gives in, and everything else the window took from the file counts as agreed.
    std::shared_ptr<const ConfigDocument> base;
};

// Reads `path` and merges it with `window` against `base` (the file as the window last read,
// followed or wrote it; null when it had no file). Nothing when the file holds `seen` still (the
// text last read or written: the window's own save, or no change), or cannot be read as settings
// right now (missing, half written, a typo being fixed): the window then stays as it is, and the
// save handles it.
std::optional<Followed> follow(const QString& path,
                               const std::shared_ptr<const ConfigDocument>& base,
                               const std::shared_ptr<const std::string>& seen,
                               const ConfigDocument& window);

} // namespace DocumentMerge
} // namespace hotkeys
