// libFuzzer target: any bytes go through the reader and, when accepted, through the writer and
// back (see json_round_trip.h). A broken promise aborts with a description.
#include "json_round_trip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string problem = hotkeys::fuzzing::check_round_trip(bytes);
    if (!problem.empty()) {
        std::fprintf(stderr, "round trip failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
