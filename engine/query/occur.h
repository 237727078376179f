// The role of a clause in a boolean query and in the parsed query tree.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarrix {

enum class Occur : uint8_t {
    Should = 0,   // Adds documents and score.
    Must = 1,     // Required.
    MustNot = 2,  // Removes documents.
};

constexpr std::string_view occur_name(Occur occur) {
    switch (occur) {
        case Occur::Should:
            return "Should";
        case Occur::Must:
            return "Must";
        case Occur::MustNot:
            return "MustNot";
    }
    return "Should";
}

}  // namespace quarrix
