#include "config_merge.h"

#include "config_file.h"
#include "json_reader.h"
#include "mode_list.h"

namespace hotkeys::ConfigMerge {
namespace {

// Whether two documents have the same modes; a document without `modes` has none.
bool same_modes(const Json* a, const Json* b) {
    static const Json none = Json::array();
    return *(a != nullptr ? a : &none) == *(b != nullptr ? b : &none);
}

// The file's document with the window's modes in place of its own (at the end when it has none).
Json with_modes_of(Json skeleton, const Json& window) {
    if (const Json* modes = ModeList::modes(window))
        skeleton["modes"] = *modes;
    else
        skeleton.erase("modes");
    return skeleton;
}

} // namespace

Merge merge(const Json& base, const Json& window, const Json& file) {
    Merge result;
    const Json* window_modes = ModeList::modes(window);
    const Json* file_modes = ModeList::modes(file);
    if (same_modes(window_modes, file_modes) || same_modes(window_modes, ModeList::modes(base))) {
        // Both made the same modes, or the window changed none: the file's document stands as
        // the other program left it.
        result.modes_from_file = !same_modes(window_modes, file_modes);
        result.document = file;
        return result;
    }
    result.conflict = !same_modes(file_modes, ModeList::modes(base));
    result.document = with_modes_of(file, window);
    return result;
}

Plan plan_save(const QString& path, const std::optional<QByteArray>& last_bytes,
               const Json& window) {
    Plan plan;
    ConfigFile::LoadResult now = ConfigFile::load(path);
    switch (now.status) {
    case ConfigFile::LoadStatus::Missing:
    case ConfigFile::LoadStatus::Unreadable:
        return plan;
    case ConfigFile::LoadStatus::Invalid:
    case ConfigFile::LoadStatus::Loaded:
        break;
    }
    plan.file_bytes = now.bytes;
    if (last_bytes && now.bytes == *last_bytes)
        return plan;
    if (now.status == ConfigFile::LoadStatus::Invalid) {
        plan.action = Plan::Action::AskInvalid;
        plan.problem = now.detail;
        return plan;
    }
    Json base = default_document();
    if (last_bytes) {
        // The bytes were read or written as a settings document, so they read back as one.
        ReadResult read = read_json(std::string_view(last_bytes->constData(),
                                                     static_cast<std::size_t>(last_bytes->size())));
        if (read.ok)
            base = std::move(read.document);
    }
    Merge merged = merge(base, window, now.document);
    plan.action = merged.conflict ? Plan::Action::AskModes : Plan::Action::WriteMerged;
    plan.document = std::move(merged.document);
    plan.modes_from_file = merged.modes_from_file;
    return plan;
}

std::optional<Plan> plan_again(const QString& path, const Plan& asked,
                               const std::optional<QByteArray>& last_bytes, const Json& window) {
    const bool modes_replaced = asked.action == Plan::Action::AskModes;
    Plan now = plan_save(path, modes_replaced ? asked.file_bytes : last_bytes, window);
    if (now.file_bytes == asked.file_bytes)
        return std::nullopt;
    return now;
}

} // namespace hotkeys::ConfigMerge
