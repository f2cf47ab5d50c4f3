#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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
// sixteen bytes at a time with SSE2, eight elsewhere.
template <bool beyond_ascii> const char* find_special_byte(const char* p, const char* end) {
#if defined(__SSE2__) || defined(_M_X64)
    // Sixteen bytes at a time where the processor has SSE2 (every x86-64 one).
    const __m128i quote16 = _mm_set1_epi8('"');
    const __m128i backslash16 = _mm_set1_epi8('\\');
    const __m128i control16 = _mm_set1_epi8(0x1F);
    const __m128i ascii16 = _mm_set1_epi8(0x7E);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i found = _mm_or_si128(_mm_cmpeq_epi8(bytes, quote16),
                                     _mm_cmpeq_epi8(bytes, backslash16));
        // Unsigned: a byte is at most 0x1F where the larger of it and 0x1F is 0x1F.
        found = _mm_or_si128(found, _mm_cmpeq_epi8(_mm_max_epu8(bytes, control16), control16));
        if (beyond_ascii) {
            // Above 0x7E where the smaller of it and 0x7E is not itself.
            const __m128i within = _mm_cmpeq_epi8(_mm_min_epu8(bytes, ascii16), bytes);
            found = _mm_or_si128(found, _mm_andnot_si128(within, _mm_set1_epi8(-1)));
        }
        const int marks = _mm_movemask_epi8(found);
        if (marks != 0) {
#if defined(__GNUC__)
            return p + __builtin_ctz(static_cast<unsigned>(marks));
#else
            int index = 0;
            while ((marks & (1 << index)) == 0)
                ++index;
            return p + index;
#endif
        }
        p += 16;
    }
#endif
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
