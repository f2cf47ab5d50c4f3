#pragma once

#include <nlohmann/json.hpp>

namespace hotkeys {

// A JSON value built in memory, as the JSON library holds it; an ordered object keeps its members
// in the order they were given. The program holds config.json as its text and builds none: the
// tests, the benchmarks and the fuzz target read written text into such values to compare it, and
// build documents of their own.
using Json = nlohmann::ordered_json;

} // namespace hotkeys
