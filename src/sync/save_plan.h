#pragma once

#include "settings/config_document.h"
#include "storage/config_file.h"
#include "sync/document_merge.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// What a save does with config.json as another program may have left it: write the window's
// document, write the merge with the file's changes (DocumentMerge), ask, or refuse.
namespace SavePlan {

// What a save does, found by reading the file again just before it.
struct Plan {
    enum class Action {
        // Write the window's document: the file is missing or unchanged.
        WriteWindow,
        // Write `document`, the merge of the window's changes and the file's.
        WriteMerged,
        // Both changed some modes, each otherwise: ask, naming them, and on yes write `written`
        // (the merge, with the window's versions of those modes).
        AskModes,
        // The file no longer holds settings (`problem` says why and where): ask, and on yes write
        // the window's document.
        AskInvalid,
        // The file cannot be read now (too large, an I/O error, no memory; `problem` says why):
        // ask, and on yes write the window's document.
        AskUnreadable,
        // What is at config.json's place is no file that may be replaced (a pipe, a device, a
        // folder, a loop of links or a link that is not followed; `problem` says which): nothing
        // is written.
        Refuse,
    };
    Action action = Action::WriteWindow;
    // What the save writes (on yes, for a question): the merge, or none for the window's own
    // document (WriteWindow, AskInvalid). The window then holds what was written.
    std::optional<std::string> written;
    // The names of the modes both changed (AskModes), the other program's versions of them, and
    // what to write to keep those versions.
    std::vector<std::string> conflicts;
    std::vector<DocumentMerge::OtherSide> other_sides;
    std::optional<DocumentMerge::Theirs> theirs;
    // Whether the modes written are other than the window's, and where the window's elements
    // went then.
    bool modes_changed = false;
    std::vector<std::optional<std::size_t>> window_places;
    QString problem;
    // The file's bytes this plan asks about (AskModes, AskInvalid).
    std::optional<std::string> file_bytes;
    // The file this plan was made for, which the save compares with right before it writes
    // (ConfigFile::save()): where it differs, the save is planned again.
    ConfigFile::Expected expected;
};

// Reads `path` and compares it with `last_bytes`, the file's bytes when the window last read or
// wrote it (none when it was missing then, which counts as the default document).
Plan plan_save(const QString& path, std::optional<std::string_view> last_bytes,
               const ConfigDocument& window);

// After the user said yes to `asked` (AskModes, AskInvalid or AskUnreadable), reads `path` again:
// another program may have written it while the question was open. Returns nothing when what the
// user agreed to is to be written as asked: the file is as it was when asked, or, for a file that
// could not be read, still cannot be, as it was (its identity). For modes the user chose to
// replace in a file that is missing or cannot be read at the moment, the merge agreed to, with
// the file as it is now to be checked at the save. Otherwise, the plan for the file as it is now:
// for modes the user chose to replace, merged against the file as it was when asked, so that only
// a new change of the modes asks again and nothing else of the file is lost; for a file that held
// no settings, against `last_bytes`, as plan_save() does.
std::optional<Plan> plan_again(const QString& path, const Plan& asked,
                               std::optional<std::string_view> last_bytes,
                               const ConfigDocument& window);

} // namespace SavePlan
} // namespace hotkeys
