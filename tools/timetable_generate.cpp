// timetable-generate GROUPS.json TEACHERS.json [--seed N] [--start-day DAY] [--xlsx FILE]
//                    [--complete [--budget-ms N]]
//
// Generates one week (seven calls of Generate) and prints it on standard
// output in the form of the generation endpoint; standard error gets what
// was placed and what is left, per group. With --complete the completion
// search then places what the week still owes (the week starts on Monday;
// the workbook is written once, with the completed week).

#include "schedule/completion.hpp"
#include "schedule/generator.hpp"
#include "schedule/layout.hpp"
#include "schedule/random.hpp"
#include "schedule/workbook.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

// Printed on standard output with exit code 0 when help is asked for, and on standard error with
// exit code 2 when the arguments are refused.
constexpr std::string_view usage =
    "usage: timetable-generate GROUPS.json TEACHERS.json [--seed N] [--start-day DAY] [--xlsx FILE]\n"
    "                          [--complete [--budget-ms N]]\n"
    "  DAY is one of sunday, monday, tuesday, wednesday, thursday, friday, saturday (default monday)\n"
    "  --complete places what the greedy week left, searching for at most N ms (default 2000)\n";

// The position of a name is cast to schedule::DayType when --start-day is parsed, so the order
// here must follow that enumeration. "tuesday", for example, becomes the value 2.
constexpr std::array<std::string_view, 7> dayNames = {"sunday",   "monday", "tuesday", "wednesday",
                                                      "thursday", "friday", "saturday"};

struct Options {
    bool help = false;
    std::string groupsFile;
    std::string teachersFile;
    // Empty when no --seed was given; main then leaves the generator's Random as it was.
    std::optional<std::uint64_t> seed;
    schedule::DayType startDay = schedule::DayType::MONDAY;
    std::optional<std::string> xlsxFile;
    bool complete = false;
    std::chrono::milliseconds budget = schedule::DEFAULT_COMPLETION_BUDGET;
};

void printError(const std::string& message) {
    const std::string line = "timetable-generate: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Changes only the ASCII letters A to Z, whatever the locale, which is enough to compare with
// dayNames.
std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The whole value must be digits. from_chars stops at the first other character, so "12x" parses
// as 12 but leaves end short of the value's end and is refused; "-1", an empty value and one too
// large for 64 bits set ec. The error is printed here, so callers only pass the failure on.
std::optional<std::uint64_t> numberOf(std::string_view option, std::string_view value) {
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size()) {
        printError(std::string(option) + " needs a non-negative integer, got \"" + std::string(value) + "\"");
        return std::nullopt;
    }
    return number;
}

std::optional<Options> parseArguments(int argc, char** argv) {
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            // Returns at once, so arguments after --help and the number of files are not checked.
            // A bad argument before it is still an error.
            options.help = true;
            return options;
        }
        if (arg == "--seed" && hasValue) {
            options.seed = numberOf(arg, argv[++i]);
            if (!options.seed) return std::nullopt;
        } else if (arg == "--complete") {
            options.complete = true;
        } else if (arg == "--budget-ms" && hasValue) {
            const auto budget = numberOf(arg, argv[++i]);
            if (!budget) return std::nullopt;
            // The minimum is taken before the cast, so a huge number cannot turn negative as a
            // signed count. The cap is 24 hours: 90000000 becomes 86400000.
            options.budget = std::chrono::milliseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(*budget, 86400000)));
        } else if (arg == "--start-day" && hasValue) {
            // Day names are accepted in any letter case. Since ++i moves to the value, argv[i] in
            // the error below is the day as the user typed it.
            const std::string day = lowerCase(argv[++i]);
            std::size_t index = 0;
            while (index < dayNames.size() && dayNames[index] != day) ++index;
            if (index == dayNames.size()) {
                printError("unknown day \"" + std::string(argv[i]) + "\"");
                return std::nullopt;
            }
            options.startDay = static_cast<schedule::DayType>(index);
        } else if (arg == "--xlsx" && hasValue) {
            options.xlsxFile = argv[++i];
        } else if (arg.starts_with("--")) {
            // Known options land here too when they are the last argument, because hasValue is
            // then false. An argument with a single dash, other than -h, is taken as a file name.
            printError("unknown or incomplete option " + std::string(arg));
            return std::nullopt;
        } else {
            files.emplace_back(arg);
        }
    }
    // Counted after the loop, so files and options may be mixed in any order; the first file is
    // the groups, the second the teachers.
    if (files.size() != 2) {
        printError("expected two input files, got " + std::to_string(files.size()));
        return std::nullopt;
    }
    if (options.complete && options.startDay != schedule::DayType::MONDAY) {
        printError("--complete completes a week from Monday; leave out --start-day");
        return std::nullopt;
    }
    options.groupsFile = files[0];
    options.teachersFile = files[1];
    return options;
}

