#pragma once

#include "settings/config_document.h"
#include "storage/file_target.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hotkeys {

// Moves the configuration document between memory and config.json.
namespace ConfigFile {

enum class LoadStatus {
    Loaded,     // `document` holds the file's content
    Missing,    // no file at the path; `document` is the default document
    Unreadable, // something is at the path but cannot be read; `problem` says why
    Invalid,    // the file was read but cannot be used; `problem` says why and where
};

struct LoadResult {
    LoadStatus status = LoadStatus::Invalid;
    // The settings (Loaded), which hold the file's bytes as read; the default document otherwise.
    ConfigDocument document;
    // The file's bytes as read (Invalid only).
    std::string bytes;
    // The whole message for the user, with the path.
    QString problem;
    // What is wrong, with its place in the file but without the path (Invalid; Unreadable where
    // the program itself refuses the file).
    QString detail;
    // Whether what is at the path may be replaced by a save, after a question where it cannot be
    // read: not where it is no regular file, or is reached through a link that is not followed.
    bool replaceable = true;
    // The file as it was opened (Loaded, Invalid, and Unreadable where it could be opened).
    FileIdentity identity;
};

// What a save expects to replace: the file as the save's plan found it.
struct Expected {
    FileIdentity identity; // not `exists`: there was no file
    // Its bytes, where they could be read.
    std::shared_ptr<const std::string> bytes;
};

struct SaveResult {
    bool ok = false;
    QString error; // the system's text for the failure
    // What a failed save left at the path.
    enum class Left {
        Unchanged,    // the old file, as it was: none of its bytes were overwritten
        PutBack,      // rewritten in place midway, then given its old bytes and length again
        MayBeDamaged, // rewritten in place midway and not put back: it may be part new, part old
        NotFlushed,   // the new file is in place, but its directory could not be flushed to
                      // disk: a power cut may bring the old file back
    };
    Left left = Left::Unchanged;
    // The file was no longer what the save expected, so nothing was written (`left` Unchanged):
    // another program changed it after the save's plan was made.
    bool changed = false;
};

// The largest config.json that load() reads: a quarter of the computer's memory. The window holds
// the whole text with an index of it (a few per cent of the text for real modes, but many times a
// text made of tiny records), and a save reads the file once more and builds its written form
// beside them; a file of more than a quarter of the memory cannot be held with all that, and
// reading it would only end when the memory does (std::bad_alloc, or the system killing the
// program). Real settings are a few kilobytes. Where the system does not tell its memory, 4 GB
// is assumed.
qint64 largest_readable_size();

// Reads and checks the file: it must be UTF-8 JSON, as Python's json module reads it, whose top
// level is an object and whose `modes`, when present, is an array; an empty file is refused as
// such. A file larger than `largest` bytes (also one that grows beyond it while it is read) is
// Unreadable, with its size in the message; so is one whose text or index cannot be allocated
// all the same (a std::bad_alloc is caught: the second line of defence). Throws nothing for
// lack of memory. The file is never changed.
LoadResult load(const QString& path, qint64 largest = largest_readable_size());

// The file's identity where it holds exactly `bytes` (read as load() reads: a regular file only,
// never waiting); nothing otherwise.
std::optional<FileIdentity> holds(const QString& path, std::string_view bytes);

// Writes `bytes` through a temporary file in the same directory that then replaces the old file, so
// a failure at any point leaves the old file as it was; the new file gets the old one's
// permissions, owner and group, and a file that did not exist yet is readable and writable by its
// owner alone (0600, whatever the umask), as it holds the api_key. The old file is rewritten in
// place instead where it has more than one hard link (so that every name sees the save), where the
// new file could not be given its owner and group (so that it stays its owner's), and in a
// directory the user may not write to, where no temporary file can be created. In place, the old
// bytes are read first and the room for the new content is reserved, without changing the file's
// length, before any old byte is overwritten, so a full disk leaves the old file whole (not on
// copy-on-write file systems, btrfs or ZFS, where overwritten blocks are not reserved; where no
// room can be reserved at all, the content is written without). When writing fails midway (an I/O
// error), the old bytes are written back and the file given its old length; `left` says whether
// that worked. Either way the file is flushed to disk, once; after a replace, POSIX systems flush
// the directory too, so that the new name survives a power cut (`left` is NotFlushed where that
// fails). Symbolic links stay links, also a chain of them (the file at its end is written); the
// links are followed once (FileTarget), and the file at their end replaced in the folder that
// was opened then. Only a regular file is replaced. With `expected`, the file is compared with it
// as the last step before the rename or the first overwrite: a file other than expected is left
// as it is, with `changed` (on Windows, which keeps no identity of it here, by its bytes).
SaveResult save(const QString& path, std::string_view bytes, const Expected* expected = nullptr);

// What stands between config.json's name and six random letters or digits in the name of a
// temporary file that becomes config.json: "config.json.saving-Ab12Cd".
inline constexpr std::string_view temporary_marker = ".saving-";

// What recover_interrupted_save() found.
struct Recovery {
    bool restored = false; // the file was given back its bytes from before a save cut short
    QString error;         // the system's reason where they could not be put back (tried again
                           // at the next start and save)
};

// Undoes what a save cut short (the program killed, the power gone) left beside the file that
// `path` names (the end of its symbolic links): a complete journal of a rewrite in place gives
// the file its old bytes again, and a torn one is removed; this user's temporary files of the
// saves' naming ("config.json.saving-XXXXXX"), which hold a copy of the settings, are removed. What
// another save holds at this moment is left alone. Call it before the file is read, and before
// each save. Throws nothing.
Recovery recover_interrupted_save(const QString& path);

// The exact bytes that save() writes for a document, with the platform's line breaks.
std::string serialize(const ConfigDocument& document);
// The platform's line break: CR LF on Windows, LF elsewhere.
std::string_view newline();

} // namespace ConfigFile
} // namespace hotkeys
