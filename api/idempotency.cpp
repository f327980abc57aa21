#include "api/idempotency.hpp"

#include "api/json.hpp"
#include "api/resource.hpp"
#include "storage/operations.hpp"

#include <boost/beast/core/string.hpp>

#include <cstdio>

namespace api::idempotency {
namespace {

std::uint64_t secondsNow() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// FNV-1a over the bytes: the same on every instance and every build.
std::uint64_t digest(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    return hash;
}

void replay(const IdempotencyKey& kept, http::Response& response) {
    response.status = static_cast<unsigned>(kept.Status);
    response.body = kept.Answer;
    response.setHeader(replayedHeader, "true");
}

bool fresh(const IdempotencyKey& kept, std::uint64_t now) {
    return kept.Created + static_cast<std::uint64_t>(keptFor.count()) > now;
}

void refuse(http::Response& response, unsigned status, std::string_view message) {
    response.status = status;
    response.body = json::errorText(message);
}

}  // namespace

std::optional<std::string_view> keyOf(const http::Request& request) {
    for (const auto& [name, value] : request.headers) {
        if (boost::beast::iequals(name, header)) return std::string_view(value);
    }
    return std::nullopt;
}

bool validKey(std::string_view key) {
    if (key.empty() || key.size() > 255) return false;
    for (const char c : key) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

std::string requestFingerprint(const http::Request& request) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest(request.body)));
    return request.method + " " + request.path + " " + std::to_string(request.body.size()) + " " + hex;
}

Outcome createOnce(storage::Database& db, const http::Request& request, http::Response& response,
                   std::string_view key, const std::function<storage::Status(storage::Transaction&)>& insert,
                   std::string_view created, std::string_view failed) {
    if (!validKey(key)) {
        refuse(response, 400, "Idempotency-Key must be 1 to 255 printable ASCII characters");
        return Outcome::answered;
    }
    const std::string fingerprint = requestFingerprint(request);
    const std::string answer = json::resultText(created);
    const storage::Value keyValue{std::string(key)};
    const std::uint64_t now = secondsNow();

    bool unkept = false;
    std::optional<IdempotencyKey> kept;
    const storage::Status status = db.transaction("create with an Idempotency-Key", [&](storage::Transaction& transaction) {
        unkept = false;
        kept.reset();
        IdempotencyKey row{};
        const storage::Status found = storage::readFirstWhere(transaction, &IdempotencyKey::Key, keyValue, row);
        if (found.kind() == storage::Status::refused) {
            unkept = true;
            return found;
        }
        if (found.kind() == storage::Status::unreachable) return found;
        if (found && fresh(row, now)) {
            kept = row;
            return storage::Status(storage::Status::noRow);  // nothing to write
        }
        if (const storage::Status inserted = insert(transaction); !inserted) return inserted;
        // A key kept longer ago than a day is taken over by this request.
        IdempotencyKey keep{found ? row.ID : 0, std::string(key), fingerprint, 200, answer, now};
        return found ? storage::updateNonZero(transaction, keep) : storage::insert(transaction, keep);
    });
    if (unkept) return Outcome::unkept;
    if (resource::answeredUnavailable(status, response)) return Outcome::answered;
    if (!kept && status.kind() == storage::Status::refused) {
        // Either the insert was refused, or the same key was kept meanwhile
        // by a request served at the same time.
        IdempotencyKey row{};
        const storage::Status found = storage::readFirstWhere(db, &IdempotencyKey::Key, keyValue, row);
        if (resource::answeredUnavailable(found, response)) return Outcome::answered;
        if (found && fresh(row, now)) kept = row;
    }
    if (kept) {
        if (kept->Request != fingerprint) {
            refuse(response, 422, "Idempotency-Key was used for another request");
        } else {
            replay(*kept, response);
        }
        return Outcome::answered;
    }
    if (!status) {
        response.write(json::errorText(failed));
        return Outcome::answered;
    }
    response.write(answer);
    return Outcome::created;
}

}  // namespace api::idempotency
