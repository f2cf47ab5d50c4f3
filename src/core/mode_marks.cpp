#include "mode_marks.h"

#include "hotkey_text.h"
#include "mode_list.h"

namespace hotkeys {
namespace {

// The normalized hotkey of a record, empty when it has none to share.
std::string hotkey_key(const Json& record) {
    if (!record.is_object())
        return {};
    const auto it = record.find("hotkey");
    if (it == record.end() || !it->is_string())
        return {};
    return HotkeyText::normalize(it->get_ref<const Json::string_t&>());
}

std::size_t count_of(const std::unordered_map<std::string, std::size_t>& counts,
                     const std::string& key) {
    if (key.empty())
        return 0;
    const auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

} // namespace

ModeMarks::ModeMarks(const Json& doc) {
    if (const Json* modes = ModeList::modes(doc)) {
        names_.reserve(modes->size());
        hotkeys_.reserve(modes->size());
        for (const Json& record : *modes)
            add(record);
    }
}

void ModeMarks::count(std::unordered_map<std::string, std::size_t>& counts, std::string key,
                      bool up) {
    if (key.empty())
        return;
    if (up) {
        ++counts[std::move(key)];
        return;
    }
    const auto it = counts.find(key);
    if (it != counts.end() && --it->second == 0)
        counts.erase(it);
}

void ModeMarks::add(const Json& record) {
    if (!record.is_object())
        return;
    count(names_, std::string(ModeList::name_of(record)), true);
    count(hotkeys_, hotkey_key(record), true);
}

void ModeMarks::forget(const Json& record) {
    if (!record.is_object())
        return;
    count(names_, std::string(ModeList::name_of(record)), false);
    count(hotkeys_, hotkey_key(record), false);
}

std::size_t ModeMarks::name_count(const std::string& name) const {
    return count_of(names_, name);
}

bool ModeMarks::has_fault(const Json& doc, std::size_t index) const {
    const Json* modes = ModeList::modes(doc);
    if (modes == nullptr || index >= modes->size())
        return false;
    const Json& record = (*modes)[index];
    if (!record.is_object())
        return true;
    const auto name = record.find("name");
    const auto hotkey = record.find("hotkey");
    if (name == record.end() || !name->is_string() || hotkey == record.end() ||
        !hotkey->is_string())
        return true;
    const auto& text = name->get_ref<const Json::string_t&>();
    if (text.empty())
        return true;
    // A repeated name marks every record after the first that has it.
    return count_of(names_, text) > 1 && !ModeList::problems_of(doc, index).empty();
}

std::string ModeMarks::fault_note(const Json& doc, std::size_t index) const {
    std::string note;
    for (const auto& problem : ModeList::problems_of(doc, index)) {
        if (!note.empty())
            note += '\n';
        note += ModeList::describe(problem);
    }
    return note;
}

bool ModeMarks::has_conflict(const Json& doc, std::size_t index) const {
    const Json* modes = ModeList::modes(doc);
    return modes != nullptr && index < modes->size() &&
           count_of(hotkeys_, hotkey_key((*modes)[index])) > 1;
}

std::string ModeMarks::conflict_note(const Json& doc, std::size_t index) const {
    constexpr std::size_t named = 5;
    const Json* modes = ModeList::modes(doc);
    if (modes == nullptr || index >= modes->size())
        return {};
    const std::string key = hotkey_key((*modes)[index]);
    const std::size_t count = count_of(hotkeys_, key);
    if (count < 2)
        return {};
    std::string note = "Also used by: ";
    std::size_t listed = 0;
    for (std::size_t other = 0; other < modes->size() && listed < named; ++other) {
        if (other == index || hotkey_key((*modes)[other]) != key)
            continue;
        if (listed++ > 0)
            note += ", ";
        const std::string_view name = ModeList::name_of((*modes)[other]);
        if (name.empty())
            note += "mode " + std::to_string(other + 1);
        else
            note += name;
    }
    if (count - 1 > named)
        note += " and " + std::to_string(count - 1 - named) + " more";
    return note;
}

} // namespace hotkeys
