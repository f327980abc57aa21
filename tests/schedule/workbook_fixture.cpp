// Writes the workbooks that check_workbook.py reads back with openpyxl:
//   DIR/fixture.xlsx         the four-group day and a day without groups
//   DIR/output/template.xlsx Template run from Wednesday with Debug set

#include "schedule/workbook.hpp"

#include "schedule/generator.hpp"
#include "schedule/layout.hpp"
#include "workbook_fixture.hpp"

#include <filesystem>
#include <iostream>

namespace {

using namespace schedule;

// Returns the exit code, so main can report and leave in one statement.
int fail(const std::string& what) {
    std::cerr << "workbook_fixture: " << what << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: workbook_fixture DIR");
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    // Removes the files of an earlier run, so the reader cannot pick up old workbooks. A directory
    // that does not exist is no error here.
    std::filesystem::remove_all(dir, error);
    std::filesystem::create_directories(dir / "output", error);
    if (error) return fail("cannot create " + (dir / "output").string() + ": " + error.message());

    auto [workbook, fileName] = CreateXLSX((dir / "fixture.xlsx").string());
    if (!workbook) return fail("CreateXLSX gave no workbook");
    Generator generator;
    generator.Day = DayType::TUESDAY;
    // A returned value carries the error text; an empty one means success.
    if (auto failed = generator.WriteXLSX(*workbook, fileName, fixture::fourGroups(), 1)) {
        return fail(*failed);
    }
    generator.Day = DayType::WEDNESDAY;
    if (auto failed = generator.WriteXLSX(*workbook, fileName, DayList(), 2)) return fail(*failed);

    Generator weekly = fixture::smallGenerator(DayType::WEDNESDAY);
    weekly.Debug = true;
    // Template takes no path, so the directory is entered first for its output to land there. This
    // comes after the first workbook, because a relative DIR would no longer lead to the right
    // place.
    std::filesystem::current_path(dir, error);
    if (error) return fail("cannot enter " + dir.string() + ": " + error.message());
    weekly.Template();
    return 0;
}
