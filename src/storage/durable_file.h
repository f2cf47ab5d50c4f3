#pragma once

#include <QFileDevice>
#include <QString>

namespace hotkeys {

// Flushes what was written to `file` to the disk itself (fsync, or FlushFileBuffers on Windows),
// so that it survives a power cut. Returns the system's reason for a failure, or an empty string.
QString flush_to_disk(QFileDevice& file);

} // namespace hotkeys
