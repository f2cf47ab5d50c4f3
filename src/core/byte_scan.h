#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hotkeys {

// Index of the first byte in memory order whose high bit is set in `marks` (not zero), for scans
// of eight bytes at a time: the lowest marked byte is always a true match, since the tricks that
// mark bytes can only mark wrongly above a true match.
inline std::size_t first_marked_byte(std::uint64_t marks) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
#else
    unsigned char bytes[sizeof marks];
    std::memcpy(bytes, &marks, sizeof marks);
    std::size_t index = 0;
    while ((bytes[index] & 0x80) == 0)
        ++index;
    return index;
#endif
}

// The first byte at or after `p` that JSON strings treat apart: a quote, a backslash or a byte
// below 0x20, and with `beyond_ascii` also any byte above 0x7E; `end` when there is none. Looks at
// eight bytes at a time.
template <bool beyond_ascii> const char* find_special_byte(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t backslash = word ^ (ones * '\\');
        // High bits mark bytes equal to a quote or a backslash, below 0x20, or above 0x7E.
        std::uint64_t found = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                              ((word - ones * 0x20) & ~word);
        if (beyond_ascii)
            found |= (word + ones) | word;
        if ((found & highs) != 0)
            return p + first_marked_byte(found & highs);
        p += 8;
    }
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\' || (beyond_ascii && c > 0x7E))
            break;
    }
    return p;
}

} // namespace hotkeys
