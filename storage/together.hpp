#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "storage/database.hpp"
#include "storage/operations.hpp"
#include "waiting/waiter.hpp"

// Reads that meet on one serving thread go to the server together.
//
// On a fiber, at most one read of a kind (the rows of a record type by key;
// a whole list of one) is out at a time on each serving thread. Reads of
// that kind that come meanwhile wait in line, and when the read out is
// answered the first of them reads once for all of them: one statement for
// all their keys (`WHERE ID IN (...)`), or one list whose text each of them
// gets. Inserts of new rows into one table go together the same way, one
// statement for several rows. Each read still sees the table as it was after its request arrived:
// the read it shares starts only after every request in it was read. Under
// load this saves the round trips to the server (its sends and receives,
// and the server's own work) and, for lists, the work of writing the text
// again; an unloaded server sees each read alone, as before. Off a fiber
// every read runs alone.
namespace storage {

namespace detail {

// One read waiting in a line of reads of its own type `Entry`, which
// derives from InLine<Entry>: a line holds one kind of read, and a leader
// finds those it reads for as what they are. It lives on its fiber's stack
// while the fiber waits, and only fibers of its own thread touch it (once
// that thread has ended, the thread that ends its fibers).
template <class Entry>
struct InLine {
    bool done = false;           // read by another: its outcome is in
    bool leads = false;          // to read for itself and `others`
    Entry* leader = nullptr;     // the read that took it in, until done
    std::vector<Entry*> others;  // those it reads for when it leads
    std::shared_ptr<waiting::Pause> pause;
};

// The reads of one kind on one thread: whether one is out, and who waits
// for the next.
template <class Entry>
struct Line {
    bool busy = false;
    std::vector<Entry*> waiting;
    std::size_t inside = 0;  // reads in line or out, which refer to it
    bool orphaned = false;   // its thread has ended: the last of them deletes it
};

// The most reads one read serves; more wait for the next one.
inline constexpr std::size_t mostTogether = 64;

// The line of reads `Entry` of `Kind` on this thread. A server destroys the
// event loops of its threads after they ended, and with them the fibers
// still waiting there: a line with reads inside outlives its thread until
// the last of them has left.
template <class Entry, class Kind>
Line<Entry>& lineOf() {
    struct Owner {
        Line<Entry>* line = new Line<Entry>;
        Owner() = default;
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
        ~Owner() {
            if (line->inside == 0) {
                delete line;
            } else {
                line->orphaned = true;
            }
        }
    };
    thread_local Owner owner;
    return *owner.line;
}

// A read's time in a line, from coming to it until its outcome is in.
template <class Entry>
class Inside {
public:
    explicit Inside(Line<Entry>& line) : line_(line) { ++line_.inside; }
    ~Inside() {
        if (--line_.inside == 0 && line_.orphaned) delete &line_;
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

private:
    Line<Entry>& line_;
};

// `next` reads for itself and `others`.
template <class Entry>
void handLead(Entry& next, std::span<Entry* const> others) {
    next.others.assign(others.begin(), others.end());
    for (Entry* other : others) other->leader = &next;
    next.leader = nullptr;
    next.leads = true;
    if (next.pause) next.pause->wake();
}

// After a read led by `me`: wakes those it read for, and hands the line to
// the first who waits (with up to mostTogether - 1 others) or frees it.
template <class Entry>
void passOn(Line<Entry>& line, Entry& me) {
    for (Entry* other : me.others) {
        other->done = true;
        if (other->pause) other->pause->wake();
    }
    if (line.waiting.empty()) {
        line.busy = false;
        return;
    }
    const std::size_t taken = std::min(line.waiting.size(), mostTogether);
    handLead(*line.waiting.front(), std::span<Entry* const>(line.waiting).subspan(1, taken - 1));
    line.waiting.erase(line.waiting.begin(), line.waiting.begin() + static_cast<std::ptrdiff_t>(taken));
}

// `me` leaves the line wherever it waits, as its fiber ends (its loop
// destroyed): from the line, from the read that took it in, or, handed the
// lead, by handing it on, so that nothing is handed or written to it
// afterwards and the line goes on.
template <class Entry>
void leave(Line<Entry>& line, Entry& me) {
    if (me.done) return;
    if (me.leads) {
        if (me.others.empty()) {
            passOn(line, me);
        } else {
            handLead(*me.others.front(), std::span<Entry* const>(me.others).subspan(1));
        }
        return;
    }
    std::erase(me.leader != nullptr ? me.leader->others : line.waiting, &me);
}

enum class Turn {
    lead,   // `me` reads, for itself and me.others
    done,   // another read for it
    alone,  // its time ran out in line: it reads alone (and fails at once)
};

// Marks the line busy and returns lead when no read is out; otherwise waits
// in line (by `waiter`, up to the request's deadline) for its turn. A read
// handed the lead when its deadline has passed hands it on to the next of
// those it would read for, and reads alone. `unbounded` is the wait for a
// waiter without a deadline.
template <class Entry>
Turn takeTurn(Line<Entry>& line, Entry& me, waiting::Waiter& waiter, std::chrono::milliseconds unbounded) {
    if (!line.busy) {
        line.busy = true;
        return Turn::lead;
    }
    line.waiting.push_back(&me);
    struct Leave {
        Line<Entry>& line;
        Entry& me;
        int exceptions = std::uncaught_exceptions();
        ~Leave() {
            if (std::uncaught_exceptions() != exceptions) leave(line, me);
        }
    } leaving{line, me};
    while (!me.done && !me.leads) {
        me.pause = waiter.pause();
        const waiting::Clock::time_point deadline = waiter.deadline();
        const std::chrono::milliseconds timeout =
            deadline == waiting::Clock::time_point::max()
                ? unbounded
                : std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - waiting::Clock::now()),
                           std::chrono::milliseconds(1));
        if (me.pause->wait(timeout) || me.done || me.leads) continue;
        // Past its time while still in line, it leaves and reads alone. Once
        // taken into a read it waits for that read, which ends by its
        // leader's deadline, no later than its own.
        if (me.leader == nullptr) {
            std::erase(line.waiting, &me);
            return Turn::alone;
        }
    }
    if (me.done) return Turn::done;
    // A read handed over past its own deadline would fail those it reads
    // for: the next of them leads instead, and it reads alone (which fails
    // at once).
    if (!me.others.empty() && waiter.deadline() <= waiting::Clock::now()) {
        handLead(*me.others.front(), std::span<Entry* const>(me.others).subspan(1));
        me.others.clear();
        return Turn::alone;
    }
    return Turn::lead;
}

// Ends the read of a leader whatever ends it (an exception included), so
// that those it read for learn their outcome and the line goes on.
template <class Entry>
class Leading {
public:
    Leading(Line<Entry>& line, Entry& me) : line_(line), me_(me) {}
    ~Leading() { passOn(line_, me_); }
    Leading(const Leading&) = delete;
    Leading& operator=(const Leading&) = delete;

private:
    Line<Entry>& line_;
    Entry& me_;
};

// Takes `me` (an InLine<Entry> with a `status`) through the line of `Kind`
// on this thread: when another read served it, its outcome; when its time
// ran out in line, or it leads none but itself, `alone()`; when it leads
// others, `together(entries)`, itself first, which sets the status of each.
template <class Kind, class Entry, class Alone, class Together>
Status takePart(Database& db, waiting::Waiter& waiter, Entry& me, Alone&& alone, Together&& together) {
    static_assert(std::is_base_of_v<InLine<Entry>, Entry>, "a read in a line of its own type");
    Line<Entry>& line = lineOf<Entry, Kind>();
    Inside<Entry> inside(line);
    switch (takeTurn(line, me, waiter, 2 * db.timeout())) {
        case Turn::done: return me.status;
        case Turn::alone: return alone();
        case Turn::lead: break;
    }
    Leading<Entry> leading(line, me);
    if (me.others.empty()) {
        me.status = alone();
        return me.status;
    }
    std::vector<Entry*> entries;
    entries.reserve(me.others.size() + 1);
    entries.push_back(&me);
    entries.insert(entries.end(), me.others.begin(), me.others.end());
    together(std::span<Entry* const>(entries));
    return me.status;
}

// One read by key.
template <StoredRecord T>
struct KeyRead : InLine<KeyRead<T>> {
    std::int64_t id = 0;
    T* record = nullptr;
    Status status = Status::unreachable;
    T row{};             // its row, kept until the whole statement succeeded
    bool found = false;
};

// "SELECT * FROM `table` WHERE `id` IN (?, ...) ORDER BY `id`" for 2, 4,
// ..., 64 keys (index 1 to 6); the keys of a read are padded with its last
// one to the next of these lengths, so that few statements are prepared.
template <StoredRecord T>
const std::string& selectKeys(std::size_t lengthIndex) {
    static const std::array<std::string, 7> texts = [] {
        std::array<std::string, 7> sql;
        const std::string id = quoteIdentifier(columnOf(&T::ID));
        for (std::size_t length = 1; length < sql.size(); ++length) {
            std::string marks = "?";
            for (std::size_t i = 1; i < (std::size_t{1} << length); ++i) marks += ", ?";
            sql[length] = selectAll<T>() + " WHERE " + id + " IN (" + marks + ") ORDER BY " + id;
        }
        return sql;
    }();
    return texts[lengthIndex];
}

// Reads the rows of `reads` (two or more) with one statement and gives each
// its outcome: its row, noRow, or the statement's failure (reported once).
template <StoredRecord T>
void readKeys(Database& db, std::span<KeyRead<T>* const> reads) {
    std::size_t lengthIndex = 1;
    while ((std::size_t{1} << lengthIndex) < reads.size()) ++lengthIndex;
    std::array<Value, mostTogether> keys;
    const std::size_t length = std::size_t{1} << lengthIndex;
    for (std::size_t i = 0; i < length; ++i) keys[i] = Value(reads[std::min(i, reads.size() - 1)]->id);
    Positions positions;
    T row{};
    const Status status = db.query(selectKeys<T>(lengthIndex), std::span(keys.data(), length),
                                   [&](const ResultRow& result) {
                                       row = T{};
                                       readRow(result, positions, row);
                                       for (KeyRead<T>* read : reads) {
                                           // The first row of a key, as a read of one row takes.
                                           if (!read->found && static_cast<std::uint64_t>(read->id) == row.ID) {
                                               read->row = row;
                                               read->found = true;
                                           }
                                       }
                                   });
    for (KeyRead<T>* read : reads) {
        if (!status) {
            read->status = status;
        } else if (!read->found) {
            read->status = Status::noRow;
        } else {
            *read->record = std::move(read->row);
            read->status = Status::ok;
        }
    }
}

// One read of a whole list as text.
struct TextRead : InLine<TextRead> {
    std::string* out = nullptr;
    Status status = Status::unreachable;
};

// One insert of a record that the database numbers.
template <StoredRecord T>
struct InsertOne : InLine<InsertOne<T>> {
    T* record = nullptr;
    Status status = Status::unreachable;
};

// The most rows one insert statement takes; a statement is prepared for
// each count up to it.
inline constexpr std::size_t mostRowsTogether = 16;

// "INSERT INTO `table` (...) VALUES (?, ...), ... RETURNING `id`" for
// `count` rows (2 to mostRowsTogether), every stored field but the key.
template <StoredRecord T>
const std::string& insertReturning(std::size_t count) {
    static const std::array<std::string, mostRowsTogether + 1> texts = [] {
        std::array<std::string, mostRowsTogether + 1> sql;
        std::string names;
        std::string marks;
        std::size_t index = 0;
        forEachField<T>([&](auto descriptor) {
            const std::string& column = columnsOf<T>()[index++];
            if (isKey<T>(descriptor)) return;
            names += (names.empty() ? "" : ", ") + quoteIdentifier(column);
            marks += marks.empty() ? "?" : ", ?";
        });
        for (std::size_t rows = 2; rows < sql.size(); ++rows) {
            std::string text = "INSERT INTO " + quoteIdentifier(T::table) + " (" + names + ") VALUES ";
            for (std::size_t i = 0; i < rows; ++i) text += (i == 0 ? "(" : ", (") + marks + ")";
            sql[rows] = text + " RETURNING " + quoteIdentifier(columnOf(&T::ID));
        }
        return sql;
    }();
    return texts[count];
}

// Inserts the records of `inserts` (two or more) with one statement and
// gives each its outcome and number. When the server refuses the statement
// (one row too long, a duplicate key) each record is inserted alone, so
// that only the rows at fault are refused, each reported on its own.
template <StoredRecord T>
void insertRecords(Database& db, std::span<InsertOne<T>* const> inserts) {
    std::vector<Value> values;
    values.reserve(inserts.size() * columnsOf<T>().size());
    for (const InsertOne<T>* one : inserts) {
        forEachField<T>([&](auto descriptor) {
            if (!isKey<T>(descriptor)) values.push_back(toValue(one->record->*descriptor.pointer));
        });
    }
    std::array<std::uint64_t, mostRowsTogether> ids{};
    std::size_t numbered = 0;
    const Status status = db.write(
        insertReturning<T>(inserts.size()), values,
        [&](const ResultRow& row) {
            if (numbered < ids.size()) readCell(ids[numbered++], row.cells.at(0), row.columns.at(0));
        },
        Database::Refusals::left);
    if (status.kind() == Status::refused) {
        for (InsertOne<T>* one : inserts) one->status = insert(db, *one->record);
        return;
    }
    // The server numbers the rows of one statement in the order they are
    // listed, rising.
    std::sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(numbered));
    for (std::size_t i = 0; i < inserts.size(); ++i) {
        inserts[i]->status = status;
        if (status && i < numbered) inserts[i]->record->ID = ids[i];
    }
}

}  // namespace detail

