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

// The method, the path and a digest of the body: a key sent again with
// another request is refused, not answered with the first one's answer.
std::string requestFingerprint(const http::Request& request);

enum class Outcome {
    created,   // inserted and kept with the key; the success answer is written
    answered,  // the answer is written: the kept one, a refusal, or 503
    unkept,    // the database keeps no keys: nothing was written, create as without one
};

// Runs `insert` inside one transaction that also keeps `key` with the
// answer `created` (status 200), unless the key was kept within the last
// day: then writes the kept answer and inserts nothing. A key kept for
// another request answers 422, a malformed key 400; an insert the database
// refused answers `failed` (status 200) and keeps nothing; a connection
// lost before the commit was confirmed answers 503, and the client's retry
// with the same key then finds out which way it went.
Outcome createOnce(storage::Database& db, const http::Request& request, http::Response& response,
                   std::string_view key, const std::function<storage::Status(storage::Transaction&)>& insert,
                   std::string_view created, std::string_view failed);

}  // namespace idempotency
}  // namespace api
