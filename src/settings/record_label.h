#pragma once

#include "settings/config_document.h"

#include <cstddef>
#include <string>

namespace hotkeys {

// The record at `index` of `modes` named by its place, "Mode 3" for the third: the one spelling
// of that label, in the warnings, the marks and the questions alike.
std::string place_label(std::size_t index);

// The record at `index` as the texts name it: its name where that is text and not empty, else its
// place_label().
std::string record_label(const ConfigDocument& doc, std::size_t index);

} // namespace hotkeys