// The row whose primary key is `id` into `record`, as `alone()` reads it
// (readByKey or readFirstWhere on the key), or together with the other reads
// by key of T that wait on this thread. Returns noRow, or the failure, and
// leaves `record` as it was when there is no such row or the read fails; a
// statement shared by several reads that fails is reported once and fails
// them all. Off a fiber, and for a negative key, `alone()` reads.
template <StoredRecord T, class Alone>
Status readByKeyTogether(Database& db, std::int64_t id, T& record, Alone&& alone) {
    waiting::Waiter* waiter = waiting::current();
    if (waiter == nullptr || id < 0) return alone();
    detail::KeyRead<T> me;
    me.id = id;
    me.record = &record;
    return detail::takePart<detail::KeyRead<T>>(
        db, *waiter, me, alone, [&](std::span<detail::KeyRead<T>* const> reads) { detail::readKeys<T>(db, reads); });
}

// Inserts `record` as insert() does (an ID of 0 lets the database number
// it, and the number is stored into record.ID), or together with the other
// inserts into T's table that wait on this thread, in one statement.
// Returns `refused` when the server refused the row and `unreachable` when
// it could not be reached; a shared statement the server could not be
// asked fails them all. Off a fiber, and for a record with its ID set,
// insert() runs alone.
template <StoredRecord T>
Status insertTogether(Database& db, T& record) {
    waiting::Waiter* waiter = waiting::current();
    if (waiter == nullptr || record.ID != 0) return insert(db, record);
    detail::InsertOne<T> me;
    me.record = &record;
    return detail::takePart<detail::InsertOne<T>>(
        db, *waiter, me, [&] { return insert(db, record); },
        [&](std::span<detail::InsertOne<T>* const> inserts) {
            // More than one statement takes wait for the next.
            for (std::size_t first = 0; first < inserts.size(); first += detail::mostRowsTogether) {
                const auto part = inserts.subspan(first, std::min(detail::mostRowsTogether, inserts.size() - first));
                if (part.size() == 1) {
                    part[0]->status = insert(db, *part[0]->record);
                } else {
                    detail::insertRecords<T>(db, part);
                }
            }
        });
}

// Appends to `out` the text that `read(out)` appends (a whole list, which
// depends on nothing but the table `Kind` names), and returns its status;
// reads of the same kind that wait on this thread meanwhile share the next
// one, each getting a copy of its text. Off a fiber `read` runs alone.
template <class Kind, class Read>
Status readTextTogether(Database& db, std::string& out, Read&& read) {
    waiting::Waiter* waiter = waiting::current();
    if (waiter == nullptr) return read(out);
    detail::TextRead me;
    me.out = &out;
    return detail::takePart<Kind>(
        db, *waiter, me, [&] { return read(out); },
        [&](std::span<detail::TextRead* const> reads) {
            const std::size_t start = out.size();
            me.status = read(out);
            const std::string_view text = std::string_view(out).substr(start);
            for (detail::TextRead* other : reads.subspan(1)) {
                other->out->append(text);
                other->status = me.status;
            }
        });
}

}  // namespace storage
