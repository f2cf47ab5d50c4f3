// Holds a hotkey as another program would, for the tests of the check that asks whether one is
// held:
//   hotkey_holder HOTKEY
// prints "held" once it holds HOTKEY ("ctrl+alt+k", as config.json writes it), or "failed" and
// exits 1; then keeps it until its standard input closes, lets go and exits 0. On X11 it grabs
// the key on the root window of DISPLAY with each of Caps Lock and Num Lock on and off, as
// programs bind global hotkeys there; on Windows it registers it (RegisterHotKey).
#include "platform/hotkey_keys.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "x11_grabs.h"
#endif

namespace HotkeyKeys = hotkeys::HotkeyKeys;

namespace {

#ifdef _WIN32

constexpr int holder_id = 1;

bool hold(const HotkeyKeys::Key& key) {
    UINT modifiers = MOD_NOREPEAT;
    if (key.modifiers & HotkeyKeys::Ctrl)
        modifiers |= MOD_CONTROL;
    if (key.modifiers & HotkeyKeys::Alt)
        modifiers |= MOD_ALT;
    if (key.modifiers & HotkeyKeys::Shift)
        modifiers |= MOD_SHIFT;
    if (key.modifiers & HotkeyKeys::Logo)
        modifiers |= MOD_WIN;
    UINT virtual_key = key.virtual_key;
    if (key.character != 0) {
        const SHORT scan = VkKeyScanW(static_cast<WCHAR>(key.character));
        if (key.character > 0xFFFF || scan == -1)
            return false;
        if (HIBYTE(scan) & 1)
            modifiers |= MOD_SHIFT;
        virtual_key = LOBYTE(scan);
    }
    return virtual_key != 0 && RegisterHotKey(nullptr, holder_id, modifiers, virtual_key);
}

void let_go() {
    UnregisterHotKey(nullptr, holder_id);
}

#else

Display* display = nullptr;
KeyCode keycode = 0;
std::vector<unsigned> held;

bool hold(const HotkeyKeys::Key& key) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    keycode = XKeysymToKeycode(display, key.keysym);
    if (keycode == 0)
        return false;
    unsigned modifiers = x11_grabs::modifier_mask(display, key.modifiers);
    // A character the key gives only with Shift ("!" on a US layout) is held with Shift.
    if (XkbKeycodeToKeysym(display, keycode, 0, 0) != key.keysym)
        modifiers |= ShiftMask;
    const unsigned num_lock = x11_grabs::num_lock_mask(display);
    for (const unsigned locks : {0u, unsigned(LockMask), num_lock, LockMask | num_lock}) {
        if (!x11_grabs::grab_key(display, keycode, modifiers | locks))
            return false;
        held.push_back(modifiers | locks);
    }
    return true;
}

// Lets go of what hold() held, also where it failed midway.
void let_go() {
    // Let go and wait for the server to have done so, so that the key is free once this
    // program has ended.
    if (display == nullptr)
        return;
    for (const unsigned modifiers : held)
        x11_grabs::grab_key(display, keycode, modifiers, false);
    XCloseDisplay(display);
}

#endif

} // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: hotkey_holder HOTKEY\n", stderr);
        return 2;
    }
    const auto key = HotkeyKeys::parse(arguments[1].toStdString());
    if (!key || !hold(*key)) {
        let_go();
        std::fputs("failed\n", stdout);
        std::fflush(stdout);
        return 1;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    let_go();
    return 0;
}
