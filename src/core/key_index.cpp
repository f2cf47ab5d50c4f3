#include "key_index.h"

#include <algorithm>
#include <functional>

namespace hotkeys {
namespace {

constexpr std::size_t not_found = static_cast<std::size_t>(-1);

std::size_t hash_of(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

// Key bytes of forgotten texts are dropped from this many on, once they are half of all.
constexpr std::size_t compacted_from = 4096;

} // namespace

void KeyIndex::clear() {
    *this = KeyIndex();
}

void KeyIndex::reserve(std::size_t texts) {
    entries_.reserve(texts);
    if (texts * 2 > table_.size())
        rehash(texts);
}

void KeyIndex::shrink_to_fit() {
    keys_.shrink_to_fit();
    entries_.shrink_to_fit();
    for (std::vector<Label>& labels : spills_)
        labels.shrink_to_fit();
}

std::size_t KeyIndex::slot_of(std::string_view key) const {
    if (table_.empty() || key.empty())
        return not_found;
    // At most half the slots are ever used: every probe ends at an empty one.
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = hash_of(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = table_[slot];
        if (held == 0)
            return not_found;
        if (held != removed && key_of(entries_[held - 1]) == key)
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
        if (entry.key_size == 0)
            continue;
        std::size_t slot = hash_of(key_of(entry)) & mask;
        while (table_[slot] != 0)
            slot = (slot + 1) & mask;
        table_[slot] = static_cast<std::uint32_t>(number + 1);
    }
    used_slots_ = live;
}

void KeyIndex::enter(std::string_view key, Label label) {
    if (key.empty())
        return;
    if (const std::size_t found = slot_of(key); found != not_found) {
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
            spills_[spill].assign(1, entry.first);
            entry.spill = spill;
        }
        std::vector<Label>& labels = spills_[entry.spill];
        if (labels.back() < label)
            labels.push_back(label);
        else
            labels.insert(std::lower_bound(labels.begin(), labels.end(), label), label);
        return;
    }
    if ((used_slots_ + 1) * 2 > table_.size())
        rehash(entries_.size() - free_entries_.size() + 1);
    Entry entry;
    entry.key_at = keys_.size();
    entry.key_size = static_cast<std::uint32_t>(key.size());
    entry.first = label;
    keys_.append(key);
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
    std::size_t slot = hash_of(key) & mask;
    while (table_[slot] != 0 && table_[slot] != removed)
        slot = (slot + 1) & mask;
    if (table_[slot] == 0)
        ++used_slots_;
    table_[slot] = number + 1;
}

void KeyIndex::leave(std::string_view key, Label label) {
    const std::size_t slot = slot_of(key);
    if (slot == not_found)
        return;
    const std::uint32_t number = table_[slot] - 1;
    Entry& entry = entries_[number];
    if (entry.spill != none) {
        std::vector<Label>& labels = spills_[entry.spill];
        const auto at = std::lower_bound(labels.begin(), labels.end(), label);
        if (at != labels.end() && *at == label)
            labels.erase(at);
        if (labels.size() == 1) {
            entry.first = labels.front();
            std::vector<Label>().swap(labels);
            free_spills_.push_back(entry.spill);
            entry.spill = none;
        }
        return;
    }
    if (entry.first != label)
        return;
    table_[slot] = removed;
    dead_key_bytes_ += entry.key_size;
    entry = Entry();
    free_entries_.push_back(number);
    compact();
}

KeyIndex::Holders KeyIndex::find(std::string_view key) const {
    const std::size_t slot = slot_of(key);
    if (slot == not_found)
        return {};
    const Entry& entry = entries_[table_[slot] - 1];
    if (entry.spill != none) {
        const std::vector<Label>& labels = spills_[entry.spill];
        return Holders(labels.data(), labels.size());
    }
    return Holders(&entry.first, 1);
}

void KeyIndex::compact() {
    if (dead_key_bytes_ < compacted_from || dead_key_bytes_ * 2 < keys_.size())
        return;
    std::string kept;
    kept.reserve(keys_.size() - dead_key_bytes_);
    for (Entry& entry : entries_) {
        if (entry.key_size == 0)
            continue;
        const std::size_t at = kept.size();
        kept.append(key_of(entry));
        entry.key_at = at;
    }
    keys_ = std::move(kept);
    dead_key_bytes_ = 0;
}

} // namespace hotkeys
