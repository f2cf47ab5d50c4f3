#include "mode_list.h"

#include <algorithm>
#include <unordered_map>

namespace hotkeys {
namespace {

// The `modes` array of `doc`, const or not, or nullptr when it has none.
template <typename Document> Document* modes_of(Document& doc) {
    if (!doc.is_object())
        return nullptr;
    const auto it = doc.find("modes");
    return it != doc.end() && it->is_array() ? &*it : nullptr;
}

// The record's `name` when it is a string, otherwise nullptr.
const Json::string_t* text_name(const Json& record) {
    if (!record.is_object())
        return nullptr;
    const auto it = record.find("name");
    return it != record.end() && it->is_string() ? &it->get_ref<const Json::string_t&>() : nullptr;
}

} // namespace

std::string_view ModeList::text_of(const Json& record, const char* key) {
    if (!record.is_object())
        return {};
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return {};
    return it->get_ref<const Json::string_t&>();
}

std::string_view ModeList::name_of(const Json& record) {
    return text_of(record, "name");
}

bool ModeList::has_text_name(const Json& record) {
    return text_name(record) != nullptr;
}

const Json* ModeList::modes(const Json& doc) {
    return modes_of(doc);
}

Json ModeList::make_mode(const std::string& name, const std::string& hotkey,
                         const std::string& prompt) {
    Json record = Json::object();
    record["name"] = name;
    record["hotkey"] = hotkey;
    record["prompt"] = prompt;
    return record;
}

void ModeList::append(Json& doc, Json record) {
    Json* list = modes_of(doc);
    if (list == nullptr) {
        doc["modes"] = Json::array();
        list = modes_of(doc);
    }
    list->push_back(std::move(record));
}

void ModeList::set_fields(Json& doc, std::size_t index, const std::optional<std::string>& name,
                          const std::optional<std::string>& hotkey,
                          const std::optional<std::string>& prompt) {
    Json& record = modes_of(doc)->at(index);
    // operator[] of an ordered object assigns a present member where it stands and appends a
    // missing one at the end.
    for (const auto& [key, value] :
         {std::pair{"name", &name}, std::pair{"hotkey", &hotkey}, std::pair{"prompt", &prompt}}) {
        if (*value)
            record[key] = **value;
    }
}

void ModeList::remove_at(Json& doc, std::size_t index) {
    Json* list = modes_of(doc);
    if (list != nullptr && index < list->size())
        list->erase(index);
}

std::size_t ModeList::move(Json& doc, std::size_t from, std::size_t before) {
    auto& elements = modes_of(doc)->get_ref<Json::array_t&>();
    const auto first = elements.begin();
    before = std::min(before, elements.size());
    if (before > from + 1) {
        // Later: the elements in between shift one place towards the front.
        std::rotate(first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from + 1),
                    first + static_cast<std::ptrdiff_t>(before));
        return before - 1;
    }
    if (before < from) {
        std::rotate(first + static_cast<std::ptrdiff_t>(before),
                    first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from + 1));
        return before;
    }
    return from;
}

namespace {

// The faults of one record that need no other record: not an object, a missing or non-text name
// or hotkey, an empty name.
void own_problems(const Json& record, std::size_t index, std::vector<ModeList::Problem>& found) {
    if (!record.is_object()) {
        found.push_back({index, "is " + kind_of(record) + ", not an object"});
        return;
    }
    // One walk over the members finds both.
    const Json* name = nullptr;
    const Json* hotkey = nullptr;
    for (const auto& [key, value] : record.get_ref<const Json::object_t&>()) {
        if (key == "name")
            name = &value;
        else if (key == "hotkey")
            hotkey = &value;
    }
    for (const auto& [key, value] : {std::pair{"name", name}, std::pair{"hotkey", hotkey}}) {
        if (value == nullptr)
            found.push_back({index, std::string("has no ") + key});
        else if (!value->is_string())
            found.push_back({index, std::string("its ") + key + " is not text"});
    }
    if (name != nullptr && name->is_string() && name->get_ref<const Json::string_t&>().empty())
        found.push_back({index, "its name is empty"});
}

ModeList::Problem repeated_name(std::size_t index, const std::string& name, std::size_t first) {
    return {index,
            "its name \"" + name + "\" is also the name of mode " + std::to_string(first + 1)};
}

} // namespace

std::vector<ModeList::Problem> ModeList::record_problems(const Json& doc) {
    std::vector<Problem> found;
    const Json* list = modes(doc);
    if (list == nullptr)
        return found;
    // Names are looked up in place: the document does not change while this runs.
    std::unordered_map<std::string_view, std::size_t> first_with_name;
    first_with_name.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json& record = (*list)[i];
        own_problems(record, i, found);
        const auto* name = text_name(record);
        if (name == nullptr || name->empty())
            continue;
        const auto [first, inserted] = first_with_name.emplace(*name, i);
        if (!inserted)
            found.push_back(repeated_name(i, *name, first->second));
    }
    return found;
}

std::vector<ModeList::Problem> ModeList::problems_of(const Json& doc, std::size_t index,
                                                     std::size_t first_named) {
    std::vector<Problem> found;
    const Json* list = modes(doc);
    if (list == nullptr || index >= list->size())
        return found;
    const Json& record = (*list)[index];
    own_problems(record, index, found);
    if (const auto* name = text_name(record); name != nullptr && !name->empty() &&
                                              first_named < index)
        found.push_back(repeated_name(index, *name, first_named));
    return found;
}

std::string ModeList::describe(const Problem& problem) {
    return "Mode " + std::to_string(problem.index + 1) + ": " + problem.text;
}

} // namespace hotkeys
