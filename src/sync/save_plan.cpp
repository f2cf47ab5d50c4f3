#include "sync/save_plan.h"

#include "storage/config_file.h"

namespace hotkeys::SavePlan {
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
    DocumentMerge::Merge merged = DocumentMerge::merge(base, window, file);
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

} // namespace hotkeys::SavePlan
