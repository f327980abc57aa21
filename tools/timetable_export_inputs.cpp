// timetable-export-inputs [DIR]
//
// Writes DIR/groups.json and DIR/teachers.json (DIR defaults to input/)
// from the college database, in the form the generator reads. The database
// source comes from the settings, as for the server (settings.json of the
// working directory, then TIMETABLE_DATABASE). Each file is replaced whole,
// so a generation running meanwhile reads the old file or the new one.

#include "college/generator_data.hpp"
#include "storage/database.hpp"
#include "web/config.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view usage = "usage: timetable-export-inputs [DIR]   (DIR defaults to input)\n";

void say(FILE* stream, const std::string& text) {
    const std::string line = "timetable-export-inputs: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h"))) {
        std::fwrite(usage.data(), 1, usage.size(), argc > 2 ? stderr : stdout);
        return argc > 2 ? 2 : 0;
    }
    const std::string dir = argc == 2 ? argv[1] : "input";

    const web::Settings settings = web::loadSettings();
    if (settings.database.empty()) {
        say(stderr, "no database source: set \"database\" in settings.json or TIMETABLE_DATABASE");
        return 1;
    }
    std::string error;
    const auto db = storage::Database::open(settings.database, error);
    // The failures of single reads say the same again; one line is enough.
    db->setFailureReporter([](std::string_view) {});
    college::CollegeTables tables;
    if (!error.empty() || !college::readCollegeTables(*db, college::INPUT_FILES, tables)) {
        say(stderr, "database unavailable" + (error.empty() ? std::string() : ": " + error));
        return 1;
    }

    const college::InputFiles files = college::inputFiles(tables);
    if (const auto failed = college::writeInputFiles(files, dir)) {
        say(stderr, *failed);
        return 1;
    }
    say(stdout, "wrote " + dir + "/groups.json (" + std::to_string(files.groupCount) + " groups) and " + dir +
                    "/teachers.json (" + std::to_string(files.teacherCount) + " teachers)");
    return 0;
}
