#include "mode_marks.h"

#include "hotkey_text.h"
#include "mode_list.h"

#include <algorithm>

namespace hotkeys {
namespace {

// The room between two neighbouring rows' labels when they are given afresh: a row moved between
// two others takes the label halfway, so some thirty moves into one gap come before a renumbering.
constexpr std::uint64_t label_gap = std::uint64_t(1) << 32;

using Field = ConfigDocument::Field;

// The normalized hotkey of a record, empty when it has none to share.
std::string hotkey_key(const ConfigDocument& doc, std::size_t index) {
    std::string scratch;
    const auto hotkey = doc.is_record(index) ? doc.text_view(index, Field::Hotkey, scratch)
                                             : std::nullopt;
    return hotkey ? HotkeyText::normalize(*hotkey) : std::string();
}

std::size_t record_at(const std::vector<std::size_t>& rows, int row) {
    return rows[static_cast<std::size_t>(row)];
}

} // namespace

ModeMarks::ModeMarks(const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    relabel(doc, rows);
}

void ModeMarks::relabel(const ConfigDocument& doc, const std::vector<std::size_t>& rows) {
    names_.clear();
    hotkeys_.clear();
    labels_.resize(rows.size());
    names_.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        labels_[row] = (row + 1) * label_gap;
        // Labels grow down the list: each is appended to the lists of its name and hotkey.
        enter(labels_[row], doc, rows[row], true);
    }
}

void ModeMarks::enter(Index& index, std::string key, Label label, bool in) {
    if (key.empty())
        return;
    if (in) {
        Holders& holders = index[std::move(key)];
        if (holders.empty() || holders.back() < label)
            holders.push_back(label);
        else
            holders.insert(std::lower_bound(holders.begin(), holders.end(), label), label);
        return;
    }
    const auto it = index.find(key);
    if (it == index.end())
        return;
    Holders& holders = it->second;
    const auto at = std::lower_bound(holders.begin(), holders.end(), label);
    if (at != holders.end() && *at == label)
        holders.erase(at);
    if (holders.empty())
        index.erase(it);
}

void ModeMarks::enter(Label label, const ConfigDocument& doc, std::size_t index, bool in) {
    if (!doc.is_record(index))
        return;
    enter(names_, doc.text_or_empty(index, Field::Name), label, in);
    enter(hotkeys_, hotkey_key(doc, index), label, in);
}

void ModeMarks::append(const ConfigDocument& doc, std::size_t index) {
    labels_.push_back(labels_.empty() ? label_gap : labels_.back() + label_gap);
    enter(labels_.back(), doc, index, true);
}

void ModeMarks::forget(int row, const ConfigDocument& doc, std::size_t index) {
    enter(labels_[static_cast<std::size_t>(row)], doc, index, false);
}

void ModeMarks::add(int row, const ConfigDocument& doc, std::size_t index) {
    enter(labels_[static_cast<std::size_t>(row)], doc, index, true);
}

void ModeMarks::remove(int row) {
    labels_.erase(labels_.begin() + row);
}

void ModeMarks::move(const ConfigDocument& doc, const std::vector<std::size_t>& rows, int from, int to) {
    const Label old_label = labels_[static_cast<std::size_t>(from)];
    labels_.erase(labels_.begin() + from);
    const auto at = static_cast<std::size_t>(to);
    const Label before = at > 0 ? labels_[at - 1] : 0;
    const Label after = at < labels_.size() ? labels_[at] : before + 2 * label_gap;
    if (after - before < 2) {
        // No room left between the new neighbours: every row is labelled afresh.
        labels_.insert(labels_.begin() + to, 0);
        relabel(doc, rows);
        return;
    }
    const Label label = before + (after - before) / 2;
    labels_.insert(labels_.begin() + to, label);
    const std::size_t index = record_at(rows, to);
    enter(old_label, doc, index, false);
    enter(label, doc, index, true);
}

int ModeMarks::row_of(Label label) const {
    return static_cast<int>(std::lower_bound(labels_.begin(), labels_.end(), label) -
                            labels_.begin());
}

const ModeMarks::Holders* ModeMarks::holders(const Index& index, const std::string& key) const {
    if (key.empty())
        return nullptr;
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &it->second;
}

std::size_t ModeMarks::name_count(const std::string& name) const {
    const Holders* found = holders(names_, name);
    return found == nullptr ? 0 : found->size();
}

bool ModeMarks::has_fault(const ConfigDocument& doc, const std::vector<std::size_t>& rows, int row) const {
    const std::size_t index = record_at(rows, row);
    if (!doc.is_record(index) || !doc.has_text(index, Field::Hotkey))
        return true;
    const auto text = doc.text(index, Field::Name);
    if (!text || text->empty())
        return true;
    // A repeated name marks every row after the first that has it.
    const Holders* named = holders(names_, *text);
    return named != nullptr && named->front() != labels_[static_cast<std::size_t>(row)];
}

std::string ModeMarks::fault_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                                  int row) const {
    const std::size_t index = rows[static_cast<std::size_t>(row)];
    std::size_t first_named = index;
    if (const Holders* named = holders(names_, doc.text_or_empty(index, Field::Name));
        named != nullptr && doc.is_record(index) && doc.has_text(index, Field::Name))
        first_named = rows[static_cast<std::size_t>(row_of(named->front()))];
    std::string note;
    for (const auto& problem : ModeList::problems_of(doc, index, first_named)) {
        if (!note.empty())
            note += '\n';
        note += ModeList::describe(problem);
    }
    return note;
}

bool ModeMarks::has_conflict(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                             int row) const {
    const Holders* sharing = holders(hotkeys_, hotkey_key(doc, record_at(rows, row)));
    return sharing != nullptr && sharing->size() > 1;
}

std::string ModeMarks::conflict_note(const ConfigDocument& doc, const std::vector<std::size_t>& rows,
                                     int row) const {
    constexpr std::size_t named = 5;
    const Holders* sharing = holders(hotkeys_, hotkey_key(doc, record_at(rows, row)));
    if (sharing == nullptr || sharing->size() < 2)
        return {};
    const Label own = labels_[static_cast<std::size_t>(row)];
    std::string note = "Also used by: ";
    std::size_t listed = 0;
    // The others come first in the list of the hotkey's rows; at most one of the first six is
    // the row itself.
    for (auto it = sharing->begin(); it != sharing->end() && listed < named; ++it) {
        if (*it == own)
            continue;
        if (listed++ > 0)
            note += ", ";
        const int other = row_of(*it);
        const std::string name = doc.is_record(record_at(rows, other))
                                     ? doc.text_or_empty(record_at(rows, other), Field::Name)
                                     : std::string();
        if (name.empty())
            note += "mode " + std::to_string(rows[static_cast<std::size_t>(other)] + 1);
        else
            note += name;
    }
    const std::size_t others = sharing->size() - 1;
    if (others > named)
        note += " and " + std::to_string(others - named) + " more";
    return note;
}

} // namespace hotkeys
