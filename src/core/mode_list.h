#pragma once

#include "config_document.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hotkeys {

// Operations on the `modes` array of a configuration document. A mode is identified by its
// name: records are matched by exact, case-sensitive comparison of their `name`. Elements that
// are not objects are never matched, listed or changed, but stay in place.
class ModeList {
public:
    // The name a record is listed and matched under: its `name` when that is a string, otherwise
    // the empty string. The view points into the record.
    static std::string_view name_of(const Json& record);
    // A string member of a record, or the empty string when it is missing or not a string. The
    // view points into the record.
    static std::string_view text_of(const Json& record, const char* key);

    // The `modes` array, or nullptr when the document has none.
    static const Json* modes(const Json& doc);

    // A new record with exactly the members name, hotkey and prompt, in that order.
    static Json make_mode(const std::string& name, const std::string& hotkey,
                          const std::string& prompt);

    // Position of the first record named `name`.
    static std::optional<std::size_t> find(const Json& doc, std::string_view name);

    // Whether a record other than the one at `except` is named `name`.
    static bool name_in_use(const Json& doc, std::string_view name,
                            std::optional<std::size_t> except = std::nullopt);

    // Appends a record, creating `modes` at the end of the document when it has none.
    static void append(Json& doc, Json record);

    // Replaces the first record named `name` in place; false when none is.
    static bool replace_first(Json& doc, std::string_view name, Json record);

    // Removes every record named `name`; returns how many went.
    static std::size_t remove_all(Json& doc, std::string_view name);

    // One line for each record the mode list cannot show faithfully: not an object, a missing or
    // non-text name or hotkey, an empty name, or a name an earlier record already has.
    static std::vector<std::string> problems(const Json& doc);
};

} // namespace hotkeys
