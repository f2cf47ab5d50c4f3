#include "settings/mode_marks.h"

#include "settings/hotkey_text.h"
#include "settings/mode_rules.h"
#include "settings/record_label.h"

#include <algorithm>

namespace hotkeys {
namespace {

using Field = ConfigDocument::Field;

// The name a record is listed under, empty when it has none to share.
std::string name_key(const ConfigDocument& doc, std::size_t index) {
    return doc.field_text_or_empty(index, Field::Name);
}

// The normalized hotkey of a record, empty when it has none to share. Only a record has fields:
// anything else has none.
std::string hotkey_key(const ConfigDocument& doc, std::size_t index) {
    std::string scratch;
    const auto hotkey = doc.field_text_view(index, Field::Hotkey, scratch);
    return hotkey ? HotkeyText::normalize(*hotkey) : std::string();
}

std::size_t record_at(const std::vector<std::size_t>& rows, int row) {
    return rows[static_cast<std::size_t>(row)];
}

// Takes `id` out of the rows holding `key`; a text no row holds any more is forgotten.
template <typename Index> void drop(Index& index, const std::string& key, std::size_t id) {
    const auto found = index.find(key);
    if (found == index.end())
        return;
    auto& holders = found->second;
    if (const auto at = std::find(holders.begin(), holders.end(), id); at != holders.end()) {
        *at = holders.back();
        holders.pop_back();
    }
    if (holders.empty())
        index.erase(found);
}

} // namespace

ModeMarks::ModeMarks(const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    names_.reserve(rows.size());
    ids_.resize(rows.size());
    row_of_.resize(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        ids_[row] = row;
        row_of_[row] = row;
        enter(row, doc, rows[row]);
    }
}

void ModeMarks::enter(Id id, const ConfigDocument& doc, std::size_t index) {
    if (!doc.is_record(index))
        return;
    if (std::string name = name_key(doc, index); !name.empty())
        names_[std::move(name)].push_back(id);
    if (std::string hotkey = hotkey_key(doc, index); !hotkey.empty())
        hotkeys_[std::move(hotkey)].push_back(id);
}

void ModeMarks::leave(Id id, const ConfigDocument& doc, std::size_t index) {
    if (!doc.is_record(index))
        return;
    drop(names_, name_key(doc, index), id);
    drop(hotkeys_, hotkey_key(doc, index), id);
}

void ModeMarks::append(const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    Id id = row_of_.size();
    if (!free_ids_.empty()) {
        id = free_ids_.back();
        free_ids_.pop_back();
    } else {
        row_of_.emplace_back();
    }
    row_of_[id] = ids_.size();
    ids_.push_back(id);
    enter(id, doc, rows.back());
}

void ModeMarks::forget(int row, const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    leave(ids_[static_cast<std::size_t>(row)], doc, record_at(rows, row));
}

void ModeMarks::add(int row, const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    enter(ids_[static_cast<std::size_t>(row)], doc, record_at(rows, row));
}

void ModeMarks::remove(int row) {
    const auto at = static_cast<std::size_t>(row);
    free_ids_.push_back(ids_[at]);
    ids_.erase(ids_.begin() + row);
    for (std::size_t later = at; later < ids_.size(); ++later)
        row_of_[ids_[later]] = later;
}

void ModeMarks::move(int from, int to) {
    // The records keep their texts: only the rows between change places.
    const auto first = ids_.begin() + std::min(from, to);
    const auto last = ids_.begin() + std::max(from, to) + 1;
    if (from < to)
        std::rotate(first, first + 1, last);
    else
        std::rotate(first, last - 1, last);
    for (auto it = first; it != last; ++it)
        row_of_[*it] = static_cast<std::size_t>(it - ids_.begin());
}

std::size_t ModeMarks::first_row(const Holders& holders) const {
    std::size_t first = ids_.size();
    for (const Id id : holders)
        first = std::min(first, row_of_[id]);
    return first;
}

std::size_t ModeMarks::name_count(const ConfigDocument&, const std::vector<std::size_t>&,
                                  const std::string& name) const {
    const auto found = names_.find(name);
    return found == names_.end() ? 0 : found->second.size();
}

bool ModeMarks::has_fault(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                          int row) const {
    const std::size_t index = record_at(rows, row);
    if (!doc.is_record(index) || !doc.has_text(index, Field::Hotkey))
        return true;
    const auto text = doc.field_text(index, Field::Name);
    if (!text || text->empty())
        return true;
    // A repeated name marks every row after the first that has it.
    const auto named = names_.find(*text);
    return named != names_.end() && first_row(named->second) != static_cast<std::size_t>(row);
}

std::size_t ModeMarks::first_named(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                                   int row) const {
    const std::size_t index = rows[static_cast<std::size_t>(row)];
    if (!doc.is_record(index) || !doc.has_text(index, Field::Name))
        return index;
    const auto named = names_.find(doc.field_text_or_empty(index, Field::Name));
    return named == names_.end() ? index : rows[first_row(named->second)];
}

std::string ModeMarks::fault_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                                  int row) const {
    const std::size_t index = rows[static_cast<std::size_t>(row)];
    const std::size_t first_named = this->first_named(doc, rows, row);
    std::string note;
    for (const auto& problem : ModeRules::problems_of(doc, index, first_named)) {
        if (!note.empty())
            note += '\n';
        note += ModeRules::describe(problem);
    }
    return note;
}

bool ModeMarks::has_conflict(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                             int row) const {
    const auto sharing = hotkeys_.find(hotkey_key(doc, record_at(rows, row)));
    return sharing != hotkeys_.end() && sharing->second.size() > 1;
}

std::string ModeMarks::conflict_note(const ConfigDocument& doc,
                                     const std::vector<std::size_t>& rows, int row) const {
    const auto sharing = hotkeys_.find(hotkey_key(doc, record_at(rows, row)));
    if (sharing == hotkeys_.end() || sharing->second.size() < 2)
        return {};
    return note_of(doc, rows, &sharing->second, row);
}

std::string ModeMarks::hotkey_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                                   std::string_view hotkey, std::optional<int> except) const {
    const auto sharing = hotkeys_.find(HotkeyText::normalize(hotkey));
    if (sharing == hotkeys_.end())
        return {};
    if (except && (*except < 0 || static_cast<std::size_t>(*except) >= ids_.size()))
        except.reset();
    return note_of(doc, rows, &sharing->second, except);
}

std::string ModeMarks::note_of(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                               const Holders* sharing, std::optional<int> own) const {
    constexpr std::size_t named = 5;
    std::vector<std::size_t> others;
    others.reserve(sharing->size());
    for (const Id id : *sharing) {
        if (!own || row_of_[id] != static_cast<std::size_t>(*own))
            others.push_back(row_of_[id]);
    }
    if (others.empty())
        return {};
    // The first five others in list order.
    const auto listed_end =
        others.begin() + static_cast<std::ptrdiff_t>(std::min(named, others.size()));
    std::partial_sort(others.begin(), listed_end, others.end());
    std::string note = "Also used by: ";
    for (auto it = others.begin(); it != listed_end; ++it) {
        if (it != others.begin())
            note += ", ";
        note += record_label(doc, rows[*it]);
    }
    if (others.size() > named)
        note += " and " + std::to_string(others.size() - named) + " more";
    return note;
}

} // namespace hotkeys
