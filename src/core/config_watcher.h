#pragma once

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace hotkeys {

// Tells when config.json may have been changed by another program. It watches the file and its
// folder: an editor that saves by writing a new file and renaming it over the old one replaces
// the file, and a watch on the old one goes quiet. A burst of changes (a file written in several
// pieces, a rename after a write) is told once, when it has settled. Changes elsewhere in the
// folder are told only where they changed the file's size or times. While nothing changes, it
// costs nothing: the system wakes it.
class ConfigWatcher : public QObject {
    Q_OBJECT

public:
    // How long the file must be quiet before a change is told.
    static constexpr int settle_ms = 15;

    explicit ConfigWatcher(const QString& path, QObject* parent = nullptr);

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
    void file_event();
    void folder_event();

    QString path_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    Stamp last_;
};

} // namespace hotkeys
