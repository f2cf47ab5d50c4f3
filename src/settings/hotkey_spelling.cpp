#include "settings/hotkey_spelling.h"

#include "settings/hotkey_text.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <optional>

namespace hotkeys {
namespace {

using Modifier = HotkeySpelling::Modifier;
using LetterCase = HotkeySpelling::LetterCase;

constexpr Qt::KeyboardModifier modifier_flags[] = {Qt::ControlModifier, Qt::AltModifier,
                                                   Qt::ShiftModifier, Qt::MetaModifier};

const char* modifier_name(Modifier modifier) {
    switch (modifier) {
    case HotkeySpelling::Ctrl:
        return "ctrl";
    case HotkeySpelling::Alt:
        return "alt";
    case HotkeySpelling::Shift:
        return "shift";
    case HotkeySpelling::Logo:
        break;
    }
#ifdef Q_OS_WIN
    return "win";
#else
    return "super";
#endif
}

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}

// Whether a part is written in capitals: each word (after the start or a `_`) begins with a
// capital and goes on in lower case ("Ctrl", "Page_Up", "F5").
bool in_capitals(std::string_view part) {
    bool word_start = true;
    for (char c : part) {
        if ((word_start && is_lower(c)) || (!word_start && is_upper(c)))
            return false;
        word_start = c == '_';
    }
    return true;
}

// The modifier a part names, by the rule the marks compare hotkeys by.
std::optional<Modifier> modifier_named(std::string_view part) {
    static_assert(int(HotkeyText::Modifier::Ctrl) == HotkeySpelling::Ctrl &&
                  int(HotkeyText::Modifier::Alt) == HotkeySpelling::Alt &&
                  int(HotkeyText::Modifier::Shift) == HotkeySpelling::Shift &&
                  int(HotkeyText::Modifier::Logo) == HotkeySpelling::Logo);
    const auto modifier = HotkeyText::modifier_named(part);
    if (!modifier)
        return std::nullopt;
    return static_cast<Modifier>(*modifier);
}

// The votes of a document's hotkeys, trait by trait.
class Tally {
public:
    void count(std::string_view hotkey) {
        const auto parts = HotkeyText::parts(hotkey);
        count_case(hotkey, parts);
        count_spacing(hotkey);
        std::vector<Modifier> seen;
        for (const auto part : parts) {
            if (const auto modifier = modifier_named(part)) {
                for (const Modifier earlier : seen)
                    ++before_[earlier][*modifier];
                seen.push_back(*modifier);
            }
        }
    }

    HotkeySpelling::LetterCase letter_case() const {
        if (cases_[1] > cases_[0] && cases_[1] >= cases_[2])
            return LetterCase::Capitals;
        if (cases_[2] > cases_[0] && cases_[2] > cases_[1])
            return LetterCase::Upper;
        return LetterCase::Lower;
    }
    bool spaced() const { return spaced_ > tight_; }

    // The order of the four modifiers that agrees with the most pairs seen in one hotkey; among
    // those, the one closest to the example's order (the fewest pairs swapped).
    std::array<Modifier, 4> order() const {
        std::array<Modifier, 4> order{HotkeySpelling::Ctrl, HotkeySpelling::Alt,
                                      HotkeySpelling::Shift, HotkeySpelling::Logo};
        std::array<Modifier, 4> best = order;
        long best_score = score(order);
        int best_swaps = 0;
        while (std::next_permutation(order.begin(), order.end())) {
            const long s = score(order);
            const int swaps = swapped_pairs(order);
            if (s > best_score || (s == best_score && swaps < best_swaps)) {
                best_score = s;
                best_swaps = swaps;
                best = order;
            }
        }
        return best;
    }

