#include "sync/config_merge.h"

#include "settings/mode_rules.h"
#include "storage/config_file.h"

#include <QFile>

namespace hotkeys::ConfigMerge {
namespace {

// The file as it was read (Loaded, Invalid, Unreadable), for the save's last look.
ConfigFile::Expected expected_of(const ConfigFile::LoadResult& now) {
    ConfigFile::Expected expected;
    expected.identity = now.identity;
    if (now.status == ConfigFile::LoadStatus::Loaded)
        expected.bytes = now.document.shared_source();
    else if (now.status == ConfigFile::LoadStatus::Invalid)
        expected.bytes = std::make_shared<const std::string>(now.bytes);
    return expected;
}

// The plan for a file that holds exactly `bytes` still, or nothing.
std::optional<Plan> unchanged_plan(const QString& path, std::string_view bytes) {
    std::optional<FileIdentity> identity = ConfigFile::holds(path, bytes);
    if (!identity)
        return std::nullopt;
    Plan plan;
    plan.expected.identity = *identity;
    plan.expected.bytes = std::make_shared<const std::string>(bytes);
    return plan;
}

// The plan for a file that cannot be read now: a question, or, for what may not be replaced, a
// refusal.
Plan unreadable_plan(const ConfigFile::LoadResult& now) {
    Plan plan;
    plan.action = now.replaceable ? Plan::Action::AskUnreadable : Plan::Action::Refuse;
    plan.problem = now.detail.isEmpty() ? now.problem : now.detail;
    plan.expected = expected_of(now);
    return plan;
}

// Settings that were read or written as such before, read again.
ConfigDocument read_written(std::string_view bytes) {
    ConfigDocument::Fault fault;
    if (auto read = ConfigDocument::read(std::string(bytes), fault))
        return std::move(*read);
    return ConfigDocument();
}

// The merged settings in the written form: the file's members with the merged modes.
std::string merged_text(const RecordMerge& records, const ConfigDocument& window,
                        const ConfigDocument& file) {
    if (records.is_file_list(file.size()))
        return file.write(ConfigFile::newline());
    std::vector<ConfigDocument::ElementOf> elements;
    elements.reserve(records.merged().size());
    for (const RecordMerge::Taken& taken : records.merged())
        elements.push_back(
            {taken.side == RecordMerge::Side::Window ? &window : &file, taken.index});
    return file.write_with_elements(elements, ConfigFile::newline());
}

// The merge with the file's side of each conflict.
Theirs theirs_text(const RecordMerge& records, const ConfigDocument& window,
                   const ConfigDocument& file) {
    const std::vector<RecordMerge::Taken>& merged = records.merged();
    // For each merged element, the file's element that stands in its place (or none, where it is
    // left out); the records the window removed go before the merged element given.
    std::vector<std::optional<RecordMerge::Taken>> at(merged.begin(), merged.end());
    std::vector<std::vector<std::size_t>> put_back(merged.size() + 1);
    for (const RecordMerge::Conflict& conflict : records.conflicts()) {
        if (conflict.merged) {
            at[*conflict.merged].reset();
            if (conflict.file)
                at[*conflict.merged] = RecordMerge::Taken{RecordMerge::Side::File, *conflict.file};
        } else if (conflict.file) {
            std::size_t before = 0;
            for (std::size_t j = *conflict.file; j-- > 0;) {
                if (const auto place = records.file_places()[j]) {
                    before = *place + 1;
                    break;
                }
            }
            put_back[before].push_back(*conflict.file);
        }
    }
    Theirs theirs;
    std::vector<ConfigDocument::ElementOf> elements;
    std::vector<std::optional<std::size_t>> new_place(merged.size());
    for (std::size_t i = 0; i <= merged.size(); ++i) {
        for (const std::size_t j : put_back[i]) {
            theirs.taken.push_back(elements.size());
            elements.push_back({&file, j});
        }
        if (i == merged.size() || !at[i])
            continue;
        const bool replaced = at[i]->side != merged[i].side || at[i]->index != merged[i].index;
        if (replaced)
            theirs.taken.push_back(elements.size());
        new_place[i] = elements.size();
        elements.push_back(
            {at[i]->side == RecordMerge::Side::Window ? &window : &file, at[i]->index});
    }
    for (const std::optional<std::size_t>& place : records.window_places())
        theirs.window_places.push_back(place ? new_place[*place] : std::nullopt);
    theirs.written = file.write_with_elements(elements, ConfigFile::newline());
    return theirs;
}

// The question for a file that no longer holds settings.
Plan invalid_plan(ConfigFile::LoadResult now) {
    Plan plan;
    plan.action = Plan::Action::AskInvalid;
    plan.expected = expected_of(now);
    plan.problem = std::move(now.detail);
    plan.file_bytes = std::move(now.bytes);
    return plan;
}

// The plan for the file's document as merged with the window's against `base`.
Plan merged_plan(const ConfigDocument& base, const ConfigDocument& window,
                 const ConfigDocument& file) {
    Plan plan;
    Merge merged = merge(base, window, file);
    const bool conflict = merged.conflict();
    plan.action = conflict ? Plan::Action::AskModes : Plan::Action::WriteMerged;
    plan.written = std::move(merged.written);
    plan.conflicts = std::move(merged.conflicts);
    plan.other_sides = std::move(merged.other_sides);
    plan.theirs = std::move(merged.theirs);
    plan.modes_changed = merged.modes_changed;
    plan.window_places = std::move(merged.window_places);
    if (conflict)
        plan.file_bytes = file.source();
    return plan;
}

} // namespace

Merge merge(const ConfigDocument& base, const ConfigDocument& window, const ConfigDocument& file) {
    Merge result;
    const RecordMerge records(base, window, file);
    for (const RecordMerge::Conflict& conflict : records.conflicts()) {
        result.conflicts.push_back(conflict_name(conflict, window, file));
        OtherSide other;
        other.window_removed = !conflict.window;
        other.file_removed = !conflict.file;
        if (conflict.file) {
            other.name = file.field_text(*conflict.file, ConfigDocument::Field::Name);
            other.hotkey = file.field_text(*conflict.file, ConfigDocument::Field::Hotkey);
            other.prompt = file.field_text(*conflict.file, ConfigDocument::Field::Prompt);
        }
        result.other_sides.push_back(std::move(other));
    }
    if (!records.conflicts().empty())
        result.theirs = theirs_text(records, window, file);
    result.modes_changed = !records.is_window_list(window.size());
    result.window_places = records.window_places();
    result.written = merged_text(records, window, file);
    return result;
}

std::string conflict_name(const RecordMerge::Conflict& conflict, const ConfigDocument& window,
                          const ConfigDocument& file) {
    std::optional<std::string> name;
    if (conflict.window)
        name = window.field_text(*conflict.window, ConfigDocument::Field::Name);
    if (!name && conflict.file)
        name = file.field_text(*conflict.file, ConfigDocument::Field::Name);
    if (name)
        return *name;
    // A record without a name is named by its place, as the list's marks name it.
    const std::size_t place = conflict.window ? *conflict.window : conflict.file.value_or(0);
    return "Mode " + std::to_string(place + 1);
}

std::optional<Followed> follow(const QString& path,
                               const std::shared_ptr<const ConfigDocument>& base,
                               const std::shared_ptr<const std::string>& seen,
                               const ConfigDocument& window) {
    ConfigFile::LoadResult now = ConfigFile::load(path);
    if (now.status != ConfigFile::LoadStatus::Loaded)
        return std::nullopt;
    ConfigDocument& file = now.document;
    if (seen && file.source() == *seen)
        return std::nullopt;
    const ConfigDocument no_file;
    const ConfigDocument& base_document = base ? *base : no_file;
    const RecordMerge records(base_document, window, file);
    Followed followed;
    followed.window_places = records.window_places();
    followed.new_to_window = records.new_to_window();
    for (const RecordMerge::Conflict& conflict : records.conflicts()) {
        if (!conflict.merged)
            continue;
        OtherVersion other;
        other.index = *conflict.merged;
        other.removed = !conflict.file;
        if (conflict.file) {
            other.name = file.field_text(*conflict.file, ConfigDocument::Field::Name);
            other.hotkey = file.field_text(*conflict.file, ConfigDocument::Field::Hotkey);
        }
        followed.others.push_back(std::move(other));
    }
    followed.seen = file.shared_source();
    // The window takes the file's document as it is where the merged modes are the file's: it
    // shares its text.
    if (records.is_file_list(file.size()))
        followed.document = file;
    else
        followed.document.adopt(merged_text(records, window, file));
    if (records.conflicts().empty()) {
        followed.base = std::make_shared<const ConfigDocument>(std::move(file));
    } else {
        // A record the file removed stands in the next base where the window's version stands
        // in the list: after the file's element before it there.
        std::vector<std::optional<std::size_t>> old_version(file.size());
        std::vector<std::optional<std::size_t>> file_at(records.merged().size());
        for (std::size_t j = 0; j < file.size(); ++j) {
            if (const auto place = records.file_places()[j])
                file_at[*place] = j;
        }
        // For each place, the slot after the file's last element before it.
        std::vector<std::size_t> slot_before(records.merged().size(), 0);
        for (std::size_t place = 1; place < slot_before.size(); ++place)
            slot_before[place] =
                file_at[place - 1] ? *file_at[place - 1] + 1 : slot_before[place - 1];
        std::vector<std::vector<std::size_t>> removed_after(file.size() + 1);
        for (const RecordMerge::Conflict& conflict : records.conflicts()) {
            if (conflict.file) {
                old_version[*conflict.file] = conflict.base;
                continue;
            }
            // Without a place in the list, before every element of the file.
            const std::size_t slot = conflict.merged ? slot_before[*conflict.merged] : 0;
            removed_after[slot].push_back(conflict.base);
        }
        std::vector<ConfigDocument::ElementOf> elements;
        for (std::size_t slot = 0; slot <= file.size(); ++slot) {
            for (const std::size_t old : removed_after[slot])
                elements.push_back({&base_document, old});
            if (slot == file.size())
                break;
            elements.push_back(old_version[slot]
                                   ? ConfigDocument::ElementOf{&base_document, *old_version[slot]}
                                   : ConfigDocument::ElementOf{&file, slot});
        }
        ConfigDocument next_base;
        next_base.adopt(file.write_with_elements(elements, ConfigFile::newline()));
        followed.base = std::make_shared<const ConfigDocument>(std::move(next_base));
    }
    followed.rows = ModeRules::rows_of(followed.document);
    followed.marks = ModeMarks(followed.document, followed.rows);
    return followed;
}

Plan plan_save(const QString& path, std::optional<std::string_view> last_bytes,
               const ConfigDocument& window) {
    // Mostly the file is as the window last saw it: that takes a comparison of bytes alone.
    if (last_bytes) {
        if (std::optional<Plan> unchanged = unchanged_plan(path, *last_bytes))
            return std::move(*unchanged);
    }
    Plan plan;
    ConfigFile::LoadResult now = ConfigFile::load(path);
    switch (now.status) {
    case ConfigFile::LoadStatus::Missing:
        return plan;
    case ConfigFile::LoadStatus::Unreadable:
        return unreadable_plan(now);
    case ConfigFile::LoadStatus::Invalid:
    case ConfigFile::LoadStatus::Loaded:
        break;
    }
    plan.expected = expected_of(now);
    const bool loaded = now.status == ConfigFile::LoadStatus::Loaded;
    const std::string& bytes = loaded ? now.document.source() : now.bytes;
    if (last_bytes && bytes == *last_bytes)
        return plan;
    if (!loaded)
        return invalid_plan(std::move(now));
    ConfigDocument base;
    if (last_bytes)
        base = read_written(*last_bytes);
    Plan merged = merged_plan(base, window, now.document);
    merged.expected = std::move(plan.expected);
    return merged;
}

std::optional<Plan> plan_again(const QString& path, const Plan& asked,
                               std::optional<std::string_view> last_bytes,
                               const ConfigDocument& window) {
    if (asked.file_bytes && ConfigFile::holds(path, *asked.file_bytes))
        return std::nullopt;
    if (asked.action == Plan::Action::AskUnreadable) {
        // Agreed to for the file as it was: asked again only where it is another file now.
        ConfigFile::LoadResult now = ConfigFile::load(path);
        if (now.status == ConfigFile::LoadStatus::Unreadable && now.replaceable &&
            now.identity.same_as(asked.expected.identity))
            return std::nullopt;
        return plan_save(path, last_bytes, window);
    }
    if (asked.action != Plan::Action::AskModes || !asked.file_bytes)
        return plan_save(path, last_bytes, window);
    // The user agreed to write the window's modes into the file as it was when asked. The file
    // as it is now is merged against that, never replaced by the window's whole document: a file
    // that is gone or cannot be read for a moment gets what was agreed to.
    ConfigFile::LoadResult now = ConfigFile::load(path);
    switch (now.status) {
    case ConfigFile::LoadStatus::Missing:
    case ConfigFile::LoadStatus::Unreadable: {
        // What cannot be replaced is not, agreed to or not.
        if (!now.replaceable)
            return unreadable_plan(now);
        // What was agreed to is written in place of what is there now, which the save compares
        // with.
        Plan agreed = asked;
        agreed.action = Plan::Action::WriteMerged;
        agreed.expected = expected_of(now);
        return agreed;
    }
    case ConfigFile::LoadStatus::Invalid:
        return invalid_plan(std::move(now));
    case ConfigFile::LoadStatus::Loaded:
        break;
    }
    if (now.document.source() == *asked.file_bytes)
        return std::nullopt;
    Plan merged = merged_plan(read_written(*asked.file_bytes), window, now.document);
    merged.expected = expected_of(now);
    return merged;
}

} // namespace hotkeys::ConfigMerge
