#pragma once

#include <QFileDevice>
#include <QString>

#include <string_view>

namespace hotkeys {

// Flushes what was written to `file` to the disk itself (fsync, or FlushFileBuffers on Windows),
// so that it survives a power cut. Returns the system's reason for a failure, or an empty string.
QString flush_to_disk(QFileDevice& file);

// Writes all of `bytes` from the file's current position; a short write is retried until it
// fails with the system's reason. Returns that reason, or an empty string.
QString write_all(QFileDevice& file, std::string_view bytes);

#ifdef Q_OS_UNIX
// Flushes the folder `path` names relative to the opened folder `dir` (AT_FDCWD for the working
// directory), so that a name just made or removed in it survives a power cut. A folder that
// cannot be opened for this, or a file system that cannot flush a folder (EINVAL, EOPNOTSUPP),
// is not flushed. Returns the system's reason for a failure, or an empty string.
QString flush_folder(int dir, const char* path);

// Writes `bytes` over the file `fd` from its start (whatever position an earlier write left
// behind), cuts the file to their length and flushes it to disk: a rewrite in place undone.
// Returns the system's reason for a failure, or an empty string.
QString put_back(int fd, std::string_view bytes);
#endif

} // namespace hotkeys
