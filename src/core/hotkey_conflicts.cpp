#include "hotkey_conflicts.h"

#include "mode_list.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <unordered_map>

namespace hotkeys {

std::string HotkeyConflicts::normalize(std::string_view hotkey) {
    const QString text =
        QString::fromUtf8(hotkey.data(), static_cast<qsizetype>(hotkey.size())).toLower();
    QStringList parts = text.split(QLatin1Char('+'));
    for (QString& part : parts)
        part = part.trimmed();
    if (parts.size() == 1 && parts.front().isEmpty())
        return {};
    parts.sort();
    return parts.join(QLatin1Char('+')).toStdString();
}

HotkeyConflicts::HotkeyConflicts(const Json& doc) {
    const Json* modes = ModeList::modes(doc);
    if (modes == nullptr)
        return;
    group_of_.assign(modes->size(), no_group);
    // First the records of each hotkey, then only the hotkeys that more than one has.
    std::unordered_map<std::string, std::vector<std::size_t>> by_hotkey;
    by_hotkey.reserve(modes->size());
    for (std::size_t i = 0; i < modes->size(); ++i) {
        const Json& record = (*modes)[i];
        if (!record.is_object())
            continue;
        const auto it = record.find("hotkey");
        if (it == record.end() || !it->is_string())
            continue;
        std::string key = normalize(it->get_ref<const Json::string_t&>());
        if (!key.empty())
            by_hotkey[std::move(key)].push_back(i);
    }
    for (auto& entry : by_hotkey) {
        if (entry.second.size() < 2)
            continue;
        for (const std::size_t record : entry.second)
            group_of_[record] = groups_.size();
        groups_.push_back(std::move(entry.second));
    }
}

std::vector<std::size_t> HotkeyConflicts::others(std::size_t index, std::size_t at_most) const {
    std::vector<std::size_t> found;
    if (index >= group_of_.size() || group_of_[index] == no_group)
        return found;
    for (const std::size_t record : groups_[group_of_[index]]) {
        if (found.size() == at_most)
            break;
        if (record != index)
            found.push_back(record);
    }
    return found;
}

std::size_t HotkeyConflicts::count_others(std::size_t index) const {
    if (index >= group_of_.size() || group_of_[index] == no_group)
        return 0;
    return groups_[group_of_[index]].size() - 1;
}

} // namespace hotkeys
