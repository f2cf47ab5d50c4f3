#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// Texts (names, normalized hotkeys) to the labels of the rows that hold them, in increasing
// order: the index behind the list's marks. It is built for every mode of a file at start-up,
// so it is kept compact: the texts' bytes in one block, an open table of entry numbers, and a
// text held by one row keeps its label in its entry. Only texts held by several rows have a
// list of their own. An empty text is never held.
class KeyIndex {
public:
    using Label = std::uint64_t;

    // The labels holding a text, in increasing order; valid until the index next changes.
    class Holders {
    public:
        Holders() = default;
        Holders(const Label* first, std::size_t count) : first_(first), count_(count) {}
        const Label* begin() const { return first_; }
        const Label* end() const { return first_ + count_; }
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        Label front() const { return first_[0]; }

    private:
        const Label* first_ = nullptr;
        std::size_t count_ = 0;
    };

    void clear();
    // Room for `texts` different texts without a rehash.
    void reserve(std::size_t texts);
    // Gives back the room its lists grew by and do not use, once it has taken in a whole list.
    void shrink_to_fit();
    // `label` holds `key` from now on: added in its order among the key's labels.
    void enter(std::string_view key, Label label);
    // `label` no longer holds `key`; a text no label holds any more is forgotten.
    void leave(std::string_view key, Label label);
    // The labels holding `key`; none for a text never entered, or an empty one.
    Holders find(std::string_view key) const;

private:
    static constexpr std::uint32_t none = UINT32_MAX;
    struct Entry {
        std::size_t key_at = 0;      // in keys_
        std::uint32_t key_size = 0;
        std::uint32_t spill = none;  // in spills_, when several labels hold the text
        Label first = 0;             // the one label, when there is no spill
    };
    // Table slots: 0 is empty, `removed` once held an entry, any other is the entry's number + 1.
    static constexpr std::uint32_t removed = UINT32_MAX;

    std::string_view key_of(const Entry& entry) const {
        return std::string_view(keys_).substr(entry.key_at, entry.key_size);
    }
    // The slot holding `key`, or none.
    std::size_t slot_of(std::string_view key) const;
    // The table rebuilt with room for `texts` entries, without removed slots.
    void rehash(std::size_t texts);
    // The key bytes of forgotten texts dropped, once they outweigh the ones still held.
    void compact();

    std::string keys_;
    std::size_t dead_key_bytes_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> free_entries_;
    std::vector<std::uint32_t> table_; // its size is zero or a power of two
    std::size_t used_slots_ = 0;       // entries and removed ones
    std::vector<std::vector<Label>> spills_;
    std::vector<std::uint32_t> free_spills_;
};

} // namespace hotkeys
