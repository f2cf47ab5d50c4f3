// The X11 check: a hotkey is taken where another client holds a passive grab of its key on the
// root window, which is how programs bind global hotkeys there. The check grabs the key itself
// and lets go at once; the server refuses a grab that another client holds (BadAccess).
#include "platform/hotkey_checks.h"
#include "platform/hotkey_keys.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>

namespace hotkeys {
namespace {

constexpr xcb_keysym_t xk_num_lock = 0xFF7F;
constexpr xcb_keysym_t xk_alt_l = 0xFFE9;
constexpr xcb_keysym_t xk_alt_r = 0xFFEA;
constexpr xcb_keysym_t xk_super_l = 0xFFEB;
constexpr xcb_keysym_t xk_super_r = 0xFFEC;
// X's error code for a grab that another client holds.
constexpr std::uint8_t bad_access = 10;
// The columns of the core keyboard mapping that hold the first two groups: the key alone and
// with Shift, in each.
constexpr int group_columns = 4;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// The server's keyboard: which keycode gives a keysym, and which modifier bits Alt, the logo
// key and Num Lock set.
class Keyboard {
public:
    explicit Keyboard(xcb_connection_t* connection) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        min_keycode_ = setup->min_keycode;
        const auto keycodes = static_cast<std::uint8_t>(setup->max_keycode - min_keycode_ + 1);
        const auto mapping_cookie = xcb_get_keyboard_mapping(connection, min_keycode_, keycodes);
        const auto modifier_cookie = xcb_get_modifier_mapping(connection);
        mapping_.reset(xcb_get_keyboard_mapping_reply(connection, mapping_cookie, nullptr));
        const Reply<xcb_get_modifier_mapping_reply_t> modifiers(
            xcb_get_modifier_mapping_reply(connection, modifier_cookie, nullptr));
        if (mapping_) {
            keysyms_ = xcb_get_keyboard_mapping_keysyms(mapping_.get());
            per_keycode_ = mapping_->keysyms_per_keycode;
            if (per_keycode_ > 0)
                keycodes_ = xcb_get_keyboard_mapping_keysyms_length(mapping_.get()) / per_keycode_;
        }
        alt_ = modifier_mask(modifiers.get(), {xk_alt_l, xk_alt_r}, XCB_MOD_MASK_1);
        logo_ = modifier_mask(modifiers.get(), {xk_super_l, xk_super_r}, XCB_MOD_MASK_4);
        num_lock_ = modifier_mask(modifiers.get(), {xk_num_lock}, XCB_MOD_MASK_2);
    }

    struct Found {
        xcb_keycode_t keycode;
        bool shifted; // the keysym is the key's with Shift
    };
    // The keycode that gives `keysym`, alone if any key does, else with Shift.
    std::optional<Found> find(xcb_keysym_t keysym) const {
        const int columns = per_keycode_ < group_columns ? per_keycode_ : group_columns;
        for (int column : {0, 2, 1, 3}) {
            if (column >= columns)
                continue;
            for (int i = 0; i < keycodes_; ++i) {
                if (keysyms_[i * per_keycode_ + column] == keysym)
                    return Found{static_cast<xcb_keycode_t>(min_keycode_ + i), column % 2 == 1};
            }
        }
        return std::nullopt;
    }

    std::uint16_t alt() const { return alt_; }
    std::uint16_t logo() const { return logo_; }
    std::uint16_t num_lock() const { return num_lock_; }

private:
    bool gives(xcb_keycode_t keycode, xcb_keysym_t keysym) const {
        const int i = keycode - min_keycode_;
        if (keycode < min_keycode_ || i >= keycodes_)
            return false;
        for (int column = 0; column < per_keycode_; ++column) {
            if (keysyms_[i * per_keycode_ + column] == keysym)
                return true;
        }
        return false;
    }

    // The bit of the modifier (Mod1 to Mod5) one of whose keys gives one of `keysyms`.
    std::uint16_t modifier_mask(const xcb_get_modifier_mapping_reply_t* modifiers,
                                std::initializer_list<xcb_keysym_t> keysyms,
                                std::uint16_t fallback) const {
        if (modifiers == nullptr || keysyms_ == nullptr)
            return fallback;
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers);
        const int per_modifier = modifiers->keycodes_per_modifier;
        for (int modifier = 3; modifier < 8; ++modifier) {
            for (int k = 0; k < per_modifier; ++k) {
                const xcb_keycode_t keycode = keycodes[modifier * per_modifier + k];
                for (const xcb_keysym_t keysym : keysyms) {
                    if (keycode != 0 && gives(keycode, keysym))
                        return static_cast<std::uint16_t>(1u << modifier);
                }
            }
        }
        return fallback;
    }

