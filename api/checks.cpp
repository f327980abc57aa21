/*
 * Small text helpers for the checks made before a write: trimming, and the error records for a
 * blank or repeated name.
 */
#include "api/checks.hpp"

namespace api::checks {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view spaces = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(spaces);
    // Without this return, text of nothing but spaces would reach substr with npos, which throws.
    if (first == std::string_view::npos) return {};
    // For "  ab " first is 2 and the last kept index 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

std::optional<resource::FieldError> blank(const std::string& value, std::string_view what, std::string_view field) {
    if (value.empty() || !trimmed(value).empty()) return std::nullopt;
    return resource::FieldError{"the " + std::string(what) + " is only spaces", std::string(field), "blank"};
}

resource::FieldError duplicate(std::string_view what, std::string_view field, std::uint64_t id) {
    return {std::string(what) + " already exists (ID " + std::to_string(id) + ")", std::string(field), "duplicate"};
}

}  // namespace api::checks
