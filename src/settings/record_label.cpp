/*
 * Labels mode records by their stored name or one-based position.
 */
#include "settings/record_label.h"

namespace hotkeys {

std::string place_label(std::size_t index) {
    return "Mode " + std::to_string(index + 1);
}

std::string record_label(const ConfigDocument& doc, std::size_t index) {
    std::string name = doc.field_text_or_empty(index, ConfigDocument::Field::Name);
    // Nothing is trimmed here, so blanks alone still count as a name.
    return name.empty() ? place_label(index) : name;
}

} // namespace hotkeys
