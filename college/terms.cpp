/*
 * Reads, saves and removes terms with their days off, and hands them to the date arithmetic as
 * TermSpan values. A save runs badTerm on the text first and then writeTerm inside a transaction,
 * where a clash with other terms is judged against locked rows. Refusals travel in a DateOutcome
 * and storage failures in a Status, and saveTerm joins the two into one answer. Days off live in a
 * table of their own and are matched to their terms in memory.
 */
#include "college/terms.hpp"

#include "college/lesson_reads.hpp"
#include "storage/operations.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace college {

namespace {

using storage::Status;

std::string column(auto field) { return storage::quoteIdentifier(storage::columnOf(field)); }

// Caps an id at the largest signed 64-bit value, since a plain cast would turn a larger one
// negative.
std::int64_t keyOf(std::uint64_t id) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(id, std::numeric_limits<std::int64_t>::max()));
}

// Picks this row's days off out of a list that may hold those of other terms, and keeps their
// order, so the caller must pass them sorted.
Term termOf(const TermRow& row, const std::vector<TermDayOff>& daysOff) {
    Term term{row.ID, row.Name, row.FirstDay, row.LastDay, row.FirstWeek, row.IDSemester, {}};
    for (const TermDayOff& off : daysOff) {
        if (off.IDTerm == row.ID) term.DaysOff.push_back({off.FirstDay, off.LastDay, off.Note});
    }
    return term;
}

// Every term and every day off, each in order of its first day.
Status readRows(storage::Database& db, std::vector<TermRow>& rows, std::vector<TermDayOff>& daysOff) {
    static const std::string terms =
        "SELECT * FROM " + storage::tableOf<TermRow>() + " ORDER BY " + column(&TermRow::FirstDay) + ", " + column(&TermRow::ID);
    static const std::string offs = "SELECT * FROM " + storage::tableOf<TermDayOff>() + " ORDER BY " +
                                    column(&TermDayOff::FirstDay) + ", " + column(&TermDayOff::ID);
    if (const Status status = storage::readQuery(db, terms, {}, rows); !status) return status;
    return storage::readQuery(db, offs, {}, daysOff);
}

// The checks of a term that need no database: the first failing one.
std::optional<DateOutcome> badTerm(const Term& term) {
    // Malformed dates are looked for before anything else, because the comparisons below
    // dereference dateNamed without testing it.
    for (const auto& [key, text] : {std::pair{"FirstDay", &term.FirstDay}, std::pair{"LastDay", &term.LastDay}}) {
        if (!dateNamed(*text)) return DateOutcome::bad(key, std::string(key) + " must be a date YYYY-MM-DD, not \"" + *text + "\"");
    }
    for (const DayOffEntry& off : term.DaysOff) {
        if (!dateNamed(off.From) || !dateNamed(off.To)) {
            return DateOutcome::bad("DaysOff", "each day off needs From and To as dates YYYY-MM-DD");
        }
    }
    // An empty FirstWeek passes here and is stored as odd by writeTerm.
    if (!term.FirstWeek.empty() && !parityNamed(term.FirstWeek)) {
        return DateOutcome::refused("FirstWeek", "FirstWeek must be odd or even, not \"" + term.FirstWeek + "\"");
    }
    const Date first = *dateNamed(term.FirstDay);
    const Date last = *dateNamed(term.LastDay);
    if (last < first) return DateOutcome::refused("LastDay", "the term's last day comes before its first");
    for (const DayOffEntry& off : term.DaysOff) {
        const Date from = *dateNamed(off.From);
        const Date to = *dateNamed(off.To);
        if (to < from) return DateOutcome::refused("DaysOff", "a day off ends (" + off.To + ") before it begins (" + off.From + ")");
        // Days off may touch the term's edges: in a term ending 2026-12-30, a span up to that day
        // is accepted and one up to 2026-12-31 is refused.
        if (from < first || to > last) {
            return DateOutcome::refused("DaysOff", "the days off " + off.From + " to " + off.To + " lie outside the term");
        }
    }
    return std::nullopt;
}

