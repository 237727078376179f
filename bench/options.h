// Command-line options of the benches: "--name value" pairs in any order.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

inline std::optional<std::string> option(int argc, char** argv, std::string_view name) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) {
            return argv[i + 1];
        }
    }
    return std::nullopt;
}

inline size_t number_option(int argc, char** argv, std::string_view name, size_t fallback) {
    const std::optional<std::string> given = option(argc, argv, name);
    return given ? std::strtoull(given->c_str(), nullptr, 10) : fallback;
}

}  // namespace bench
