#include "platform/hotkey_check.h"

#include "platform/hotkey_checks.h"

namespace hotkeys {

namespace {

// Answers Unknown for every hotkey: where the desktop cannot be asked.
class UnknownCheck final : public HotkeyCheck {
public:
    std::vector<Answer> check(const std::vector<std::string>& hotkeys) override {
        return std::vector<Answer>(hotkeys.size(), Answer::Unknown);
    }
};

} // namespace

std::unique_ptr<HotkeyCheck> HotkeyCheck::for_platform(const QString& platform_name) {
#if defined(Q_OS_WIN)
    // Windows registers hotkeys without a window, so Qt's platform (offscreen too) does not
    // matter.
    Q_UNUSED(platform_name);
    return make_windows_hotkey_check();
#else
#if defined(SETTINGS_HAVE_XCB)
    if (platform_name == QLatin1String("xcb"))
        return make_x11_hotkey_check();
#endif
    Q_UNUSED(platform_name);
    return std::make_unique<UnknownCheck>();
#endif
}

} // namespace hotkeys
