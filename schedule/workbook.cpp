// The generic XLSX model and its writing through libxlsxwriter.

#include "schedule/workbook.hpp"

#include "jsonio/utf8.hpp"

#include <xlsxwriter.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace schedule {

namespace {

// Limits of a sheet in the XLSX format.
constexpr std::size_t MAX_ROWS = 1048576;
// The row and cell checks in checkSheet and the range check in setColumnWidth keep column numbers
// within this, so they also fit the 16-bit lxw_col_t that writeSheet casts them to.
constexpr std::size_t MAX_COLUMNS = 16384;
constexpr std::size_t MAX_SHEET_NAME = 31;
constexpr std::size_t MAX_CELL_TEXT = 32767;
constexpr double MAX_COLUMN_WIDTH = 255;
constexpr double MAX_ROW_HEIGHT = 409;

// Lower case of the letters a spreadsheet compares sheet names by: Latin,
// Latin-1, Greek and Cyrillic capitals.
char32_t foldCase(char32_t c) {
    // In these ranges the small letter lies 0x20 above the capital, as A (0x41) and a (0x61).
    // 0xD7, the multiplication sign, and 0x3A2, which is unassigned, sit among the capitals
    // without being letters.
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    // This Cyrillic block lies 0x50 below its small letters: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

// Folds code point by code point, so the length never changes. The result serves only for
// comparing; the sheet keeps its name as given.
std::u32string foldedName(const std::u32string& name) {
    std::u32string out = name;
    std::transform(out.begin(), out.end(), out.begin(), foldCase);
    return out;
}

// Excel counts name length in UTF-16 units.
std::size_t utf16Length(const std::u32string& text) {
    std::size_t length = 0;
    // A code point above 0xFFFF takes a surrogate pair, so a name of 30 Latin letters and one
    // emoji counts 32 and is over the limit of 31.
    for (char32_t c : text) length += c > 0xFFFF ? 2 : 1;
    return length;
}

// Reads errno at the moment of the call, so a caller with another system call to make first must
// take the text before it.
std::string errnoText() { return std::error_code(errno, std::generic_category()).message(); }

// Removes the file at `path` on destruction unless released.
class FileRemover {
public:
    // An empty path stands for nothing to remove, which is how release() disarms the object.
    // Copying is deleted because two owners would both remove the file.
    explicit FileRemover(std::string path) : path_(std::move(path)) {}
    FileRemover(const FileRemover&) = delete;
    FileRemover& operator=(const FileRemover&) = delete;
    ~FileRemover() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    void release() { path_.clear(); }

private:
    std::string path_;
};

// Frees a book that is given up before workbook_close, which frees it itself; save therefore
// releases the pointer when it calls that.
struct WorkbookFree {
    void operator()(lxw_workbook* book) const { lxw_workbook_free(book); }
};

// Expects row and column counted from 1, so writeSheet adds one to its zero-based indexes before
// calling it.
std::string cellName(const Worksheet& sheet, std::size_t row, std::size_t column) {
    return "sheet \"" + sheet.name() + "\" row " + std::to_string(row) + " column " +
           std::to_string(column);
}

std::string libraryError(lxw_error error) { return lxw_strerror(error); }

// Checks what libxlsxwriter would either reject or write as a broken file.
std::optional<std::string> checkSheet(const Worksheet& sheet) {
    if (sheet.rows().size() > MAX_ROWS) {
        return "sheet \"" + sheet.name() + "\" has more than " + std::to_string(MAX_ROWS) +
               " rows";
    }
    std::size_t number = 0;
    for (const WorksheetRow& row : sheet.rows()) {
        // Counted up before the checks, so that messages number rows from 1; the column below
        // works the same way.
        ++number;
        if (row.cells().size() > MAX_COLUMNS) {
            return "sheet \"" + sheet.name() + "\" row " + std::to_string(number) +
                   " has more than " + std::to_string(MAX_COLUMNS) + " cells";
        }
        if (row.height() && (*row.height() < 0 || *row.height() > MAX_ROW_HEIGHT)) {
            return "sheet \"" + sheet.name() + "\" row " + std::to_string(number) +
                   " has a height outside 0 to 409";
        }
        std::size_t column = 0;
        for (const std::string& text : row.cells()) {
            ++column;
            // Decoding serves both checks: it fails on malformed UTF-8, and its code points give
            // the UTF-16 length, which the byte count of the text would overstate for non-Latin
            // text.
            const auto points = jsonio::decodeUtf8(text);
            if (!points) return "the text of " + cellName(sheet, number, column) + " is not valid UTF-8";
            if (utf16Length(*points) > MAX_CELL_TEXT) {
                return "the text of " + cellName(sheet, number, column) + " is longer than " +
                       std::to_string(MAX_CELL_TEXT) + " characters";
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> writeSheet(lxw_workbook* book, const Worksheet& sheet) {
    // The worksheet belongs to the book and is freed with it, so it needs no clean-up on the error
    // returns below.
    lxw_worksheet* out = workbook_add_worksheet(book, sheet.name().c_str());
    if (out == nullptr) return "cannot add the sheet \"" + sheet.name() + "\"";

    // Consecutive columns of equal width become one range, so that the
    // ranges never overlap.
    const auto& widths = sheet.columnWidths();
    // The map is sorted by column, so equal neighbours are adjacent. Widths of 10 set on columns
    // 1, 2, 3 and 5 give two calls, for zero-based columns 0 to 2 and 4 to 4; a missing column or
    // another width ends a range.
    for (auto it = widths.begin(); it != widths.end();) {
        auto last = it;
        while (std::next(last) != widths.end() && std::next(last)->first == last->first + 1 &&
               std::next(last)->second == it->second) {
            ++last;
        }
        const lxw_error error =
            worksheet_set_column(out, static_cast<lxw_col_t>(it->first - 1),
                                 static_cast<lxw_col_t>(last->first - 1), it->second, nullptr);
        if (error != LXW_NO_ERROR) {
            return "cannot set the width of column " + std::to_string(it->first) + " of sheet \"" +
                   sheet.name() + "\": " + libraryError(error);
        }
        // Goes on after the last column of the range just written, so each column is set once.
        it = std::next(last);
    }

    lxw_row_t rowIndex = 0;
    for (const WorksheetRow& row : sheet.rows()) {
        if (row.height()) {
            const lxw_error error = worksheet_set_row(out, rowIndex, *row.height(), nullptr);
            if (error != LXW_NO_ERROR) {
                return "cannot set the height of row " + std::to_string(rowIndex + 1) +
                       " of sheet \"" + sheet.name() + "\": " + libraryError(error);
            }
        }
        lxw_col_t columnIndex = 0;
        for (const std::string& text : row.cells()) {
            // An empty cell is not written, but columnIndex still moves past it, so the later
            // texts keep their columns.
            if (!text.empty()) {
                const lxw_error error =
                    worksheet_write_string(out, rowIndex, columnIndex, text.c_str(), nullptr);
                if (error != LXW_NO_ERROR) {
                    return "cannot write " + cellName(sheet, rowIndex + 1U, columnIndex + 1U) +
                           ": " + libraryError(error);
                }
            }
            ++columnIndex;
        }
        for (const MergedCells& merge : row.merges()) {
            // The model counts columns from 1 and the library from 0: column 2 with 2 extra cells
            // becomes 1 to 3. The index into the cells below is valid because mergeRight accepted
            // only ranges inside the row, and a row has no way to drop cells.
            const auto first = static_cast<lxw_col_t>(merge.column - 1);
            const auto last = static_cast<lxw_col_t>(merge.column - 1 + merge.extra);
            // The merge writes its text into the first cell again.
            const lxw_error error = worksheet_merge_range(
                out, rowIndex, first, rowIndex, last, row.cells()[merge.column - 1].c_str(), nullptr);
            if (error != LXW_NO_ERROR) {
                return "cannot merge " + cellName(sheet, rowIndex + 1U, merge.column) + ": " +
                       libraryError(error);
            }
        }
        ++rowIndex;
    }
    return std::nullopt;
}

}  // namespace

std::size_t WorksheetRow::addCell(std::string text) {
    cells_.push_back(std::move(text));
    // The size after the append is the new cell's number counted from 1, which can go straight to
    // mergeRight.
    return cells_.size();
}

std::optional<std::string> WorksheetRow::mergeRight(std::size_t column, std::size_t extra) {
    if (extra == 0) return "a merge needs at least one cell to the right";
    // The order matters: column is known to be at most the size before it is subtracted, so the
    // unsigned difference cannot wrap, and no sum can overflow. In a row of 5 cells, column 4 may
    // take 1 extra cell but not 2.
    if (column == 0 || column > cells_.size() || extra > cells_.size() - column) {
        return "the merge of column " + std::to_string(column) + " with " + std::to_string(extra) +
               " cells leaves the row's " + std::to_string(cells_.size()) + " cells";
    }
    for (const MergedCells& merge : merges_) {
        // Two ranges with both ends included overlap when each starts no later than the other
        // ends. Against a merge of columns 2 to 4, a new one of 4 to 5 fails (4 <= 4 and 2 <= 5),
        // while 5 to 6 passes.
        if (column <= merge.column + merge.extra && merge.column <= column + extra) {
            return "the merge of column " + std::to_string(column) +
                   " overlaps the merge of column " + std::to_string(merge.column);
        }
    }
    merges_.push_back({column, extra});
    return std::nullopt;
}

std::optional<std::string> Worksheet::setColumnWidth(std::size_t first, std::size_t last,
                                                     double width) {
    if (first == 0 || first > last || last > MAX_COLUMNS) {
        return "columns " + std::to_string(first) + " to " + std::to_string(last) +
               " are not a range within 1 to " + std::to_string(MAX_COLUMNS);
    }
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(width >= 0 && width <= MAX_COLUMN_WIDTH)) return "a column width must be from 0 to 255";
    // Stored column by column, so a later call can change part of an earlier range: 10 for columns
    // 2 to 4, then 20 for column 3, leaves 10, 20, 10.
    for (std::size_t column = first; column <= last; ++column) widths_[column] = width;
    return std::nullopt;
}

AddedSheet Workbook::addSheet(std::string name) {
    const auto points = jsonio::decodeUtf8(name);
    if (!points) return {nullptr, "the sheet name is not valid UTF-8"};
    // Must come before the apostrophe test, as front() and back() need a name that is not empty.
    if (points->empty()) return {nullptr, "the sheet name is empty"};
    if (utf16Length(*points) > MAX_SHEET_NAME) {
        return {nullptr, "the sheet name \"" + name + "\" is longer than 31 characters"};
    }
    // A byte search is enough: in valid UTF-8 these ASCII bytes never occur inside a longer
    // character, so name[bad] is a whole character.
    if (const auto bad = name.find_first_of("[]:*?/\\"); bad != std::string::npos) {
        return {nullptr, "the sheet name \"" + name + "\" contains the character " + name[bad]};
    }
    if (name.front() == '\'' || name.back() == '\'') {
        return {nullptr, "the sheet name \"" + name + "\" starts or ends with an apostrophe"};
    }
    const std::u32string folded = foldedName(*points);
    for (const Worksheet& sheet : sheets_) {
        // The decoded value is used without a test because each name passed the UTF-8 check above
        // before its sheet was added.
        if (foldedName(*jsonio::decodeUtf8(sheet.name())) == folded) {
            return {nullptr, "the workbook already has a sheet named \"" + sheet.name() + "\""};
        }
    }
    // A deque keeps its elements in place when it grows at the end, so the pointer stays good
    // while more sheets are added.
    return {&sheets_.emplace_back(std::move(name)), {}};
}

std::optional<std::string> Workbook::save(const std::string& path) const {
    // All sheets are checked before any file is created, so content that fails here leaves nothing
    // on disk to clean up.
    for (const Worksheet& sheet : sheets_) {
        if (auto error = checkSheet(sheet)) return "cannot save " + path + ": " + *error;
    }

    // The new file is written beside the target and renamed over it when
    // complete. Creating it here first also keeps libxlsxwriter from
    // printing its own warning when the directory is missing.
    static std::atomic<unsigned> saves{0};
    // The process number separates processes and the counter separates saves within one, so saves
    // to the same target running at once write different files, such as week.xlsx.part4711-0 and
    // week.xlsx.part4711-1.
    const std::string partial =
        path + ".part" + std::to_string(getpid()) + "-" + std::to_string(saves++);
    // O_EXCL refuses a name that already exists. The remover is set up only after this succeeds,
    // so a file that this call did not create is never removed.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return "cannot save " + path + ": " + errnoText();
    ::close(fd);
    FileRemover remover(partial);

    // Declared after the remover, so on an early return the book is freed first and the partial
    // file removed after it.
    std::unique_ptr<lxw_workbook, WorkbookFree> book(workbook_new(partial.c_str()));
    if (!book) return "cannot save " + path + ": out of memory";
    lxw_doc_properties properties{};
    // Given explicitly because the library would otherwise put in the current time, and two saves
    // of one workbook would differ.
    properties.created = created_;
    if (const lxw_error error = workbook_set_properties(book.get(), &properties); error != LXW_NO_ERROR) {
        return "cannot save " + path + ": " + libraryError(error);
    }
    for (const Worksheet& sheet : sheets_) {
        if (auto error = writeSheet(book.get(), sheet)) return "cannot save " + path + ": " + *error;
    }
    // workbook_close frees the workbook on every outcome.
    if (const lxw_error error = workbook_close(book.release()); error != LXW_NO_ERROR) {
        return "cannot save " + path + ": " + libraryError(error);
    }
    // Both names are in one directory, so the rename replaces the target in a single step and
    // readers see either the old file or the whole new one.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        return "cannot save " + path + ": " + errnoText();
    }
    // The partial name is gone after the rename, so there is nothing left to remove.
    remover.release();
    return std::nullopt;
}

std::optional<std::string> Workbook::bytes(std::string& out) const {
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(error);
    if (error) return "cannot find a directory for temporary files: " + error.message();
    std::string path = (dir / "timetable-XXXXXX.xlsx").string();
    // The 5 is the length of the suffix .xlsx, which mkstemps leaves alone while it replaces the
    // six X in place; hence path is a writable string.
    const int fd = ::mkstemps(path.data(), 5);
    if (fd < 0) return "cannot create a temporary file in " + dir.string() + ": " + errnoText();
    ::close(fd);
    // The file is this call's own (mkstemps made it), and goes on every way out.
    FileRemover remover(path);
    // The rename inside save puts the finished workbook in place of the empty file under the same
    // name, so the remover still covers it.
    if (auto failed = save(path)) return failed;

    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return "cannot read " + path + ": " + errnoText();
    // Earlier failures leave out as the caller gave it; a read that fails below can leave it
    // holding part of the file.
    out.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Taken before the close, which may change errno.
            const std::string reason = errnoText();
            ::close(in);
            return "cannot read " + path + ": " + reason;
        }
        if (n == 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(in);
    return std::nullopt;
}

}  // namespace schedule
