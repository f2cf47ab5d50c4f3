#include "key_index.h"

#include <algorithm>
#include <functional>

namespace hotkeys {
namespace {

constexpr std::size_t not_found = static_cast<std::size_t>(-1);

} // namespace

std::uint32_t KeyIndex::hash_of(std::string_view key) {
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void KeyIndex::clear() {
    *this = KeyIndex();
}

void KeyIndex::reserve(std::size_t texts) {
    entries_.reserve(texts);
    if (texts * 2 > table_.size())
        rehash(texts);
}

void KeyIndex::shrink_to_fit() {
    entries_.shrink_to_fit();
    for (Spill& spill : spills_)
        spill.labels.shrink_to_fit();
}

bool KeyIndex::is_of(const Entry& entry, std::uint32_t hash, std::string_view key,
                     Holds holds) const {
    if (entry.hash != hash)
        return false;
    // A text several rows hold is compared here; one row's text is asked of its row.
    if (entry.spill != none)
        return spills_[entry.spill].key == key;
    return holds(entry.first, key);
}

std::size_t KeyIndex::slot_of(std::string_view key, Holds holds) const {
    if (table_.empty() || key.empty())
        return not_found;
    const std::uint32_t hash = hash_of(key);
    // At most half the slots are ever used: every probe ends at an empty one.
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = table_[slot];
        if (held == 0)
            return not_found;
        if (held != removed && is_of(entries_[held - 1], hash, key, holds))
            return slot;
    }
}

void KeyIndex::rehash(std::size_t texts) {
    const std::size_t live = entries_.size() - free_entries_.size();
    std::size_t size = 16;
    while (size < 2 * std::max(texts, live) + 2)
        size *= 2;
    table_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t number = 0; number < entries_.size(); ++number) {
        const Entry& entry = entries_[number];
        if (entry.spill == unused)
            continue;
        std::size_t slot = entry.hash & mask;
        while (table_[slot] != 0)
            slot = (slot + 1) & mask;
        table_[slot] = static_cast<std::uint32_t>(number + 1);
    }
    used_slots_ = live;
}

void KeyIndex::enter(std::string_view key, Label label, Holds holds) {
    if (key.empty())
        return;
    if (const std::size_t found = slot_of(key, holds); found != not_found) {
        Entry& entry = entries_[table_[found] - 1];
        if (entry.spill == none) {
            std::uint32_t spill = 0;
            if (!free_spills_.empty()) {
                spill = free_spills_.back();
                free_spills_.pop_back();
            } else {
                spill = static_cast<std::uint32_t>(spills_.size());
                spills_.emplace_back();
            }
            spills_[spill].key.assign(key);
            spills_[spill].labels.assign(1, entry.first);
            entry.spill = spill;
        }
        std::vector<Label>& labels = spills_[entry.spill].labels;
        if (labels.back() < label)
            labels.push_back(label);
        else
            labels.insert(std::lower_bound(labels.begin(), labels.end(), label), label);
        return;
    }
    if ((used_slots_ + 1) * 2 > table_.size())
        rehash(entries_.size() - free_entries_.size() + 1);
    Entry entry;
    entry.first = label;
    entry.hash = hash_of(key);
    std::uint32_t number = 0;
    if (!free_entries_.empty()) {
        number = free_entries_.back();
        free_entries_.pop_back();
        entries_[number] = entry;
    } else {
        number = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(entry);
    }
    // The key is not in the table: it goes to the first slot free along its probe.
    const std::size_t mask = table_.size() - 1;
    std::size_t slot = entry.hash & mask;
    while (table_[slot] != 0 && table_[slot] != removed)
        slot = (slot + 1) & mask;
    if (table_[slot] == 0)
        ++used_slots_;
    table_[slot] = number + 1;
}

void KeyIndex::leave(std::string_view key, Label label, Holds holds) {
    const std::size_t slot = slot_of(key, holds);
    if (slot == not_found)
        return;
    const std::uint32_t number = table_[slot] - 1;
    Entry& entry = entries_[number];
    if (entry.spill != none) {
        Spill& spill = spills_[entry.spill];
        const auto at = std::lower_bound(spill.labels.begin(), spill.labels.end(), label);
        if (at != spill.labels.end() && *at == label)
            spill.labels.erase(at);
        if (spill.labels.size() == 1) {
            entry.first = spill.labels.front();
            spill = Spill();
            free_spills_.push_back(entry.spill);
            entry.spill = none;
        }
        return;
    }
    if (entry.first != label)
        return;
    table_[slot] = removed;
    entry = Entry();
    entry.spill = unused;
    free_entries_.push_back(number);
}

KeyIndex::Holders KeyIndex::find(std::string_view key, Holds holds) const {
    const std::size_t slot = slot_of(key, holds);
    if (slot == not_found)
        return {};
    const Entry& entry = entries_[table_[slot] - 1];
    if (entry.spill != none) {
        const std::vector<Label>& labels = spills_[entry.spill].labels;
        return Holders(labels.data(), labels.size());
    }
    return Holders(&entry.first, 1);
}

} // namespace hotkeys
