#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace hotkeys {

// A JSON value built in memory, as the JSON library holds it; an ordered object keeps its members
// in the order they were given. ConfigDocument holds config.json itself as its text.
using Json = nlohmann::ordered_json;

// The document used when config.json does not exist yet.
inline Json default_document() {
    Json doc = Json::object();
    doc["api_key"] = "";
    doc["modes"] = Json::array();
    return doc;
}

// The kind of a value for messages: "an object", "an array", "a string", "a number",
// "a boolean" or "null".
inline std::string kind_of(const Json& value) {
    const std::string type = value.type_name();
    if (value.is_null())
        return type;
    return (type.find_first_of("aeiou") == 0 ? "an " : "a ") + type;
}

} // namespace hotkeys
