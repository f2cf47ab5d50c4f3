#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace hotkeys {

// Texts (names, normalized hotkeys) to the labels of the rows that hold them, in increasing
// order: the index behind the list's marks. It is built for every mode of a file at start-up,
// so it is kept compact: an open table of entry numbers, and an entry of 16 bytes for a text held
// by one row, with the text's hash and the row's label. Such a text is not copied: whether a
// row holds a text is asked of the caller (`Holds`), who reads it from the row's record. Only a
// text held by several rows keeps a copy, beside the list of their labels, so that a text many
// rows share (a hotkey) is compared here. An empty text is never held.
class KeyIndex {
public:
    using Label = std::uint64_t;

    // Whether the row labelled `label` holds `key`; called with labels that are in the index.
    class Holds {
    public:
        template <typename Check,
                  typename = std::enable_if_t<!std::is_same_v<std::decay_t<Check>, Holds>>>
        Holds(const Check& check) // NOLINT: made from a lambda where it is passed
            : check_(&check), call_([](const void* check, Label label, std::string_view key) {
                  return (*static_cast<const Check*>(check))(label, key);
              }) {}
        bool operator()(Label label, std::string_view key) const {
            return call_(check_, label, key);
        }

    private:
        const void* check_;
        bool (*call_)(const void*, Label, std::string_view);
    };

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
    void enter(std::string_view key, Label label, Holds holds);
    // `label` no longer holds `key`, which it still holds while `holds` is asked; a text no
    // label holds any more is forgotten.
    void leave(std::string_view key, Label label, Holds holds);
    // The labels holding `key`; none for a text never entered, or an empty one.
    Holders find(std::string_view key, Holds holds) const;

private:
    static constexpr std::uint32_t none = UINT32_MAX;
    // An entry's spill while the entry is free for reuse.
    static constexpr std::uint32_t unused = UINT32_MAX - 1;
    struct Entry {
        Label first = 0;            // the one label, when there is no spill
        std::uint32_t hash = 0;     // of the text
        std::uint32_t spill = none; // in spills_, when several labels hold the text
    };
    // A text held by several labels, and theirs.
    struct Spill {
        std::string key;
        std::vector<Label> labels;
    };
    // Table slots: 0 is empty, `removed` once held an entry, any other is the entry's number + 1.
    static constexpr std::uint32_t removed = UINT32_MAX;

    static std::uint32_t hash_of(std::string_view key);
    // Whether `entry` is the one of `key`.
    bool is_of(const Entry& entry, std::uint32_t hash, std::string_view key, Holds holds) const;
    // The slot holding `key`, or none.
    std::size_t slot_of(std::string_view key, Holds holds) const;
    // The table rebuilt with room for `texts` entries, without removed slots.
    void rehash(std::size_t texts);

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> free_entries_;
    std::vector<std::uint32_t> table_; // its size is zero or a power of two
    std::size_t used_slots_ = 0;       // entries and removed ones
    std::vector<Spill> spills_;
    std::vector<std::uint32_t> free_spills_;
};

} // namespace hotkeys
