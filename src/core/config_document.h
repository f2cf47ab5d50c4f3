#pragma once

#include <nlohmann/json.hpp>

namespace hotkeys {

// The whole content of config.json. An ordered object keeps members in file order, so that a
// load followed by a save changes nothing the program does not edit.
using Json = nlohmann::ordered_json;

// The document used when config.json does not exist yet.
inline Json default_document() {
    Json doc = Json::object();
    doc["api_key"] = "";
    doc["modes"] = Json::array();
    return doc;
}

} // namespace hotkeys
