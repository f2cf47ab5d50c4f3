#pragma once

#include <QString>

namespace hotkeys {

// The resource base as the program may use it: the folder's path, or why there is none.
struct ResourceBase {
    QString path;          // absolute; empty where there is none the program may use
    QString problem;       // why there is none, naming the folder as well as it can be shown
    QString remedy;        // what the user can do about it
    bool packaged = false; // a packaged build's resource directory, not the working directory
    bool usable() const { return !path.isEmpty(); }
};

// Absolute path of a resource file: the resource base joined with `relative_path`, or an empty
// string where the resource base cannot be used (see find_resource_base()).
QString resource_path(const QString& relative_path);
QString resource_path(const ResourceBase& base, const QString& relative_path);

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
// executable's folder). On POSIX the folder is taken as the bytes the system names it by: one
// whose name Qt's paths cannot hold unchanged (not UTF-8) is refused, as is a working directory
// that was deleted, rather than letting a path name some other folder.
ResourceBase find_resource_base();
// Its path alone: empty where it cannot be used.
QString resource_base();

// The folder the system names by `bytes`, as find_resource_base() takes it: refused when its
// name does not come back unchanged from a QString (bytes that are not UTF-8). `packaged` tells
// whether it is a packaged build's resource directory or the working directory.
ResourceBase resource_base_from_bytes(const QByteArray& bytes, bool packaged);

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
