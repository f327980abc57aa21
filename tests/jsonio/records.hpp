#pragma once

// Small described records for the JSON layer's tests.

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace jsonio_test {

// Keys as declared; `is_computer` and `week` are spelled the way the
// generator's input files spell their keys.
struct Card {
    std::uint64_t ID = 0;
    std::string Name;
    std::string Shortname;
    bool is_computer = false;
    std::uint64_t week = 0;
};
BOOST_DESCRIBE_STRUCT(Card, (), (ID, Name, Shortname, is_computer, week))

enum class Day : std::uint8_t { SUNDAY, MONDAY };

// Keys in snake case, as the generator's input records.
struct Shelf {
    Day OpenDay = Day::SUNDAY;
    std::optional<std::vector<Card>> Cards;
    std::map<std::string, std::uint64_t> ByName;
    std::array<bool, 3> IsFull{};
};
BOOST_DESCRIBE_STRUCT(Shelf, (), (OpenDay, Cards, ByName, IsFull))
constexpr bool jsonKeysInSnakeCase(const Shelf*) { return true; }

}  // namespace jsonio_test
