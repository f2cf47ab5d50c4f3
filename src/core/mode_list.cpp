#include "mode_list.h"

#include <unordered_map>

namespace hotkeys {
namespace {

bool is_named(const Json& record, std::string_view name) {
    if (!record.is_object())
        return false;
    const auto it = record.find("name");
    if (it == record.end() || !it->is_string())
        return name.empty();
    return it->get_ref<const Json::string_t&>() == name;
}

// The `modes` array of `doc`, const or not, or nullptr when it has none.
template <typename Document> Document* modes_of(Document& doc) {
    if (!doc.is_object())
        return nullptr;
    const auto it = doc.find("modes");
    return it != doc.end() && it->is_array() ? &*it : nullptr;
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

std::optional<std::size_t> ModeList::find(const Json& doc, std::string_view name) {
    const Json* list = modes(doc);
    if (list == nullptr)
        return std::nullopt;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (is_named((*list)[i], name))
            return i;
    }
    return std::nullopt;
}

bool ModeList::name_in_use(const Json& doc, std::string_view name,
                           std::optional<std::size_t> except) {
    const Json* list = modes(doc);
    if (list == nullptr)
        return false;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (i != except && is_named((*list)[i], name))
            return true;
    }
    return false;
}

void ModeList::append(Json& doc, Json record) {
    Json* list = modes_of(doc);
    if (list == nullptr) {
        doc["modes"] = Json::array();
        list = modes_of(doc);
    }
    list->push_back(std::move(record));
}

bool ModeList::replace_first(Json& doc, std::string_view name, Json record) {
    const auto index = find(doc, name);
    if (!index)
        return false;
    (*modes_of(doc))[*index] = std::move(record);
    return true;
}

std::size_t ModeList::remove_all(Json& doc, std::string_view name) {
    Json* list = modes_of(doc);
    if (list == nullptr)
        return 0;
    Json kept = Json::array();
    for (auto& record : *list) {
        if (!is_named(record, name))
            kept.push_back(std::move(record));
    }
    const std::size_t removed = list->size() - kept.size();
    *list = std::move(kept);
    return removed;
}

std::vector<std::string> ModeList::problems(const Json& doc) {
    std::vector<std::string> found;
    const Json* list = modes(doc);
    if (list == nullptr)
        return found;
    // Names are looked up in place: the document does not change while this runs.
    std::unordered_map<std::string_view, std::size_t> first_with_name;
    first_with_name.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json& record = (*list)[i];
        const auto label = [i] { return "Mode " + std::to_string(i + 1) + ": "; };
        if (!record.is_object()) {
            found.push_back(label() + "is " + kind_of(record) + ", not an object");
            continue;
        }
        std::vector<std::string> issues;
        for (const char* key : {"name", "hotkey"}) {
            const auto it = record.find(key);
            if (it == record.end())
                issues.push_back(std::string("has no ") + key);
            else if (!it->is_string())
                issues.push_back(std::string("its ") + key + " is not text");
        }
        const auto name_it = record.find("name");
        if (name_it != record.end() && name_it->is_string()) {
            const auto& name = name_it->get_ref<const Json::string_t&>();
            if (name.empty()) {
                issues.push_back("its name is empty");
            } else {
                const auto [first, inserted] = first_with_name.emplace(name, i);
                if (!inserted) {
                    issues.push_back("its name \"" + name + "\" is also the name of mode " +
                                     std::to_string(first->second + 1));
                }
            }
        }
        for (const auto& issue : issues)
            found.push_back(label() + issue);
    }
    return found;
}

} // namespace hotkeys
