/*
 * Turns a data source name into a Dsn, or into an error text that says which part is wrong.
 * parseDsn cuts the text into credentials, address, database name and parameters, hands each
 * server of a tcp list to parseAddress, and lastly lets readTimeouts overwrite the time-outs with
 * those found among the parameters. The first fault met ends the parse with nothing returned and
 * the reason in `error`. Dsn::addresses joins the first server, which is stored apart, and the
 * others into one list again.
 */
#include "storage/dsn.hpp"

#include <charconv>
#include <utility>

namespace storage {
namespace {

// "5s", "1500ms", "2m" as whole seconds, rounded up; nothing when the text
// is not such a duration or is zero.
std::optional<unsigned> parseSeconds(std::string_view text) {
    unsigned long long amount = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), amount);
    if (ec != std::errc{} || end == text.data()) return std::nullopt;
    // The unit is everything behind the digits, so a bare "5" and a compound "1m30s" (unit "m30s")
    // match no branch and are rejected.
    const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    unsigned long long seconds = 0;
    if (unit == "s") {
        seconds = amount;
    } else if (unit == "ms") {
        // Rounding up keeps a short duration from becoming zero: 500ms gives (500 + 999) / 1000 =
        // 1, and 1500ms gives 2.
        seconds = (amount + 999) / 1000;
    } else if (unit == "m") {
        seconds = amount * 60;
    } else {
        return std::nullopt;
    }
    if (seconds == 0 || seconds > 3600) return std::nullopt;
    return static_cast<unsigned>(seconds);
}

// Takes the time-outs from the parameters; false with `error` set when one
// of them is not a duration.
bool readTimeouts(Dsn& dsn, std::string& error) {
    std::string_view rest = dsn.params;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        // The last pair needs its own case: npos + 1 wraps to 0, so `rest` would stay unchanged
        // and the loop would never end.
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        // A name without '=' gets an empty value, which parseSeconds rejects, so a bare "timeout"
        // is an error.
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        unsigned* target = name == "timeout"        ? &dsn.connectTimeout
                           : name == "readTimeout"  ? &dsn.readTimeout
                           : name == "writeTimeout" ? &dsn.writeTimeout
                                                    : nullptr;
        // Other parameters are passed over without an error and remain in dsn.params. A time-out
        // given twice keeps the last value.
        if (target == nullptr) continue;
        const std::optional<unsigned> seconds = parseSeconds(value);
        if (!seconds) {
            error = "invalid data source name: " + std::string(name) +
                    " must be a duration such as 5s or 500ms (up to 1h)";
            return false;
        }
        *target = *seconds;
    }
    return true;
}

// One "host:port" of the address list; the port may be left out (3306),
// an IPv6 host is written in brackets; an empty host is 127.0.0.1.
std::optional<Address> parseAddress(std::string_view text, std::string& error) {
    Address address;
    const std::size_t bracket = text.rfind(']');
    std::size_t portColon = text.rfind(':');
    // A colon inside the brackets belongs to the IPv6 host: "[::1]" has no port, while in
    // "[::1]:3307" the last colon follows the bracket and starts one.
    if (bracket != std::string_view::npos && portColon != std::string_view::npos && portColon < bracket)
        portColon = std::string_view::npos;
    address.host = std::string(text.substr(0, portColon));
    if (portColon != std::string_view::npos) {
        const std::string_view port = text.substr(portColon + 1);
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
        // from_chars stops at the first character that is no digit, so `end` is compared too:
        // "33x" would otherwise pass as 33. A colon with nothing behind it fails through `ec`.
        if (ec != std::errc{} || end != port.data() + port.size() || address.port == 0 || address.port > 65535) {
            error = "invalid data source name: bad port \"" + std::string(port) + "\"";
            return std::nullopt;
        }
    }
    if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    if (address.host.empty()) address.host = "127.0.0.1";
    return address;
}

}  // namespace

// The order of the data source name is kept, first server in front. With a unix socket the list is
// empty, so callers must not count on an element.
std::vector<Address> Dsn::addresses() const {
    if (!socketPath.empty()) return {};
    std::vector<Address> all{{host, port}};
    all.insert(all.end(), others.begin(), others.end());
    return all;
}

