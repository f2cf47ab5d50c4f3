#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace hotkeys {

// Tells when config.json may have been changed by another program. It watches the file and its
// folder: an editor that saves by writing a new file and renaming it over the old one replaces
// the file, and a watch on the old one goes quiet. A burst of changes (a file written in several
// pieces, a rename after a write) is told once, when it has settled, and while it goes on, at
// least every longest_wait_ms. Changes elsewhere in the folder are told only where they changed
// the file's size or times. On POSIX, once watch_parent() is called, it watches the folder's
// parent too: a folder moved away or deleted, and one made again in its place, is watched anew.
// While nothing changes, it costs nothing: the system wakes it.
class ConfigWatcher : public QObject {
    Q_OBJECT

public:
    // How long the file must be quiet before a change is told.
    static constexpr int settle_ms = 15;
    // The longest a burst of changes waits to be told: a file written without pause is followed
    // all the same.
    static constexpr int longest_wait_ms = 250;

    explicit ConfigWatcher(const QString& path, QObject* parent = nullptr);

    // Watches the folder's parent too (on POSIX), and catches up with a folder moved or deleted
    // before. A watch on a folder of many entries (a home folder, /tmp) takes milliseconds to
    // set up, which the window spends after its first paint.
    void watch_parent();

signals:
    void changed();

private:
    // What the folder's events compare, to tell the file's changes from its neighbours'.
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        QDateTime modified;
        QDateTime metadata_changed;
        bool operator==(const Stamp& other) const {
            return exists == other.exists && size == other.size && modified == other.modified &&
                   metadata_changed == other.metadata_changed;
        }
    };
    Stamp stamp() const;
    // Watches the file again where it is there and not watched (a new file in its place).
    void watch_file();
    // Watches the folder that now has the folder's path, where there is one.
    void watch_folder();
    // Starts, or restarts, the wait for the changes to settle, within the burst's longest wait.
    void settle();
    void file_event();
    void folder_event();
    // Something in the folder's parent changed: the folder may have been moved, deleted or made
    // again.
    void parent_event();

    QString path_;
    QString folder_;
    QString parent_; // watched on POSIX alone, once asked to
    QFileSystemWatcher watcher_;
    QTimer settle_;
    QElapsedTimer burst_; // since the first change not yet told
    Stamp last_;
    // The folder that is watched, as the system knows it (POSIX).
    bool folder_known_ = false;
    quint64 folder_device_ = 0;
    quint64 folder_inode_ = 0;
};

} // namespace hotkeys
