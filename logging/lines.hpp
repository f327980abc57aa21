#pragma once

#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

// Building blocks of the console and log-file lines. A console line is its
// operands joined by single spaces plus a line feed, written to standard
// output in one write; a file line is appended to its file in one write.
namespace logging {

// Local time of one clock reading.
std::tm now();
// "09:05": hour of a 24-hour clock and minutes, two digits each.
std::string shortTime(const std::tm& time);
// The same, appended to `out`.
void appendShortTime(std::string& out, const std::tm& time);
// "9:05AM", appended to `out`: hour of a 12-hour clock without a leading
// zero, minutes, AM/PM.
void appendClockTime(std::string& out, const std::tm& time);

// The operands joined by one space each, with a line feed appended.
std::string join(std::initializer_list<std::string_view> operands);
// The same, into `line` (its old content dropped), so that a caller may keep
// one buffer for all its lines.
void joinInto(std::string& line, std::initializer_list<std::string_view> operands);
// Writes `line` to standard output as one write (retried only for the part
// a short write left over).
void writeConsole(std::string_view line);

enum class AppendResult { ok, openFailed, writeFailed };
// Appends `line` to the file `path` names at this moment, in one write,
// without ever creating it: what opening it for appending, writing and
// closing it again would do, without the cost of opening it for every line.
AppendResult appendToFile(const char* path, std::string_view line);
// The same for `text` of several whole lines, in one write; `written` is
// how many of its bytes reached the file.
AppendResult appendToFile(const char* path, std::string_view text, std::size_t& written);

// "[ HH:MM ] text" with single spaces: start-up confirmations and file trouble.
void printStamped(const std::tm& time, std::string_view text);
// The same line, appended to `out`.
void appendStamped(std::string& out, const std::tm& time, std::string_view text);

// `text` with every control character (below U+0020, U+007F, and U+0080 to
// U+009F) and every byte that is not valid UTF-8 written as a \xNN escape,
// so that text a client chose (a path, a body's error) can neither end a log
// line early nor send escape sequences to a terminal.
std::string printable(std::string_view text);
// The same, appended to `out`.
void appendPrintable(std::string& out, std::string_view text);

}  // namespace logging
