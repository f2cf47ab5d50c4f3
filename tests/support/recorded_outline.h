#pragma once

// An outline that keeps all it is told, to compare what two ways of checking a text tell.

#include "json_syntax.h"

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

namespace test_support {

class RecordedOutline : public hotkeys::JsonSyntax::Outline {
public:
    static constexpr std::size_t no_key = std::numeric_limits<std::size_t>::max();

    // Depth, the member's name (no_key for an element) and the value, in the order told.
    std::vector<std::array<std::size_t, 3>> told;

    std::size_t depth() const override { return 3; }
    void member(std::size_t depth, std::size_t key, std::size_t value) override {
        told.push_back({depth, key, value});
    }
    void element(std::size_t depth, std::size_t value) override {
        told.push_back({depth, no_key, value});
    }
    void restart() override { told.clear(); }
};

} // namespace test_support
