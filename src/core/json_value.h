#pragma once

#include <nlohmann/json.hpp>

namespace hotkeys {

// A JSON value built in memory, as the JSON library holds it; an ordered object keeps its members
// in the order they were given. ConfigDocument holds config.json itself as its text, and builds
// such values only for the records that edits add.
using Json = nlohmann::ordered_json;

} // namespace hotkeys
