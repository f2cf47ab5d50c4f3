/*
 * Reduces each record's hotkey to a comparison key, then numbers the distinct keys as groups and
 * links the records of a group by their positions. The constructor does this once; the queries
 * afterwards read only the index vectors, so they reflect the document as it was at construction.
 * Records without a usable key keep their position but belong to no group, which keeps the indices
 * equal to those in the document's array.
 */
#include "hotkey_conflicts.h"

#include "mode_list.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <unordered_map>

namespace hotkeys {
namespace {

// The white space QString::trimmed() drops, as far as ASCII goes.
bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// normalize() for ASCII text, without the detour through QString: a list of thousands of modes
// is grouped at every rebuild.
std::string normalize_ascii(std::string_view hotkey) {
    std::string lowered(hotkey);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // Hotkeys have a handful of parts: they are gathered without an allocation of their own.
    constexpr std::size_t inline_parts = 8;
    std::string_view few[inline_parts];
    std::vector<std::string_view> many;
    std::size_t count = 0;
    // The parts are views into `lowered`, so it must stay unmodified until the key has been built.
    std::string_view rest = lowered;
    for (;;) {
        const std::size_t plus = rest.find('+');
        std::string_view part = rest.substr(0, plus);
        while (!part.empty() && is_ascii_space(part.front()))
            part.remove_prefix(1);
        while (!part.empty() && is_ascii_space(part.back()))
            part.remove_suffix(1);
        // On the ninth part the eight gathered so far move to `many`, and later parts go only
        // there, so one of the two arrays holds the complete list.
        if (count == inline_parts)
            many.assign(few, few + inline_parts);
        if (count < inline_parts)
            few[count] = part;
        else
            many.push_back(part);
        ++count;
        if (plus == std::string_view::npos)
            break;
        rest.remove_prefix(plus + 1);
    }
    std::string_view* const parts = count <= inline_parts ? few : many.data();
    // Only a hotkey that is blank as a whole gives no key: "+" has two empty parts and yields "+".
    if (count == 1 && parts[0].empty())
        return {};
    // "Ctrl+Alt+T" becomes "alt+ctrl+t". Repeated parts are kept, so "a+a" and "a" differ.
    std::sort(parts, parts + count);
    std::string key;
    key.reserve(lowered.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            key += '+';
        key += parts[i];
    }
    return key;
}

} // namespace

std::string HotkeyConflicts::normalize(std::string_view hotkey) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (std::all_of(hotkey.begin(), hotkey.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return normalize_ascii(hotkey);
    // Beyond ASCII, case and white space follow Unicode.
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
    group_of_.assign(modes->size(), none);
    next_.assign(modes->size(), none);
    std::vector<std::size_t> last; // for each group
    std::unordered_map<std::string, std::size_t> group_of_key;
    for (std::size_t i = 0; i < modes->size(); ++i) {
        const Json& record = (*modes)[i];
        if (!record.is_object())
            continue;
        const auto it = record.find("hotkey");
        if (it == record.end() || !it->is_string())
            continue;
        std::string key = normalize(it->get_ref<const Json::string_t&>());
        if (key.empty())
            continue;
        // A new key takes the next group number, so `first_`, `last` and `size_` must grow
        // together. Keys x, y, x give groups 0, 1, 0, with `first_` {0, 1}, `next_[0]` = 2 and
        // `size_` {2, 1}.
        const auto [entry, added] = group_of_key.try_emplace(std::move(key), first_.size());
        const std::size_t group = entry->second;
        if (added) {
            first_.push_back(i);
            last.push_back(i);
            size_.push_back(1);
        } else {
            next_[last[group]] = i;
            last[group] = i;
            ++size_[group];
        }
        group_of_[i] = group;
    }
}

std::vector<std::size_t> HotkeyConflicts::others(std::size_t index, std::size_t at_most) const {
    std::vector<std::size_t> found;
    // This also rejects an index that is out of range or has no group, before it is used for the
    // lookups below.
    if (count_others(index) == 0)
        return found;
    for (std::size_t record = first_[group_of_[index]]; record != none && found.size() < at_most;
         record = next_[record]) {
        if (record != index)
            found.push_back(record);
    }
    return found;
}

bool HotkeyConflicts::any() const {
    return std::any_of(size_.begin(), size_.end(), [](std::size_t size) { return size > 1; });
}

std::size_t HotkeyConflicts::count_others(std::size_t index) const {
    if (index >= group_of_.size() || group_of_[index] == none)
        return 0;
    // A group has at least one record, so the unsigned subtraction cannot wrap.
    return size_[group_of_[index]] - 1;
}

} // namespace hotkeys
