#pragma once

// An XLSX workbook kept in memory. libxlsxwriter can write a workbook only
// once, so the content lives here and every save writes the whole file anew.

#include <cstddef>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace schedule {

// A cell merged with the `extra` cells to its right; columns numbered from 1.
struct MergedCells {
    std::size_t column = 0;
    std::size_t extra = 0;
};

class WorksheetRow {
public:
    // Appends a cell after the last one and gives its column number (from 1).
    std::size_t addCell(std::string text);

    // Merges the cell in `column` with the `extra` cells to its right. Fails
    // when the range leaves the row's cells, is a single cell, or overlaps a
    // merge already made in this row.
    std::optional<std::string> mergeRight(std::size_t column, std::size_t extra);

    // Sets the row's height in points as a custom height.
    void setHeight(double points) { height_ = points; }

    const std::vector<std::string>& cells() const { return cells_; }
    const std::vector<MergedCells>& merges() const { return merges_; }
    std::optional<double> height() const { return height_; }

private:
    std::vector<std::string> cells_;
    std::vector<MergedCells> merges_;
    std::optional<double> height_;
};

class Worksheet {
public:
    explicit Worksheet(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }

    // Appends an empty row. References to rows stay valid while rows are added.
    WorksheetRow& addRow() { return rows_.emplace_back(); }
    std::deque<WorksheetRow>& rows() { return rows_; }
    const std::deque<WorksheetRow>& rows() const { return rows_; }

    // Sets the width of columns `first` to `last` (from 1, both included);
    // a later call overrides an earlier one column by column. Fails on a range
    // outside 1..16384 or a width outside 0..255.
    std::optional<std::string> setColumnWidth(std::size_t first, std::size_t last,
                                              double width);

    // Width of each column whose width was set, by column number.
    const std::map<std::size_t, double>& columnWidths() const { return widths_; }

private:
    std::string name_;
    std::deque<WorksheetRow> rows_;
    std::map<std::size_t, double> widths_;
};

struct AddedSheet {
    Worksheet* sheet = nullptr;  // null when adding failed
    std::string error;           // why adding failed
};

class Workbook {
public:
    // Appends an empty sheet. The name must not be empty, longer than 31
    // characters, contain any of []:*?/\, start or end with an apostrophe, be
    // invalid UTF-8, or equal the name of another sheet regardless of case.
    AddedSheet addSheet(std::string name);

    const std::deque<Worksheet>& sheets() const { return sheets_; }

    // Writes the whole workbook, all sheets in order, to `path`, as made
    // when this object was: every save of it gives the same bytes. The file
    // is replaced only once the new one is complete, so a failed save leaves
    // any earlier file as it was. Gives the reason on failure; prints
    // nothing on a failure to create the file.
    std::optional<std::string> save(const std::string& path) const;

    // The bytes of the saved workbook in `out`. The file is written under
    // a name of its own in the directory of temporary files and removed
    // before returning, so concurrent calls never share a file. Gives the
    // reason on failure.
    std::optional<std::string> bytes(std::string& out) const;

private:
    std::deque<Worksheet> sheets_;
    std::time_t created_ = std::time(nullptr);  // the file's creation time
};

}  // namespace schedule
