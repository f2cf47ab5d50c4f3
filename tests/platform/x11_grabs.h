// Passive key grabs on the root window through Xlib, as X programs hold global hotkeys: for
// hotkey_holder and the test's own grabs. Xlib's lookups rather than the check's own, so that
// a fault in the check's is not repeated here.
#pragma once

#include <X11/keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdint>

namespace x11_grabs {

// The modifier bit (Mod1 to Mod5) of the first modifier one of whose keys gives `keysym`, or
// `fallback`.
inline unsigned modifier_of(Display* display, KeySym keysym, unsigned fallback) {
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    for (int i = Mod1MapIndex * map->max_keypermod;
         keycode != 0 && mask == 0 && i < 8 * map->max_keypermod; ++i) {
        if (map->modifiermap[i] == keycode)
            mask = 1u << (i / map->max_keypermod);
    }
    XFreeModifiermap(map);
    return mask != 0 ? mask : fallback;
}

inline unsigned num_lock_mask(Display* display) {
    return modifier_of(display, XK_Num_Lock, Mod2Mask);
}

// The X modifiers of a hotkey's (hotkeys::HotkeyKeys::Modifier) bits.
inline unsigned modifier_mask(Display* display, unsigned hotkey_modifiers) {
    unsigned mask = 0;
    if (hotkey_modifiers & 1)
        mask |= ControlMask;
    if (hotkey_modifiers & 2)
        mask |= modifier_of(display, XK_Alt_L, Mod1Mask);
    if (hotkey_modifiers & 4)
        mask |= ShiftMask;
    if (hotkey_modifiers & 8)
        mask |= modifier_of(display, XK_Super_L, Mod4Mask);
    return mask;
}

inline int& last_error() {
    static int error = 0;
    return error;
}

inline int note_error(Display*, XErrorEvent* event) {
    last_error() = event->error_code;
    return 0;
}

// Grabs (or with `grab` false, lets go of) the key with exactly these modifiers; false where
// the server refused (BadAccess: another client holds it).
inline bool grab_key(Display* display, KeyCode keycode, unsigned modifiers, bool grab = true) {
    last_error() = 0;
    XErrorHandler previous = XSetErrorHandler(note_error);
    const Window root = DefaultRootWindow(display);
    if (grab)
        XGrabKey(display, keycode, modifiers, root, True, GrabModeAsync, GrabModeAsync);
    else
        XUngrabKey(display, keycode, modifiers, root);
    XSync(display, False);
    XSetErrorHandler(previous);
    return last_error() == 0;
}

} // namespace x11_grabs
