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
    if (!loaded) {
        plan.action = Plan::Action::AskInvalid;
        plan.problem = now.detail;
        plan.file_bytes = std::move(now.bytes);
        return plan;
    }
    ConfigDocument base;
    if (last_bytes) {
        // The bytes were read or written as settings, so they read back as such.
        ConfigDocument::Fault fault;
        if (auto read = ConfigDocument::read(std::string(*last_bytes), fault))
            base = std::move(*read);
    }
    Merge merged = merge(base, window, now.document);
    plan.action = merged.conflict ? Plan::Action::AskModes : Plan::Action::WriteMerged;
    plan.written = std::move(merged.written);
    plan.modes_from_file = merged.modes_from_file;
    if (merged.conflict)
        plan.file_bytes = now.document.source();
    return plan;
}

std::optional<Plan> plan_again(const QString& path, const Plan& asked,
                               std::optional<std::string_view> last_bytes,
                               const ConfigDocument& window) {
    if (asked.file_bytes && holds(path, *asked.file_bytes))
        return std::nullopt;
    const bool modes_replaced = asked.action == Plan::Action::AskModes;
    if (modes_replaced && asked.file_bytes)
        last_bytes = *asked.file_bytes;
    return plan_save(path, last_bytes, window);
}

} // namespace hotkeys::ConfigMerge
