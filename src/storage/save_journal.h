#pragma once

#include <QFile>
#include <QString>

#include <string_view>

namespace hotkeys {

// The rollback journal of a file rewritten in place: its old bytes, kept beside it as
// "<file>-journal" while the rewrite is under way, so that a rewrite cut short (the program
// killed, the power gone) can be undone at the next start.
//
// The journal holds a header (a magic, the file's name, the old length), the old bytes and a
// 64-bit FNV-1a checksum of all that. It is written and flushed, with its folder, before the first
// byte of the file is overwritten, and removed once the rewrite is flushed. A journal whose
// checksum holds may stand beside a torn file, and is put back; one that does not (cut short
// itself) was written before the file was touched, and is only removed. On POSIX systems the
// writer holds an exclusive lock on the journal for its whole life, so that another window's
// recovery leaves a save that is under way alone.
class SaveJournal {
public:
    // `file`: the file to be rewritten (the end of its symbolic links).
    explicit SaveJournal(const QString& file);
    // Closes the journal; one that was not removed stays on disk, for recovery.
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    enum class Written {
        Kept,       // the journal is on disk, flushed
        Impossible, // the folder takes no new file (not writable, read-only); no journal
        Failed,     // the journal could not be written; nothing was left of it
    };
    // Writes `old`, the file's bytes, to the journal and flushes it and its folder. `file_handle`
    // is the open file, whose owner the journal gets. Sets `error` to the system's reason when
    // Failed.
    Written write(int file_handle, std::string_view old, QString& error);

    // Removes the journal once the file is whole again (rewritten, or put back) and flushes the
    // folder. Where it cannot be removed, it is emptied, which makes it a torn journal.
    void remove();

    // "<file>-journal".
    static QString path_for(const QString& file);

    struct Recovery {
        bool restored = false; // a complete journal was found and the file given its bytes again
        QString error;         // a complete journal that could not be put back: why (it stays)
    };
    // Looks for a journal of `file` left by a save that was cut short, puts its bytes back where
    // it is complete and removes it; a torn journal is removed alone. A journal another save holds
    // at this moment, one that is not this user's or the file owner's, and one there is no memory
    // to read, are left alone. Throws nothing.
    static Recovery recover(const QString& file);

private:
    QString file_;
    QFile journal_;
    bool on_disk_ = false;
};

} // namespace hotkeys
