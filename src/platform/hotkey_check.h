#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace hotkeys {

// Asks the desktop whether another program already holds a hotkey, without keeping it.
class HotkeyCheck {
public:
    enum class Answer { Free, Taken, Unknown };

    virtual ~HotkeyCheck() = default;

    // One answer for each hotkey, as config.json writes them ("ctrl+alt+t"). Unknown where the
    // desktop cannot tell or the hotkey names a key the check does not know. Runs off the
    // window's thread, one call at a time.
    virtual std::vector<Answer> check(const std::vector<std::string>& hotkeys) = 0;

    // The check for the platform Qt runs on (QGuiApplication::platformName()): X11 ("xcb") and
    // Windows can tell; elsewhere, Wayland included, every answer is Unknown.
    static std::unique_ptr<HotkeyCheck> for_platform(const QString& platform_name);
};

// Whether the hotkey service at `service_path` runs as a process of this user: on Linux one
// whose executable, or first argument, is that path; on Windows one with that image path.
bool service_running(const QString& service_path);

} // namespace hotkeys
