#pragma once

#include <QString>

#include <string_view>

namespace hotkeys {

// Text of the document (UTF-8) as Qt shows it.
inline QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace hotkeys
