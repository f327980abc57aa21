#pragma once

// Creates that a client may send again without making a second row: a POST
// that carries an Idempotency-Key header is stored together with its key
// and its answer, in one transaction, and the same key sent again within a
// day is answered from what was stored, without writing anything.

#include <boost/describe.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"
#include "storage/database.hpp"

namespace api {

// One kept key, table `idempotency_key` (db/schema.sql). A database
// without the table keeps no keys; creates then work as without one.
struct IdempotencyKey {
    static constexpr std::string_view table = "idempotency_key";
    std::uint64_t ID = 0;
    std::string Key;
    std::string Request;  // what was asked with the key (see requestFingerprint)
    std::uint64_t Status = 0;
    std::string Answer;
    std::uint64_t Created = 0;  // seconds since 1970, by the instance's clock
};
BOOST_DESCRIBE_STRUCT(IdempotencyKey, (), (ID, Key, Request, Status, Answer, Created))

namespace idempotency {

inline constexpr std::string_view header = "Idempotency-Key";
// The header an answer from a kept key carries.
inline constexpr std::string_view replayedHeader = "Idempotent-Replayed";
inline constexpr std::chrono::seconds keptFor = std::chrono::hours(24);

// The value of the Idempotency-Key header, also when empty; nothing when
// the request has none.
std::optional<std::string_view> keyOf(const http::Request& request);

// A key is 1 to 255 printable ASCII characters.
bool validKey(std::string_view key);

// The method, the path and the SHA-256 of the body: a key sent again with
// another request is refused, not answered with the first one's answer,
// and no body can be made to pass for another.
std::string requestFingerprint(const http::Request& request);

enum class Outcome {
    created,   // inserted and kept with the key; `insert` wrote the success answer
    answered,  // the answer is written: the kept one, a refusal, or 503
    refused,   // the database refused the insert: nothing was kept, nothing answered yet
    unkept,    // the database keeps no keys: nothing was written, create as without one
};

// Inserts the record within the transaction it is given and, when that
// succeeds, writes the create's success answer into `answer`: the very
// answer the create gives without a key, so that the key only decides
// whether the create runs or what it answered is replayed.
using Insert = std::function<storage::Status(storage::Transaction&, http::Response& answer)>;

// Runs `insert` inside one transaction that also keeps `key` with the
// answer it wrote, unless the key was kept within the last day: then
// writes the kept answer and inserts nothing. The key's row is locked while
// the transaction decides, so that requests sending one key at once (a new
// key, or one kept longer than a day ago and taken over) make one row and
// are answered from it. A key kept for another request answers 422, a
// malformed key 400; an insert the database refused keeps nothing and
// leaves the answer to the caller (`refused`, with its status in
// `refusal`); a connection lost before the commit was confirmed answers
// 503, and the client's retry with the same key then finds out which way
// it went.
Outcome createOnce(storage::Database& db, const http::Request& request, http::Response& response,
                   std::string_view key, const Insert& insert, storage::Status& refusal);

}  // namespace idempotency
}  // namespace api
