/*
 * Turns version text into its parts and puts versions in order. Version::parse strips an optional
 * "v", cuts off the build part and then the pre-release, and checks what remains as three numbers;
 * a bad part gives nullopt. Version::text writes the parts back without the "v". compare leans on
 * what parse has checked, such as no leading zeros in numeric identifiers, so a Version filled in
 * by hand must keep the same rules.
 */
#include "src/app_context/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <vector>

namespace vorlix::app_context {
namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits, no leading zero (but "0" itself).
std::optional<uint64_t> number(std::string_view text) {
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    uint64_t value = 0;
    // from_chars reports an error when the value passes 64 bits, so 18446744073709551616 is
    // refused rather than wrapped.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Keeps empty parts: "1..2" gives three and empty text gives one, so that callers can refuse stray
// dots. The parts are views into `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
    for (const std::string_view part : split(text, '.')) {
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-';
            })) {
            return false;
        }
        // Set for the pre-release, where "rc.01" is refused; build text may have leading zeros.
        if (numeric_without_leading_zero && all_digits(part) && !number(part)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    if (text.starts_with('v')) {
        text.remove_prefix(1);
    }
    Version version;
    // The build goes first because it may hold dashes: "1.0.0+a-b" has no pre-release.
    const size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(version.build, false)) {
            return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to the pre-release, as in "1.0.0-a-b".
    const size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, true)) {
            return std::nullopt;
        }
        text = text.substr(0, dash);
    }
    const std::vector<std::string_view> core = split(text, '.');
    if (core.size() != 3) {
        return std::nullopt;
    }
    const auto major = number(core[0]);
    const auto minor = number(core[1]);
    const auto patch = number(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string Version::text() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) {
        out += "-" + pre_release;
    }
    if (!build.empty()) {
        out += "+" + build;
    }
    return out;
}

// Build text plays no part, so versions that differ only in it compare equal.
std::strong_ordering compare(const Version& a, const Version& b) {
    if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        c != 0) {
        return c;
    }
    // At least one side is a release here; two releases come out equal.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // A release sorts after every pre-release of the same numbers.
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    const auto left = split(a.pre_release, '.');
    const auto right = split(b.pre_release, '.');
    for (size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
        const bool left_numeric = all_digits(left[i]);
        const bool right_numeric = all_digits(right[i]);
        // "9" sorts before "10" by its length; digits of equal length fall through to the text
        // comparison below.
        if (left_numeric && right_numeric) {
            // Same-length digit strings compare as numbers do; no leading zeros are allowed.
            if (const auto c = left[i].size() <=> right[i].size(); c != 0) {
                return c;
            }
        } else if (left_numeric != right_numeric) {
            // Numeric identifiers sort before alphanumeric ones.
            return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        if (const auto c = left[i].compare(right[i]) <=> 0; c != 0) {
            return c;
        }
    }
    // When all shared identifiers are equal, the shorter list sorts first: "alpha" before
    // "alpha.1".
    return left.size() <=> right.size();
}

}  // namespace vorlix::app_context
