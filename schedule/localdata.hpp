#pragma once

// Helpers of the generator: file reading and writing, and the JSON forms of
// the generator's records. The random source is in schedule/random.hpp.

#include "schedule/generator.hpp"

#include "jsonio/writer.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace schedule {

// The whole file as text (os::readFile); empty text when it cannot be read.
std::string readFile(const std::string& fileName);
// Creates or truncates the file (mode 0666 before umask) and writes `text`.
// Only a failure to create the file is returned.
std::optional<std::string> writeFile(const std::string& fileName, std::string_view text);

// JSON forms of the records, as jsonio::Writer derives them from their
// descriptions. packJSON indents with one tab per level and no trailing
// line feed; appendJSON writes the compact form. Field order is
// declaration order, map keys are in byte order, absent lists and maps are
// null, and <, > and & in texts are written as \u003c, \u003e, \u0026.
template <class T>
std::string packJSON(const T& value) {
    return jsonio::indented(value);
}
template <class T>
void appendJSON(std::string& out, const T& value) {
    jsonio::appendCompact(out, value);
}

// Decodes JSON text (the packJSON form) into `destination`; values that do
// not decode are skipped and the error is ignored.
void unpackJSON(std::string_view bytes, Generator& destination);

// Writes packJSON of the value to the file; error message or none.
std::optional<std::string> writeJSON(const std::string& fileName, const Generator& value);

}  // namespace schedule