// The library reads silently; the tool tells the planner what is wrong.
std::optional<std::string> checkReadable(const std::string& fileName) {
    // Only opening is tried here. Bad content shows up later, when ReadGroups or ReadTeachers
    // gives back nothing.
    std::ifstream file(fileName, std::ios::binary);
    if (!file) return "cannot read " + fileName + ": " + std::strerror(errno);
    return std::nullopt;
}

struct HalfCounts {
    std::uint64_t A = 0;
    std::uint64_t B = 0;
};

// Lessons of one group in the week: a whole-group lesson counts once for
// each half.
HalfCounts placedLessons(const std::vector<schedule::DayList>& week, const std::string& groupName) {
    HalfCounts placed;
    for (const schedule::DayList& day : week) {
        if (!day) continue;
        for (const schedule::Schedule& table : *day) {
            if (table.Group != groupName) continue;
            for (const schedule::Row& row : table.Table) {
                // The halves are counted apart: a row with a subject in both adds one to A and one
                // to B, a row with only the second half filled adds one to B alone.
                if (!row.Subject[0].empty()) ++placed.A;
                if (!row.Subject[1].empty()) ++placed.B;
            }
        }
    }
    return placed;
}

// Theory counts for both halves, practice for its own half. A subject with theory 10 and practice
// 4 for A and 6 for B adds 14 to A and 16 to B.
HalfCounts lessonsLeft(const schedule::Group& group) {
    HalfCounts left;
    for (const auto& [name, subject] : group.Subjects) {
        left.A += subject.Theory + subject.Practice.A;
        left.B += subject.Theory + subject.Practice.B;
    }
    return left;
}

