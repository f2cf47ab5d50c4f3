#include "platform/hotkey_check.h"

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

std::unique_ptr<HotkeyCheck> HotkeyCheck::for_platform(const QString&) {
    return std::make_unique<UnknownCheck>();
}

bool service_running(const QString&) {
    return false;
}

} // namespace hotkeys