// For "u:a:b@c@tcp(db1:3307,db2)/college" the last '@' ends the credentials "u:a:b@c", and their
// first ':' splits them into user "u" and password "a:b@c". A user name therefore cannot contain a
// colon.
std::optional<Dsn> parseDsn(std::string_view text, std::string& error) {
    Dsn dsn;
    // The password may hold any character, so the parts are found from the
    // right: parameters after the first '?' behind the address, the database
    // name after the last '/' before them, the address after the last '@'.
    const std::size_t addressEnd = text.rfind(')');
    const std::size_t question =
        text.find('?', addressEnd == std::string_view::npos ? 0 : addressEnd);
    if (question != std::string_view::npos) dsn.params = std::string(text.substr(question + 1));
    const std::string_view main = text.substr(0, question);
    const std::size_t slash = main.rfind('/');
    // A slash before the closing parenthesis is part of a socket path or the password, as in
    // "u@unix(/run/db.sock)", which names no database.
    if (slash == std::string_view::npos || (addressEnd != std::string_view::npos && slash < addressEnd)) {
        error = "invalid data source name: missing '/' before the database name";
        return std::nullopt;
    }
    dsn.database = std::string(main.substr(slash + 1));
    const std::size_t at = main.substr(0, slash).rfind('@');
    if (at == std::string_view::npos) {
        error = "invalid data source name: missing '@' before the address";
        return std::nullopt;
    }
    const std::string_view credentials = text.substr(0, at);
    const std::size_t colon = credentials.find(':');
    dsn.user = std::string(credentials.substr(0, colon));
    if (colon != std::string_view::npos) dsn.password = std::string(credentials.substr(colon + 1));
    if (dsn.user.empty()) {
        error = "invalid data source name: empty user name";
        return std::nullopt;
    }

    std::string_view rest = main.substr(at + 1, slash - at - 1);
    const std::size_t open = rest.find('(');
    const std::size_t close = rest.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        error = "invalid data source name: the address must read tcp(host:port) or unix(/path)";
        return std::nullopt;
    }
    const std::string_view protocol = rest.substr(0, open);
    const std::string_view address = rest.substr(open + 1, close - open - 1);
    rest = rest.substr(close + 1);
    if (protocol == "tcp") {
        if (address.empty()) {
            dsn.host = "127.0.0.1";
        } else {
            std::vector<Address> servers;
            for (std::string_view list = address;;) {
                const std::size_t comma = list.find(',');
                // `comma == 0` catches "a,,b" and a leading comma; the empty list catches a
                // trailing one, since "a," leaves nothing for the second round.
                if (comma == 0 || list.empty()) {
                    error = "invalid data source name: an empty server in the list of tcp(...)";
                    return std::nullopt;
                }
                std::optional<Address> server = parseAddress(list.substr(0, comma), error);
                if (!server) return std::nullopt;
                servers.push_back(std::move(*server));
                if (comma == std::string_view::npos) break;
                list = list.substr(comma + 1);
            }
            // The loop ends without an error only after adding a server, so front() is valid here.
            dsn.host = servers.front().host;
            dsn.port = servers.front().port;
            dsn.others.assign(servers.begin() + 1, servers.end());
        }
    } else if (protocol == "unix") {
        if (address.empty()) {
            error = "invalid data source name: unix() needs a socket path";
            return std::nullopt;
        }
        dsn.socketPath = std::string(address);
    } else {
        error = "invalid data source name: unknown protocol \"" + std::string(protocol) +
                "\" (expected tcp or unix)";
        return std::nullopt;
    }

    // `rest` now holds what stood between the first ')' and the slash, such as "x" in
    // "tcp(db1)x/college".
    if (!rest.empty()) {
        error = "invalid data source name: unexpected text after the address";
        return std::nullopt;
    }
    if (dsn.database.empty()) {
        error = "invalid data source name: empty database name";
        return std::nullopt;
    }
    if (!readTimeouts(dsn, error)) return std::nullopt;
    return dsn;
}

}  // namespace storage
