#include "config_merge.h"

#include "config_file.h"

#include <QFile>

namespace hotkeys::ConfigMerge {
namespace {

// Whether the file at `path` holds exactly `bytes`; false when it cannot be read.
bool holds(const QString& path, std::string_view bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != static_cast<qint64>(bytes.size()))
        return false;
    const QByteArray now = file.readAll();
    return file.error() == QFileDevice::NoError &&
           std::string_view(now.constData(), static_cast<std::size_t>(now.size())) == bytes;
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
    plan.problem = std::move(now.detail);
    plan.file_bytes = std::move(now.bytes);
    return plan;
}

// The plan for the file's document as merged with the window's against `base`.
Plan merged_plan(const ConfigDocument& base, const ConfigDocument& window,
                 const ConfigDocument& file) {
    Plan plan;
    Merge merged = merge(base, window, file);
    plan.action = merged.conflict ? Plan::Action::AskModes : Plan::Action::WriteMerged;
    plan.written = std::move(merged.written);
    plan.modes_from_file = merged.modes_from_file;
    if (merged.conflict)
        plan.file_bytes = file.source();
    return plan;
}

} // namespace

Merge merge(const ConfigDocument& base, const ConfigDocument& window, const ConfigDocument& file) {
    Merge result;
    const std::string window_modes = window.write_modes();
    const std::string file_modes = file.write_modes();
    if (window_modes == file_modes || window_modes == base.write_modes()) {
        // Both made the same modes, or the window changed none: the file's document stands as
        // the other program left it.
        result.modes_from_file = window_modes != file_modes;
        result.written = file.write(ConfigFile::newline());
        return result;
    }
    result.conflict = file_modes != base.write_modes();
    result.written = file.write_with_modes_of(window, ConfigFile::newline());
    return result;
}

Plan plan_save(const QString& path, std::optional<std::string_view> last_bytes,
               const ConfigDocument& window) {
    Plan plan;
    // Mostly the file is as the window last saw it: that takes a comparison of bytes alone.
    if (last_bytes && holds(path, *last_bytes))
        return plan;
    ConfigFile::LoadResult now = ConfigFile::load(path);
    switch (now.status) {
    case ConfigFile::LoadStatus::Missing:
    case ConfigFile::LoadStatus::Unreadable:
        return plan;
    case ConfigFile::LoadStatus::Invalid:
    case ConfigFile::LoadStatus::Loaded:
        break;
    }
    const bool loaded = now.status == ConfigFile::LoadStatus::Loaded;
    const std::string& bytes = loaded ? now.document.source() : now.bytes;
    if (last_bytes && bytes == *last_bytes)
        return plan;
    if (!loaded)
        return invalid_plan(std::move(now));
    ConfigDocument base;
    if (last_bytes)
        base = read_written(*last_bytes);
    return merged_plan(base, window, now.document);
}

std::optional<Plan> plan_again(const QString& path, const Plan& asked,
                               std::optional<std::string_view> last_bytes,
                               const ConfigDocument& window) {
    if (asked.file_bytes && holds(path, *asked.file_bytes))
        return std::nullopt;
    if (asked.action != Plan::Action::AskModes || !asked.file_bytes)
        return plan_save(path, last_bytes, window);
    // The user agreed to write the window's modes into the file as it was when asked. The file
    // as it is now is merged against that, never replaced by the window's whole document: a file
    // that is gone or cannot be read for a moment gets what was agreed to.
    ConfigFile::LoadResult now = ConfigFile::load(path);
    switch (now.status) {
    case ConfigFile::LoadStatus::Missing:
    case ConfigFile::LoadStatus::Unreadable:
        return std::nullopt;
    case ConfigFile::LoadStatus::Invalid:
        return invalid_plan(std::move(now));
    case ConfigFile::LoadStatus::Loaded:
        break;
    }
    if (now.document.source() == *asked.file_bytes)
        return std::nullopt;
    return merged_plan(read_written(*asked.file_bytes), window, now.document);
}

} // namespace hotkeys::ConfigMerge
