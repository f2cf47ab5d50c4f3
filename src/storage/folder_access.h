#pragma once

#include <QString>

namespace hotkeys {

// Whether every save of the config.json at `config_path` is bound to fail because this user may
// not write to the folder it lies in: a missing config.json cannot be created there, and one that
// is there can then only be rewritten in place, which needs the file itself to be writable.
bool folder_refuses_saves(const QString& config_path);

#ifdef Q_OS_UNIX
// Whether this user may write to the file or folder at `path`, asked with the effective ids, which
// a save writes with. When not, errno tells why. A read-only mount refuses even root.
bool may_write(const char* path);
#endif

// Whether the folder at `path` lies on a file system mounted read-only, where no user may write.
bool on_read_only_mount(const QString& path);

} // namespace hotkeys
