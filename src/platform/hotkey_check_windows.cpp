// The Windows check: a hotkey is taken where RegisterHotKey refuses it as registered already,
// which is how programs bind global hotkeys there. The check registers it for a moment.
#include "platform/hotkey_checks.h"
#include "platform/hotkey_keys.h"

#include <windows.h>

namespace hotkeys {
namespace {

// The id of the check's own registration, of the range applications may use (0 to 0xBFFF). It
// is the calling thread's and undone at once, so one id serves every hotkey.
constexpr int check_id = 0x4B43;

// The virtual key and the MOD_ flags of a hotkey; false where this keyboard layout has no key
// for it.
bool windows_key(const HotkeyKeys::Key& key, UINT& virtual_key, UINT& modifiers) {
    modifiers = 0;
    if (key.modifiers & HotkeyKeys::Ctrl)
        modifiers |= MOD_CONTROL;
    if (key.modifiers & HotkeyKeys::Alt)
        modifiers |= MOD_ALT;
    if (key.modifiers & HotkeyKeys::Shift)
        modifiers |= MOD_SHIFT;
    if (key.modifiers & HotkeyKeys::Logo)
        modifiers |= MOD_WIN;
    virtual_key = key.virtual_key;
    if (key.character != 0) {
        if (key.character > 0xFFFF)
            return false;
        // The layout's key for the character, and the shift state that gives it: Shift+1 for
        // "!" on a US layout.
        const SHORT scan = VkKeyScanW(static_cast<WCHAR>(key.character));
        if (scan == -1)
            return false;
        const unsigned shift_state = HIBYTE(static_cast<WORD>(scan));
        if (shift_state & ~7u)
            return false;
        if (shift_state & 1)
            modifiers |= MOD_SHIFT;
        if (shift_state & 2)
            modifiers |= MOD_CONTROL;
        if (shift_state & 4)
            modifiers |= MOD_ALT;
        virtual_key = LOBYTE(static_cast<WORD>(scan));
    }
    return virtual_key != 0;
}

class WindowsCheck final : public HotkeyCheck {
public:
    std::vector<Answer> check(const std::vector<std::string>& hotkeys) override {
        std::vector<Answer> answers(hotkeys.size(), Answer::Unknown);
        for (std::size_t i = 0; i < hotkeys.size(); ++i) {
            const auto key = HotkeyKeys::parse(hotkeys[i]);
            UINT virtual_key = 0;
            UINT modifiers = 0;
            if (!key || !windows_key(*key, virtual_key, modifiers))
                continue;
            if (RegisterHotKey(nullptr, check_id, modifiers | MOD_NOREPEAT, virtual_key)) {
                UnregisterHotKey(nullptr, check_id);
                answers[i] = Answer::Free;
            } else if (GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED) {
                answers[i] = Answer::Taken;
            }
        }
        return answers;
    }
};

} // namespace

std::unique_ptr<HotkeyCheck> make_windows_hotkey_check() {
    return std::make_unique<WindowsCheck>();
}

} // namespace hotkeys