// `before`, when given, holds the groups as they were before the week: what
// is left is then what they had less what the week placed (the completion
// search changes no counters of the generator's groups).
void printSummary(const schedule::Generator& gen, const std::vector<schedule::DayList>& week,
                  const schedule::GroupMap* before) {
    if (!gen.Groups) return;
    std::string text = "group: lessons placed this week / lessons still left\n";
    for (const auto& [name, group] : *gen.Groups) {
        const HalfCounts placed = placedLessons(week, name);
        HalfCounts left = lessonsLeft(group);
        if (before != nullptr) {
            // at() throws for a name it does not hold, so `before` must have every group of
            // gen.Groups; main copies it from there.
            const HalfCounts had = lessonsLeft(before->at(name));
            // The counts are unsigned, so the minimum keeps the difference from wrapping: 5 had
            // and 6 placed leave 0.
            left = {had.A - std::min(had.A, placed.A), had.B - std::min(had.B, placed.B)};
        }
        text += name + ": ";
        // Groups up to this size get a single pair of numbers, taken from half A.
        if (group.Quantity > schedule::MAX_COUNT_WITHOUT_SUBGROUPS) {
            text += "A " + std::to_string(placed.A) + " / " + std::to_string(left.A) + ", B " +
                    std::to_string(placed.B) + " / " + std::to_string(left.B) + "\n";
        } else {
            text += std::to_string(placed.A) + " / " + std::to_string(left.A) + "\n";
        }
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseArguments(argc, argv);
    if (!options) {
        std::fwrite(usage.data(), 1, usage.size(), stderr);
        return 2;
    }
    if (options->help) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    }

    // Tried before the readers run, so that a missing file is reported with the system's reason
    // and not as invalid content.
    for (const std::string* file : {&options->groupsFile, &options->teachersFile}) {
        if (const auto error = checkReadable(*file)) {
            printError(*error);
            return 1;
        }
    }
    schedule::Generator gen;
    gen.Day = options->startDay;
    gen.Groups = schedule::ReadGroups(options->groupsFile);
    if (!gen.Groups) {
        printError(options->groupsFile + " is not a valid groups file");
        return 1;
    }
    gen.Teachers = schedule::ReadTeachers(options->teachersFile);
    if (!gen.Teachers) {
        printError(options->teachersFile + " is not a valid teachers file");
        return 1;
    }
    std::optional<schedule::RandomSource> seeded;
    // gen.Random points into `seeded`, which therefore has to live as long as the generator is
    // used.
    if (options->seed) gen.Random = &seeded.emplace(*options->seed);

    std::unique_ptr<schedule::Workbook> workbook;
    std::string workbookFile;
    std::optional<std::string> workbookError;
    if (options->xlsxFile) {
        // A workbook that cannot be created does not stop the run: the error is kept, the week is
        // still generated and printed, and the exit code is 1 at the end.
        std::tie(workbook, workbookFile) = schedule::CreateXLSX(*options->xlsxFile);
        if (!workbook) {
            workbookError = "cannot create the workbook " + *options->xlsxFile +
                            " (its directory must exist and be writable)";
        }
    }

    // WriteXLSX names the sheet after the day before the generator's Day,
    // which Generate has just advanced; the whole file is saved after every
    // day.
    const schedule::GroupMap before = *gen.Groups;
    // The copy above has to come before this call, because generating lowers the lesson counters
    // in gen.Groups, while the completion and its summary start from the full ones.
    std::vector<schedule::DayList> week = schedule::generateWeek(
        gen, schedule::WeekEnd::afterSevenDays,
        [&](schedule::Generator& generator, schedule::DayType day, schedule::DayList& tables) {
            // The first failed write ends the writing for the remaining days. With --complete
            // nothing is written here, since the days may still gain lessons.
            if (workbook && !workbookError && !options->complete) {
                workbookError = generator.WriteXLSX(*workbook, workbookFile, tables, static_cast<int>(day));
            }
        });
    if (options->complete) {
        // Draws on from the generator's own source when it has one, so --seed governs the
        // completion search too.
        schedule::RandomSource& random = gen.Random != nullptr ? *gen.Random : schedule::processRandom();
        const schedule::Completion done = schedule::completeWeek(week, before, *gen.Teachers, random, options->budget);
        const std::string line = "completion: placed " + std::to_string(done.Placed) + " in " +
                                 std::to_string(done.Searched_ms) + " ms\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        if (workbook && !workbookError) {
            // The sheets are added only now, from the completed week, and the file is saved only
            // if adding them succeeded.
            workbookError = schedule::addWeekSheets(*workbook, week, schedule::DayType::MONDAY);
            if (!workbookError) workbookError = workbook->save(workbookFile);
        }
    }

    // Standard output gets the JSON alone, so it can be piped; the counts and errors go to
    // standard error.
    const std::string json = schedule::weekJSON(week);
    std::fwrite(json.data(), 1, json.size(), stdout);
    printSummary(gen, week, options->complete ? &before : nullptr);
    // Reported last, so that a workbook failure costs neither the JSON nor the summary.
    if (workbookError) {
        printError(*workbookError);
        return 1;
    }
    return 0;
}
