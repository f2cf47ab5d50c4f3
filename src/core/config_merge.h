#pragma once

#include "config_document.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace hotkeys {

// Keeps what another program (a text editor, a second window) wrote to config.json since the
// window last read or wrote it, when the window saves.
namespace ConfigMerge {

// The outcome of merging the window's document with the file's.
struct Merge {
    // Both changed the modes: only the user can say which to keep.
    bool conflict = false;
    // What to write, in the written form with the platform's line breaks: the file's members in
    // the file's order, with the modes that win. In a conflict, the window's modes, written only
    // if the user agrees.
    std::string written;
    // Whether `document`'s modes are the file's and differ from the window's, so that the window
    // must show them again.
    bool modes_from_file = false;
};

// Merges, member by member, the document the window last read or wrote (`base`), the window's
// document now (`window`) and the file's document now (`file`). Every member other than `modes`
// comes from the file. The modes come from the side that changed them: the file's when the
// window's equal the base's (or the file's), otherwise the window's when the file's equal the
// base's; when both changed them differently, it is a conflict. A document without `modes`
// counts as having none. Modes are the same when their written forms are.
Merge merge(const ConfigDocument& base, const ConfigDocument& window, const ConfigDocument& file);

// What a save does, found by reading the file again just before it.
struct Plan {
    enum class Action {
        // Write the window's document: the file is missing, unchanged, or cannot be read at all
        // (the save then reports its own error).
        WriteWindow,
        // Write `document`, the merge of the window's changes and the file's.
        WriteMerged,
        // Both changed the modes: ask, and on yes write `document` (the file's other members,
        // the window's modes).
        AskModes,
        // The file no longer holds settings (`problem` says why and where): ask, and on yes write
        // the window's document.
        AskInvalid,
    };
    Action action = Action::WriteWindow;
    // What the save writes (on yes, for a question): the merge, or none for the window's own
    // document (WriteWindow, AskInvalid). The window then holds what was written.
    std::optional<std::string> written;
    bool modes_from_file = false;
    QString problem;
    // The file's bytes this plan asks about (AskModes, AskInvalid).
    std::optional<std::string> file_bytes;
};

// Reads `path` and compares it with `last_bytes`, the file's bytes when the window last read or
// wrote it (none when it was missing then, which counts as the default document).
Plan plan_save(const QString& path, std::optional<std::string_view> last_bytes,
               const ConfigDocument& window);

// After the user said yes to `asked` (AskModes or AskInvalid), reads `path` again: another program
// may have written it while the question was open. Returns nothing when what the user agreed to
// is to be written: the file is as it was when asked or, for modes the user chose to replace, is
// missing or cannot be read at the moment. Otherwise, the plan for the file as it is now: for
// modes the user chose to replace, merged against the file as it was when asked, so that only a
// new change of the modes asks again and nothing else of the file is lost; for a file that held
// no settings, against `last_bytes`, as plan_save() does.
std::optional<Plan> plan_again(const QString& path, const Plan& asked,
                               std::optional<std::string_view> last_bytes,
                               const ConfigDocument& window);

} // namespace ConfigMerge
} // namespace hotkeys
