#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hotkeys {

// Index of the first byte in memory order whose high bit is set in `marks` (not zero). Used by the
// writer, which scans text eight bytes at a time: the lowest marked byte is always a true match,
// since the tricks that mark bytes can only mark wrongly above a true match.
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

} // namespace hotkeys
