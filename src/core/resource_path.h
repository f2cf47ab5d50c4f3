#pragma once

#include <QString>

namespace hotkeys {

// Absolute path of a resource file: the resource base joined with `relative_path`.
QString resource_path(const QString& relative_path);

// The path of config.json, resource_path("config.json"). A packaged build that works on its own
// resource directory and finds no config.json there first makes one from the example it ships
// beside it (config.example.json), so that its first start shows the example. The archive and
// the install ship the example under that name only, and never a config.json that could replace
// the user's.
QString config_file_path();

// Copies `example` to `config` when nothing is at `config`: a file, a directory or a symbolic
// link there, even one that points nowhere, is never replaced. The copy has the platform's line
// breaks, as the program's saves write them (ConfigFile::newline(): CR LF on Windows; on Linux it
// is the example's bytes), and is otherwise the example's text. It appears whole or not at all,
// flushed to disk, readable and writable by its owner alone from its creation on, as it will hold
// the user's api_key. Returns true when it made the file.
bool make_config_from_example(const QString& config, const QString& example);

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