    Reply<xcb_get_keyboard_mapping_reply_t> mapping_;
    const xcb_keysym_t* keysyms_ = nullptr;
    int per_keycode_ = 0;
    int keycodes_ = 0;
    xcb_keycode_t min_keycode_ = 0;
    std::uint16_t alt_ = XCB_MOD_MASK_1;
    std::uint16_t logo_ = XCB_MOD_MASK_4;
    std::uint16_t num_lock_ = XCB_MOD_MASK_2;
};

// The grabs of one hotkey: its modifiers alone and with Caps Lock, Num Lock and both, as a
// hotkey fires whichever of the locks is on.
struct Grabs {
    std::size_t index;
    xcb_keycode_t keycode;
    std::uint16_t modifiers[4];
    xcb_void_cookie_t cookies[4];
};

class X11Check final : public HotkeyCheck {
public:
    std::vector<Answer> check(const std::vector<std::string>& hotkeys) override {
        std::vector<Answer> answers(hotkeys.size(), Answer::Unknown);
        std::vector<std::optional<HotkeyKeys::Key>> keys;
        keys.reserve(hotkeys.size());
        bool any = false;
        for (const auto& hotkey : hotkeys) {
            keys.push_back(HotkeyKeys::parse(hotkey));
            any = any || keys.back().has_value();
        }
        if (!any)
            return answers;

        int screen_number = 0;
        const std::unique_ptr<xcb_connection_t, Disconnect> connection(
            xcb_connect(nullptr, &screen_number));
        xcb_connection_t* const c = connection.get();
        if (xcb_connection_has_error(c))
            return answers;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen_number && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem == 0)
            return answers;
        const xcb_window_t root = screens.data->root;
        const Keyboard keyboard(c);

        // Every grab is sent before the first answer is awaited: one round trip for the batch.
        std::vector<Grabs> sent;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i])
                continue;
            const auto found = keyboard.find(keys[i]->keysym);
            if (!found)
                continue;
            const std::uint16_t modifiers = modifier_mask(*keys[i], keyboard, found->shifted);
            const std::uint16_t locks[4] = {
                0, XCB_MOD_MASK_LOCK, keyboard.num_lock(),
                static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | keyboard.num_lock())};
            Grabs grabs{i, found->keycode, {}, {}};
            for (int v = 0; v < 4; ++v) {
                grabs.modifiers[v] = static_cast<std::uint16_t>(modifiers | locks[v]);
                grabs.cookies[v] =
                    xcb_grab_key_checked(c, 1, root, grabs.modifiers[v], found->keycode,
                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            }
            sent.push_back(grabs);
        }
        for (const Grabs& grabs : sent) {
            Answer answer = Answer::Free;
            for (int v = 0; v < 4; ++v) {
                if (const Reply<xcb_generic_error_t> error{
                        xcb_request_check(c, grabs.cookies[v])}) {
                    if (error->error_code == bad_access)
                        answer = Answer::Taken;
                    else if (answer != Answer::Taken)
                        answer = Answer::Unknown;
                } else {
                    xcb_ungrab_key(c, grabs.keycode, root, grabs.modifiers[v]);
                }
            }
            answers[grabs.index] = answer;
        }
        xcb_flush(c);
        // A connection lost meanwhile answers no request, which reads as a grab that worked.
        if (xcb_connection_has_error(c))
            return std::vector<Answer>(hotkeys.size(), Answer::Unknown);
        return answers;
    }

private:
    static std::uint16_t modifier_mask(const HotkeyKeys::Key& key, const Keyboard& keyboard,
                                       bool shifted) {
        std::uint16_t mask = 0;
        if (key.modifiers & HotkeyKeys::Ctrl)
            mask |= XCB_MOD_MASK_CONTROL;
        if (key.modifiers & HotkeyKeys::Alt)
            mask |= keyboard.alt();
        if ((key.modifiers & HotkeyKeys::Shift) || shifted)
            mask |= XCB_MOD_MASK_SHIFT;
        if (key.modifiers & HotkeyKeys::Logo)
            mask |= keyboard.logo();
        return mask;
    }
};

} // namespace

std::unique_ptr<HotkeyCheck> make_x11_hotkey_check() {
    return std::make_unique<X11Check>();
}

} // namespace hotkeys