// Writes the term within `tx` after locking every term, so that two
// writers cannot each add one of two overlapping terms.
Status writeTerm(storage::Transaction& tx, std::uint64_t id, const Term& term, DateOutcome& out) {
    static const std::string lockAll = "SELECT * FROM " + storage::tableOf<TermRow>() + " FOR UPDATE";
    static const std::string dropOffs =
        "DELETE FROM " + storage::tableOf<TermDayOff>() + " WHERE " + column(&TermDayOff::IDTerm) + " = ?";
    std::vector<TermRow> others;
    if (const Status status = storage::readQuery(tx, lockAll, {}, others); !status) return status;
    // Looked up among the locked rows, so the term cannot vanish between this test and the update.
    // Id 0 means a new term and skips the test.
    if (id != 0 && std::none_of(others.begin(), others.end(), [&](const TermRow& r) { return r.ID == id; })) {
        out = DateOutcome::missing("no term " + std::to_string(id));
        return Status::refused;
    }
    // badTerm must have accepted the term before this runs, as both dates are dereferenced
    // untested.
    const Date first = *dateNamed(term.FirstDay);
    const Date last = *dateNamed(term.LastDay);
    for (const TermRow& other : others) {
        // The term being replaced does not clash with itself; its old dates are about to go.
        if (other.ID == id) continue;
        const auto from = dateNamed(other.FirstDay);
        const auto to = dateNamed(other.LastDay);
        // Both ends count, so a term starting 2026-12-30 overlaps one that ends that day, while
        // one starting 2026-12-31 does not. Stored rows with unreadable dates are passed over.
        if (from && to && first <= *to && *from <= last) {
            out = DateOutcome::refused("FirstDay", "the term overlaps the term " + std::to_string(other.ID) + " \"" +
                                                       other.Name + "\" (" + other.FirstDay + " to " + other.LastDay + ")");
            return Status::refused;
        }
    }
    TermRow row{id, term.Name, term.FirstDay, term.LastDay, term.FirstWeek.empty() ? "odd" : term.FirstWeek,
                term.IDSemester};
    if (const Status status = id == 0 ? storage::insert(tx, row) : storage::updateEvery(tx, row); !status) return status;
    // The parameter `id` is still 0 for a new term, so from here on the key comes from `row`,
    // where the insert has to have put it.
    const storage::Value key(row.ID);
    // Stored days off are dropped and written anew, so an entry absent from `term` disappears.
    if (const Status status = tx.execute(dropOffs, std::span(&key, 1)); !status) return status;
    std::vector<TermDayOff> offs;
    for (const DayOffEntry& off : term.DaysOff) offs.push_back({0, row.ID, off.From, off.To, off.Note});
    if (const Status status = storage::insertRows<TermDayOff>(tx, offs, storage::Keys::assigned); !status) return status;
    // Set only once every write has succeeded; a return on a storage failure above leaves `out` as
    // the caller passed it.
    out = DateOutcome::done();
    out.id = row.ID;
    return Status::ok;
}

}  // namespace

// Outside every term the parity has no value and becomes an empty string, while the weekday is
// still named.
DayAnswer dayAnswer(const DayFacts& facts) {
    return DayAnswer{dateName(facts.date), facts.term, facts.week,
                     facts.parity ? std::string(parityName(*facts.parity)) : "",
                     std::string(schedule::weekdayName(static_cast<schedule::DayType>(facts.weekday))), facts.teaching,
                     facts.note};
}

DateOutcome readTerms(storage::Database& db, std::vector<Term>& terms) {
    std::vector<TermRow> rows;
    std::vector<TermDayOff> daysOff;
    if (const Status status = readRows(db, rows, daysOff); !status) return DateOutcome::failure(status);
    // Cleared only after both reads succeed, so on failure the caller's terms stay as they were.
    terms.clear();
    for (const TermRow& row : rows) terms.push_back(termOf(row, daysOff));
    return DateOutcome::done();
}

