#include "mode_marks.h"

namespace hotkeys {

ModeMarks::ModeMarks(const Json& doc)
    : doc_(doc), conflicts_(doc), problems_(ModeList::record_problems(doc)) {
    const Json* modes = ModeList::modes(doc);
    first_problem_.assign(modes != nullptr ? modes->size() : 0, none);
    for (std::size_t i = problems_.size(); i-- > 0;)
        first_problem_[problems_[i].index] = i;
}

bool ModeMarks::any() const {
    return !problems_.empty() || conflicts_.any();
}

bool ModeMarks::has_fault(std::size_t index) const {
    return index < first_problem_.size() && first_problem_[index] != none;
}

std::string ModeMarks::fault_note(std::size_t index) const {
    std::string note;
    if (!has_fault(index))
        return note;
    for (std::size_t i = first_problem_[index]; i < problems_.size() && problems_[i].index == index;
         ++i) {
        if (!note.empty())
            note += '\n';
        note += ModeList::describe(problems_[i]);
    }
    return note;
}

bool ModeMarks::has_conflict(std::size_t index) const {
    return conflicts_.count_others(index) > 0;
}

std::string ModeMarks::conflict_note(std::size_t index) const {
    constexpr std::size_t named = 5;
    const std::size_t total = conflicts_.count_others(index);
    const Json* modes = ModeList::modes(doc_);
    if (total == 0 || modes == nullptr)
        return {};
    std::string note = "Also used by: ";
    bool first = true;
    for (const std::size_t other : conflicts_.others(index, named)) {
        if (!first)
            note += ", ";
        first = false;
        const std::string_view name =
            other < modes->size() ? ModeList::name_of((*modes)[other]) : std::string_view();
        if (name.empty())
            note += "mode " + std::to_string(other + 1);
        else
            note += name;
    }
    if (total > named)
        note += " and " + std::to_string(total - named) + " more";
    return note;
}

} // namespace hotkeys
