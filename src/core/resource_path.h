#pragma once

#include <QString>

namespace hotkeys {

// Absolute path of a resource file: the resource base joined with `relative_path`.
QString resource_path(const QString& relative_path);

// The directory resource_path resolves against, evaluated anew at each call. A packaged build
// uses the resource directory shipped with its executable; otherwise, or when that directory
// cannot be found, it is the current working directory at the moment of the call (not the
// executable's folder).
QString resource_base();

// True when this build was made as a packaged one (the SETTINGS_GUI_PACKAGED option).
bool is_packaged_build();

// The resource directory of a packaged build whose executable lies in `executable_dir`:
// `<executable_dir>/../share/settings_gui` (on Windows `<executable_dir>/resources`), made
// canonical, or an empty string when it is not a directory.
QString packaged_resource_dir(const QString& executable_dir);

// Where the packaged resource directory lies relative to the executable's folder, on Windows or
// elsewhere.
QString packaged_resource_subpath(bool windows);

} // namespace hotkeys