DateOutcome readTerm(storage::Database& db, std::uint64_t id, Term& term) {
    TermRow row;
    const Status status = storage::readByKey(db, keyOf(id), row);
    // Tested before the general failure, so that an unknown id answers as missing and not as a
    // storage error.
    if (status.kind() == Status::noRow) return DateOutcome::missing("no term " + std::to_string(id));
    if (!status) return DateOutcome::failure(status);
    std::vector<TermDayOff> daysOff;
    if (const Status read = storage::readWhere(db, &TermDayOff::IDTerm, storage::Value(id), daysOff); !read) {
        return DateOutcome::failure(read);
    }
    // readWhere is given no order, so the days off are sorted here; YYYY-MM-DD text compares in
    // date order.
    std::sort(daysOff.begin(), daysOff.end(), [](const TermDayOff& a, const TermDayOff& b) { return a.FirstDay < b.FirstDay; });
    term = termOf(row, daysOff);
    return DateOutcome::done();
}

Status readCalendar(storage::Database& db, std::vector<TermSpan>& spans) {
    std::vector<TermRow> rows;
    std::vector<TermDayOff> daysOff;
    if (const Status status = readRows(db, rows, daysOff); !status) return status;
    spans.clear();
    // Maps a term's id to its position in `spans`. A position stays right when push_back moves the
    // elements, which a pointer would not.
    std::map<std::uint64_t, std::size_t> index;
    for (const TermRow& row : rows) {
        const auto first = dateNamed(row.FirstDay);
        const auto last = dateNamed(row.LastDay);
        // A term whose dates cannot be read is left out, and as it gets no index its days off fall
        // away below.
        if (!first || !last) continue;
        index[row.ID] = spans.size();
        // An unknown parity name counts as odd. Rows come sorted by first day and `spans` keeps
        // that order, by which dayFacts picks among overlapping terms.
        spans.push_back({row.ID, *first, *last, parityNamed(row.FirstWeek).value_or(Parity::odd), {}});
    }
    for (const TermDayOff& off : daysOff) {
        const auto at = index.find(off.IDTerm);
        const auto first = dateNamed(off.FirstDay);
        const auto last = dateNamed(off.LastDay);
        if (at != index.end() && first && last) spans[at->second].daysOff.push_back({*first, *last, off.Note});
    }
    return Status::ok;
}

DateOutcome saveTerm(storage::Database& db, std::uint64_t id, const Term& term) {
    if (auto bad = badTerm(term)) return std::move(*bad);
    DateOutcome out;
    const Status status = db.transaction("save a term", [&](storage::Transaction& tx) { return writeTerm(tx, id, term, out); });
    if (status) return out;
    // writeTerm describes a missing or overlapping term in `out` and returns refused, so that
    // description is the answer. When `out` says done although the transaction failed, the storage
    // is at fault, perhaps after writeTerm had finished, and its status is reported.
    if (out.kind != DateOutcome::Kind::done) return out;
    return DateOutcome::failure(status);
}

DateOutcome removeTerm(storage::Database& db, std::uint64_t id) {
    TermRow row;
    // Read only to tell a missing term from a failed removal; the row's contents are not used.
    const Status found = storage::readByKey(db, keyOf(id), row);
    if (found.kind() == Status::noRow) return DateOutcome::missing("no term " + std::to_string(id));
    if (!found) return DateOutcome::failure(found);
    static const std::string dropOffs =
        "DELETE FROM " + storage::tableOf<TermDayOff>() + " WHERE " + column(&TermDayOff::IDTerm) + " = ?";
    const Status status = db.transaction("remove a term", [&](storage::Transaction& tx) {
        const storage::Value key(id);
        // The days off go in the same transaction as their term, so a failure in between cannot
        // leave a term stripped of them.
        if (const Status dropped = tx.execute(dropOffs, std::span(&key, 1)); !dropped) return dropped;
        return storage::removeByKey<TermRow>(tx, id);
    });
    if (!status) return DateOutcome::failure(status);
    DateOutcome out = DateOutcome::done();
    out.id = id;
    return out;
}

// Names the first table found missing, trying the date tables before those missingTable checks. A
// lookup that fails ends the search with no name, so an empty answer can also mean that the
// question could not be settled.
std::optional<std::string> missingDateTable(storage::Database& db) {
    for (const std::string_view table : DATE_TABLES) {
        bool exists = true;
        if (!storage::tableExists(db, table, exists)) return std::nullopt;
        if (!exists) return std::string(table);
    }
    return missingTable(db);
}

}  // namespace college
