#pragma once

#include "json_value.h"
#include "settings/config_document.h"

#include <QString>

#include <cstddef>
#include <string>

namespace bench {

// A configuration document with `modes` modes, shaped like a well-used config.json: every mode
// has a unique name, a hotkey and a prompt of a few hundred characters with some non-ASCII text,
// plus members the program does not know, and the document carries unknown members of its own
// around `modes`.
hotkeys::Json make_document(std::size_t modes);

// The document for `modes` modes in the file's exact written form.
std::string make_config_text(std::size_t modes);

// The directory holding config.json for `modes` modes, made on first use and removed when the
// process ends. Every benchmark of one size reads the same file.
QString config_dir(std::size_t modes);

} // namespace bench
