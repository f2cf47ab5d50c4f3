#pragma once

#include <nlohmann/json.hpp>

namespace hotkeys {

// A JSON value built in memory, as the JSON library holds it; an ordered object keeps its members
// in the order they were given. ConfigDocument holds config.json itself as its text and builds
// none: the tests read written text into such values to compare it.
using Json = nlohmann::ordered_json;

} // namespace hotkeys
