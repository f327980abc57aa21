#pragma once

#include <string_view>

// ANSI select-graphic-rendition sequences for console lines. They are written
// whether or not standard output is a terminal, and never into log files.
namespace color {

inline constexpr std::string_view Blue = "\x1b[34m";
inline constexpr std::string_view Green = "\x1b[32m";
inline constexpr std::string_view Red = "\x1b[31m";
inline constexpr std::string_view Reset = "\x1b[0m";

}  // namespace color
