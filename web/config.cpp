/*
 * Builds the server's settings in layers: the defaults of Settings, then settings.json, then the
 * environment, each overriding the one before. The helpers write to a setting only when they find
 * a usable value, so a rejected one leaves the earlier layer's value in force. The database
 * source, task board and listen address are checked last, on the merged result. Problems go to the
 * console and loading continues, except that a bad week shape is handed back as an error text for
 * the caller to act on.
 */
#include "web/config.hpp"

#include <boost/json.hpp>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "logging/lines.hpp"
#include "os/file.hpp"
#include "storage/dsn.hpp"

namespace web {

namespace {

void say(const std::string& line) { logging::writeConsole(logging::join({line})); }

// Empty text is refused too, so "localhost:" has no valid port and std::stoul in isListenAddress
// never gets an empty string.
bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Takes the string `key` of `object` into `value`; reports a value of
// another type. True when `value` was set.
bool take(const boost::json::object& object, const char* key, std::string& value) {
    const auto* found = object.if_contains(key);
    if (found == nullptr) return false;
    if (!found->is_string()) {
        say(std::string("settings.json: \"") + key + "\" must be a string");
        return false;
    }
    value = std::string(found->as_string());
    return true;
}

// Only a JSON true or false counts: 1 or "true" in quotes is reported and `value` stays as it was.
bool takeFlag(const boost::json::object& object, const char* key, bool& value) {
    const auto* found = object.if_contains(key);
    if (found == nullptr) return false;
    if (!found->is_bool()) {
        say(std::string("settings.json: \"") + key + "\" must be true or false");
        return false;
    }
    value = found->as_bool();
    return true;
}

// The positive number `key` of `object`, if there is one; reports a value
// of another type or sign.
std::optional<double> takeNumber(const boost::json::object& object, const char* key) {
    const auto* found = object.if_contains(key);
    if (found == nullptr) return std::nullopt;
    // With `ec` passed in, a value that is not a number sets the error instead of throwing.
    boost::system::error_code ec;
    const double number = found->to_number<double>(ec);
    // Written as !(number > 0) so that a NaN would fail as well. The upper bound keeps the
    // callers' casts in range: 1e12 seconds times 1000 is 1e15, which fits in 64 bits.
    if (ec || !(number > 0) || number > 1e12) {
        say(std::string("settings.json: \"") + key + "\" must be a positive number");
        return std::nullopt;
    }
    return number;
}

// Time-outs are given in seconds, fractions allowed, and kept in whole milliseconds: 2.5 becomes
// 2500. A key that is absent or rejected leaves its default.
void takeLimits(const boost::json::object& object, http::Limits& limits) {
    for (auto [key, value] : {std::pair{"header_timeout", &limits.headerTimeout},
                              std::pair{"body_timeout", &limits.bodyTimeout},
                              std::pair{"idle_timeout", &limits.idleTimeout},
                              std::pair{"write_timeout", &limits.writeTimeout}}) {
        if (const auto seconds = takeNumber(object, key)) {
            *value = std::chrono::milliseconds(static_cast<std::int64_t>(*seconds * 1000));
        }
    }
    if (const auto bytes = takeNumber(object, "body_budget")) {
        limits.bodyBudget = static_cast<std::uint64_t>(*bytes);
    }
}

// "files" or "database"; another value is reported and changes nothing.
void takeGeneratorInputs(std::string_view where, std::string_view value, Settings& settings) {
    if (value == "files") {
        settings.generatorInputs = api::GeneratorInputs::files;
    } else if (value == "database") {
        settings.generatorInputs = api::GeneratorInputs::database;
    } else {
        // Names the source still in force, which for the environment variable may be the one
        // settings.json chose.
        say(std::string(where) + " must be \"files\" or \"database\"; the generator reads " +
            (settings.generatorInputs == api::GeneratorInputs::files ? "the input files" : "the database"));
    }
}

// A name's position is its day's index in WeekShape::periods (thursday is 3), so the order
// matters. Names match in lower case only.
constexpr std::array<std::string_view, schedule::TEACHING_DAYS> DAY_NAMES = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

}  // namespace

// Stops at the first problem found; `error` is written only then and is left untouched on success.
std::optional<schedule::WeekShape> parseWeekShape(const boost::json::value& value, std::string& error) {
    const auto fail = [&error](const std::string& why) {
        error = "settings.json: \"week_shape\" " + why;
        return std::nullopt;
    };
    if (!value.is_object()) return fail("must be an object {\"days\": {...}, \"daily_limit\": n}");
    const auto& object = value.as_object();
    // Checked before anything is read, so a misspelt "daily_limits" is refused instead of silently
    // leaving the default limit.
    for (const auto& [key, item] : object) {
        if (key != "days" && key != "daily_limit") return fail("has an unknown key \"" + std::string(key) + "\"");
    }
    schedule::WeekShape shape;
    // Starts from an empty week, so a day that "days" does not name holds no period.
    shape.periods = {};
    const auto* days = object.if_contains("days");
    if (days == nullptr || !days->is_object()) return fail("must have \"days\": an object of weekdays and their periods");
    for (const auto& [name, periods] : days->as_object()) {
        const auto* known = std::find(DAY_NAMES.begin(), DAY_NAMES.end(), std::string_view(name));
        if (known == DAY_NAMES.end()) {
            return fail("names the day \"" + std::string(name) + "\"; the days are monday to saturday");
        }
        const auto day = static_cast<std::size_t>(known - DAY_NAMES.begin());
        if (!periods.is_array()) return fail("day \"" + std::string(name) + "\" must list its periods");
        for (const auto& period : periods.as_array()) {
            // The type test must come first, because as_int64 throws on another kind. A period
            // written as 2.0 is parsed as a double and refused.
            if (!period.is_int64() || period.as_int64() < 0 ||
                period.as_int64() >= static_cast<std::int64_t>(schedule::NUM_TABLES)) {
                return fail("day \"" + std::string(name) + "\" has period " + boost::json::serialize(period) +
                            "; a period is a whole number from 0 to " + std::to_string(schedule::NUM_TABLES - 1));
            }
            // Bit n stands for period n: [0, 1, 2] gives 1 + 2 + 4 = 7. A period listed twice sets
            // the same bit again and changes nothing.
            shape.periods[day] = static_cast<std::uint16_t>(shape.periods[day] | (1U << period.as_int64()));
        }
    }
    // Catches an empty "days" object as well as days that all have empty lists.
    if (std::all_of(shape.periods.begin(), shape.periods.end(), [](std::uint16_t p) { return p == 0; })) {
        return fail("has no day with a period: the week would hold no lesson");
    }
    if (const auto* limit = object.if_contains("daily_limit")) {
        if (!limit->is_int64() || limit->as_int64() < 1 || limit->as_int64() > static_cast<std::int64_t>(schedule::NUM_TABLES)) {
            return fail("\"daily_limit\" must be a whole number from 1 to " + std::to_string(schedule::NUM_TABLES) +
                        ", not " + boost::json::serialize(*limit));
        }
        shape.dailyLimit = static_cast<std::uint64_t>(limit->as_int64());
    }
    return shape;
}

namespace {

void readFile(Settings& settings) {
    os::ReadFailure failure;
    const std::optional<std::string> text = os::readFile("settings.json", &failure);
    // A file that cannot be opened, such as a missing one, is passed over without a message,
    // leaving the defaults and the environment.
    if (!text && !failure.opened) return;
    boost::system::error_code ec;
    // A file that opened but could not be read counts as empty text.
    const boost::json::value root = boost::json::parse(text.value_or(std::string()), ec);
    // Empty text is not valid JSON, so a file that opened but could not be read is reported here.
    if (ec) {
        say("settings.json is not valid JSON: " + ec.message());
        return;
    }
    if (!root.is_object()) {
        say("settings.json must hold one JSON object");
        return;
    }
    const auto& object = root.as_object();
    take(object, "database", settings.database);
    take(object, "taskboard", settings.taskboard);
    take(object, "listen", settings.listen);
    takeFlag(object, "protect_writes", settings.protectWrites);
    takeLimits(object, settings.limits);
    if (const auto ms = takeNumber(object, "completion_budget_ms")) {
        // This setting is already in milliseconds, unlike the time-outs; a fraction is cut off, so
        // 1500.9 gives 1500.
        settings.completionBudget = std::chrono::milliseconds(static_cast<std::int64_t>(*ms));
    }
    // Only an absent key means no shape: a null goes to parseWeekShape and is refused as not being
    // an object.
    if (const auto* shape = object.if_contains("week_shape")) {
        settings.weekShape = parseWeekShape(*shape, settings.weekShapeError);
    }
    std::string inputs;
    if (take(object, "generator_inputs", inputs)) takeGeneratorInputs("settings.json: \"generator_inputs\"", inputs, settings);
}

// A variable that is set but empty still replaces the file's value, so an empty TIMETABLE_DATABASE
// makes the source count as not set.
void takeEnvironment(const char* name, std::string& value) {
    if (const char* text = std::getenv(name)) value = text;
}

}  // namespace

// Splits at the last colon, so "[::1]:8080" gives the host "[::1]" and the port "8080".
bool isListenAddress(std::string_view listen) {
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view port = listen.substr(colon + 1);
    // The digit and length tests run before std::stoul, which therefore sees at most 99999 and
    // cannot throw.
    if (!allDigits(port) || port.size() > 5 || std::stoul(std::string(port)) > 65535) return false;
    const std::string_view host = listen.substr(0, colon);
    if (host.starts_with('[')) return host.size() > 2 && host.ends_with(']');
    // An IPv6 host needs its brackets: "::1:80" leaves the host "::1" and is refused. An empty
    // host, as in ":80", passes.
    return host.find(':') == std::string_view::npos;
}

Settings loadSettings() {
    Settings settings;
    readFile(settings);
    takeEnvironment("TIMETABLE_DATABASE", settings.database);
    takeEnvironment("TIMETABLE_TASKBOARD", settings.taskboard);
    takeEnvironment("TIMETABLE_LISTEN", settings.listen);
    // The match is exact: "TRUE" or an empty value is reported and keeps what the file or the
    // default gave.
    if (const char* flag = std::getenv("TIMETABLE_PROTECT_WRITES")) {
        const std::string_view text = flag;
        if (text == "1" || text == "true") {
            settings.protectWrites = true;
        } else if (text == "0" || text == "false") {
            settings.protectWrites = false;
        } else {
            say("TIMETABLE_PROTECT_WRITES must be 1, true, 0 or false; writes stay " +
                std::string(settings.protectWrites ? "protected" : "open"));
        }
    }

    if (const char* inputs = std::getenv("TIMETABLE_GENERATOR_INPUTS")) {
        takeGeneratorInputs("TIMETABLE_GENERATOR_INPUTS", inputs, settings);
    }

    // The checks wait until both layers are merged, so a malformed address in the file goes
    // unreported when the environment replaces it.
    if (settings.database.empty()) {
        say("database source not set: put \"database\" in settings.json or set TIMETABLE_DATABASE");
    } else if (std::string error; !storage::parseDsn(settings.database, error)) {
        say("settings: " + error);
        // The emptied source also tells run() that the problem was already reported, so it does
        // not print the error from opening the database.
        settings.database.clear();
    }
    if (settings.taskboard.empty()) {
        say("task board address not set: put \"taskboard\" in settings.json or set TIMETABLE_TASKBOARD; /wekan answers not found");
    } else if (!(settings.taskboard.starts_with("http://") || settings.taskboard.starts_with("https://")) ||
               settings.taskboard.find_first_of(" \t\r\n") != std::string::npos) {
        say("task board address is not an absolute http:// or https:// URL; /wekan answers not found");
        // With the address emptied, wekanRedirect answers not found instead of redirecting to it.
        settings.taskboard.clear();
    }
    if (!isListenAddress(settings.listen)) {
        say("listen address \"" + settings.listen + "\" is not of the form :port or host:port; using :80");
        settings.listen = ":80";
    }
    return settings;
}

}  // namespace web