    HotkeySpelling spelling() const { return {letter_case(), spaced(), order()}; }

private:
    void count_case(std::string_view hotkey, const std::vector<std::string_view>& parts) {
        const bool any_upper = std::any_of(hotkey.begin(), hotkey.end(), is_upper);
        const bool any_lower = std::any_of(hotkey.begin(), hotkey.end(), is_lower);
        if (!any_upper) {
            cases_[0] += any_lower ? 1 : 0;
            return;
        }
        const bool capitals = std::all_of(parts.begin(), parts.end(), in_capitals);
        // "T" or "F5" alone fits both capitals and upper case, and says nothing.
        if (capitals && any_lower)
            ++cases_[1];
        else if (!any_lower)
            cases_[2] += capitals ? 0 : 1;
    }

    // The first `+` between two parts tells: spaces on both sides, or on neither.
    void count_spacing(std::string_view hotkey) {
        const std::size_t plus = hotkey.find('+', 1);
        if (plus == std::string_view::npos || plus + 1 >= hotkey.size())
            return;
        const bool space_before = hotkey[plus - 1] == ' ';
        const bool space_after = hotkey[plus + 1] == ' ';
        if (space_before && space_after)
            ++spaced_;
        else if (!space_before && !space_after)
            ++tight_;
    }

    static int swapped_pairs(const std::array<Modifier, 4>& order) {
        int swaps = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            for (std::size_t j = i + 1; j < order.size(); ++j)
                swaps += order[i] > order[j] ? 1 : 0;
        }
        return swaps;
    }

    long score(const std::array<Modifier, 4>& order) const {
        long s = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            for (std::size_t j = i + 1; j < order.size(); ++j)
                s += before_[order[i]][order[j]];
        }
        return s;
    }

    long cases_[3] = {}; // lower, capitals, upper
    long spaced_ = 0;
    long tight_ = 0;
    long before_[4][4] = {}; // [a][b]: hotkeys that name a before b
};

} // namespace

HotkeySpelling HotkeySpelling::of_hotkeys(const std::vector<std::string_view>& hotkeys) {
    Tally tally;
    for (const auto hotkey : hotkeys)
        tally.count(hotkey);
    return tally.spelling();
}

HotkeySpelling HotkeySpelling::of_document(const ConfigDocument& doc) {
    Tally tally;
    std::string scratch;
    for (std::size_t index = 0; index < doc.size(); ++index) {
        if (!doc.is_record(index))
            continue;
        if (const auto hotkey = doc.field_text_view(index, ConfigDocument::Field::Hotkey, scratch))
            tally.count(*hotkey);
    }
    return tally.spelling();
}

std::string HotkeySpelling::part(std::string name) const {
    if (case_ == LetterCase::Lower)
        return name;
    // Only one-character keys can be beyond ASCII: they change case a character at a time, so
    // that the hotkey still compares equal to the lower-case one.
    if (static_cast<unsigned char>(name.front()) >= 0x80) {
        const QList<uint> codes = QString::fromStdString(name).toUcs4();
        if (codes.size() == 1) {
            const char32_t upper = QChar::toUpper(static_cast<char32_t>(codes.front()));
            return QString::fromUcs4(&upper, 1).toStdString();
        }
    }
    bool word_start = true;
    for (char& c : name) {
        if (is_lower(c) && (case_ == LetterCase::Upper || word_start))
            c = static_cast<char>(c - 'a' + 'A');
        word_start = c == '_';
    }
    return name;
}

std::string HotkeySpelling::write_held(Qt::KeyboardModifiers modifiers) const {
    std::string text;
    for (const Modifier modifier : order_) {
        if (modifiers & modifier_flags[modifier]) {
            text += part(modifier_name(modifier));
            text += spaced_ ? " + " : "+";
        }
    }
    return text;
}

std::string HotkeySpelling::write(int key, Qt::KeyboardModifiers modifiers,
                                  std::u16string_view text) const {
    const std::string name = HotkeyText::key_name(key, text);
    if (name.empty())
        return {};
    return write_held(modifiers) + part(name);
}

} // namespace hotkeys
