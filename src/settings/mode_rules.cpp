#include "settings/mode_rules.h"

#include "settings/record_label.h"

#include <unordered_map>

namespace hotkeys {
namespace {

using Field = ConfigDocument::Field;

// The faults of one record that need no other record: not an object, a missing or non-text name
// or hotkey, an empty name.
void own_problems(const ConfigDocument& doc, std::size_t index,
                  std::vector<ModeRules::Problem>& found) {
    if (!doc.is_record(index)) {
        found.push_back({index, "is " + doc.kind_of(index) + ", not an object"});
        return;
    }
    for (const auto& [key, field] :
         {std::pair{"name", Field::Name}, std::pair{"hotkey", Field::Hotkey}}) {
        if (!doc.has_field(index, field))
            found.push_back({index, std::string("has no ") + key});
        else if (!doc.has_text(index, field))
            found.push_back({index, std::string("its ") + key + " is not text"});
    }
    if (doc.has_empty_text(index, Field::Name))
        found.push_back({index, "its name is empty"});
}

ModeRules::Problem repeated_name(std::size_t index, const std::string& name, std::size_t first) {
    return {index, "its name \"" + name + "\" is also the name of " + place_label(first)};
}

} // namespace

std::vector<ModeRules::Problem> ModeRules::record_problems(const ConfigDocument& doc) {
    // The first record with each name, to name it in the faults of the later ones.
    std::unordered_map<std::string, std::size_t> first_named;
    first_named.reserve(doc.size());
    std::vector<Problem> found;
    std::string scratch;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        own_problems(doc, i, found);
        if (!doc.is_record(i))
            continue;
        const auto name = doc.field_text_view(i, Field::Name, scratch);
        if (!name || name->empty())
            continue;
        if (const auto [first, added] = first_named.try_emplace(std::string(*name), i); !added)
            found.push_back(repeated_name(i, first->first, first->second));
    }
    return found;
}

std::vector<ModeRules::Problem> ModeRules::problems_of(const ConfigDocument& doc, std::size_t index,
                                                       std::size_t first_named) {
    std::vector<Problem> found;
    if (index >= doc.size())
        return found;
    own_problems(doc, index, found);
    if (!doc.is_record(index))
        return found;
    if (const auto name = doc.field_text(index, Field::Name);
        name && !name->empty() && first_named < index)
        found.push_back(repeated_name(index, *name, first_named));
    return found;
}

std::string ModeRules::describe(const Problem& problem) {
    return place_label(problem.index) + ": " + problem.text;
}

std::vector<std::size_t> ModeRules::rows_of(const ConfigDocument& doc) {
    std::vector<std::size_t> rows;
    rows.reserve(doc.size());
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (doc.is_record(i))
            rows.push_back(i);
    }
    return rows;
}

ModeRules::Listing ModeRules::listing_of(const ConfigDocument& doc) {
    Listing listing;
    listing.rows = rows_of(doc);
    listing.marks = ModeMarks(doc, listing.rows);
    // The faults as record_problems() finds them, the first record with a name told by the marks.
    std::size_t row = 0;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const bool listed = row < listing.rows.size() && listing.rows[row] == i;
        const std::size_t first =
            listed ? listing.marks.first_named(doc, listing.rows, static_cast<int>(row++)) : i;
        for (Problem& problem : problems_of(doc, i, first))
            listing.problems.push_back(std::move(problem));
    }
    return listing;
}

} // namespace hotkeys
