/*
 * Runs a create at most once per client key while that key is kept, by storing the key, a
 * fingerprint of the request and the answer in the same transaction as the new record. createOnce
 * checks the key, locks its row, and then either picks up the kept answer or runs the caller's
 * insert and writes the key row. The lambda only records what happened in local variables; the
 * response is written after the transaction has ended, from those variables and the final status.
 */
#include "api/idempotency.hpp"

#include "api/json.hpp"
#include "storage/operations.hpp"

#include <boost/beast/core/string.hpp>
#include <openssl/evp.h>

#include <array>

namespace api::idempotency {
namespace {

// Wall-clock time, because the value is stored and later compared by other processes, for which a
// steady clock's count would mean nothing.
std::uint64_t secondsNow() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The SHA-256 of the bytes, in hexadecimal: the same on every instance
// and every build, and no body can be made to match another's.
std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first, so the byte 0xa7 becomes "a7"; a SHA-256 digest of 32 bytes gives
        // 64 characters.
        hex.push_back(hexDigits[digest[i] >> 4]);
        hex.push_back(hexDigits[digest[i] & 0x0f]);
    }
    return hex;
}

void replay(const IdempotencyKey& kept, http::Response& response) {
    response.status = static_cast<unsigned>(kept.Status);
    response.body = kept.Answer;
    response.setHeader(replayedHeader, "true");
}

bool fresh(const IdempotencyKey& kept, std::uint64_t now) {
    // Added rather than subtracted: with unsigned numbers, now - Created would wrap if another
    // instance's clock ran ahead. A key kept at 1000 is fresh up to 87399 and stale from 87400.
    return kept.Created + static_cast<std::uint64_t>(keptFor.count()) > now;
}

void refuse(http::Response& response, unsigned status, std::string_view message) {
    response.status = status;
    response.body = json::errorText(message);
}

}  // namespace

// The view points into the request's headers, so it must not outlive the request.
std::optional<std::string_view> keyOf(const http::Request& request) {
    for (const auto& [name, value] : request.headers) {
        if (boost::beast::iequals(name, header)) return std::string_view(value);
    }
    return std::nullopt;
}

bool validKey(std::string_view key) {
    if (key.empty() || key.size() > 255) return false;
    for (const char c : key) {
        // Bytes from 0x80 up fail either way: as negative values where char is signed, as values
        // above 0x7e where it is not.
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

std::string requestFingerprint(const http::Request& request) {
    return request.method + " " + request.path + " " + std::to_string(request.body.size()) + " " +
           sha256Hex(request.body);
}

Outcome createOnce(storage::Database& db, const http::Request& request, http::Response& response,
                   std::string_view key, const Insert& insert, storage::Status& refusal) {
    if (!validKey(key)) {
        refuse(response, 400, "Idempotency-Key must be 1 to 255 printable ASCII characters");
        return Outcome::answered;
    }
    const std::string fingerprint = requestFingerprint(request);
    const storage::Value keyValue{std::string(key)};
    const std::uint64_t now = secondsNow();

    bool unkept = false;
    bool refused = false;
    std::optional<IdempotencyKey> kept;
    http::Response answer;
    const storage::Status status = db.transaction("create with an Idempotency-Key", [&](storage::Transaction& transaction) {
        // Every run of the body starts from clean results, so nothing is left over from an earlier
        // run.
        unkept = false;
        refused = false;
        kept.reset();
        answer = http::Response{};
        IdempotencyKey row{};
        // Locked until the end: a request with the same key waits here and
        // then finds what this one kept.
        const storage::Status found = storage::lockFirstWhere(transaction, &IdempotencyKey::Key, keyValue, row);
        if (found.kind() == storage::Status::refused) {
            unkept = true;
            return found;
        }
        if (found.kind() == storage::Status::unreachable) return found;
        if (found && fresh(row, now)) {
            kept = row;
            return storage::Status(storage::Status::noRow);  // nothing to write
        }
        // The insert writes into `answer`, not `response`, so a create that fails later leaves no
        // success answer behind.
        if (const storage::Status inserted = insert(transaction, answer); !inserted) {
            refused = inserted.kind() == storage::Status::refused;
            return inserted;
        }
        // A key kept longer ago than a day is taken over by this request.
        IdempotencyKey keep{found ? row.ID : 0, std::string(key), fingerprint, answer.status, answer.body, now};
        // Reusing the stale row's ID rewrites that row instead of adding a second one with the
        // same key.
        return found ? storage::updateNonZero(transaction, keep) : storage::insert(transaction, keep);
    });
    // Tested first, since `status` may be a refusal here too and would otherwise pass for a
    // refused insert.
    if (unkept) return Outcome::unkept;
    if (json::answeredUnavailable(status, response)) return Outcome::answered;
    if (refused) {
        refusal = status;
        return Outcome::refused;
    }
    // With `refused` false, the refusal came from outside the caller's insert, such as from
    // writing the key row.
    if (!kept && status.kind() == storage::Status::refused) {
        // The same new key was kept meanwhile by a request served at the
        // same time (its insert met the key's unique index).
        IdempotencyKey row{};
        const storage::Status found = storage::readFirstWhere(db, &IdempotencyKey::Key, keyValue, row);
        if (json::answeredUnavailable(found, response)) return Outcome::answered;
        if (found && fresh(row, now)) kept = row;
    }
    // Must come before the test of `status`, which is noRow when the transaction found a fresh
    // key.
    if (kept) {
        if (kept->Request != fingerprint) {
            refuse(response, 422, "Idempotency-Key was used for another request");
        } else {
            replay(*kept, response);
        }
        return Outcome::answered;
    }
    if (!status) {
        refusal = status;
        return Outcome::refused;
    }
    // Only status and body are carried over, the same two that a replay restores.
    response.status = answer.status;
    response.write(answer.body);
    return Outcome::created;
}

}  // namespace api::idempotency
