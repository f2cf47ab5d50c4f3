#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace bench {

// Watches a top-level window. As its first paint begins, writes on standard output the line
// "painting" and the threads the process runs then (so that a watcher counts the threads that
// ran before the window showed apart from those the toolkit's painting starts); once that paint
// has been handled, the moment as CLOCK_MONOTONIC nanoseconds and the process's peak resident
// memory so far in KiB, and ends the event loop. The start-up benchmark compares that moment with
// the one at which it started the process. (The peak comes from VmHWM, which counts this program
// image alone: the ru_maxrss a parent gets from wait4 also holds the parent's own peak, recorded at
// exec.)
class ShownSignal : public QObject {
public:
    explicit ShownSignal(QObject* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            std::printf("painting %ld\n", status_value("Threads: %ld"));
            std::fflush(stdout);
            // Queued, so that the whole window has been painted and flushed by then.
            QTimer::singleShot(0, this, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("%lld %ld\n",
                            static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                            status_value("VmHWM: %ld kB"));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    // A number from this process's /proc status file, read with `format`; -1 if none.
    static long status_value(const char* format) {
        long value = -1;
        if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, status) != nullptr) {
                if (std::sscanf(line, format, &value) == 1)
                    break;
            }
            std::fclose(status);
        }
        return value;
    }

    bool seen_ = false;
};

} // namespace bench
