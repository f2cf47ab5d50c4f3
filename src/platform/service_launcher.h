#pragma once

#include <QString>
#include <QtGlobal>

namespace hotkeys {

struct ResourceBase;

// Starts the hotkey service, a separate program, as a detached background process.
class ServiceLauncher {
public:
    // Windows' DETACHED_PROCESS creation flag: the service gets no console of its own.
    static constexpr quint32 detached_process_flag = 0x00000008;

    struct StartResult {
        bool ok = false;
        qint64 pid = 0;
        QString error; // the reason the process could not be created, without the path
    };

    // File name of the service's program: `main_hotkeys`, with `.exe` on Windows.
    static QString service_file_name(bool windows);

    // Absolute path of the service's program, resolved by resource_path at each call; empty
    // where the resource base cannot be used.
    static QString service_path();
    // The same in a resource base already found.
    static QString service_path(const ResourceBase& base);

    // Process-creation flags for the service on the given platform.
    static quint32 creation_flags(bool windows);

    // Starts `program` with no arguments, so that its command line is its own path alone. The
    // working directory, environment and standard streams are inherited; nothing is waited for.
    // No shell is involved. On Unix the child runs in a session of its own and is not left as a
    // child of this process.
    static StartResult start_detached(const QString& program);
};

} // namespace hotkeys
