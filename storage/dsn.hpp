#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

// One database server of a tcp data source.
struct Address {
    std::string host;
    unsigned port = 3306;
    friend bool operator==(const Address&, const Address&) = default;
};

// One parsed data source name.
struct Dsn {
    std::string user;
    std::string password;
    std::string host;        // tcp only: the first (or only) server
    unsigned port = 3306;    // tcp only
    // tcp only: the further servers of a cluster, in the order listed after
    // the first; empty for a single server.
    std::vector<Address> others;
    std::string socketPath;  // unix only; empty for tcp
    std::string database;
    std::string params;      // the text after '?'
    // Seconds to wait for a connection, and for each read and write of a
    // statement: the parameters timeout, readTimeout and writeTimeout
    // ("3s", "500ms", "1m"; rounded up to whole seconds). Other parameters
    // (parseTime, charset, loc) change nothing: texts always travel as
    // utf8mb4 and temporal values as text.
    unsigned connectTimeout = 3;
    unsigned readTimeout = 5;
    unsigned writeTimeout = 5;

    // Every server in the order listed, the first one included; empty for
    // a unix socket.
    std::vector<Address> addresses() const;
};

// Parses "user:password@tcp(host:port)/dbname?params" or
// "user:password@unix(/path/to/socket)/dbname?params". The password may be
// empty or absent ("user@tcp(...)"); the part in parentheses may be empty
// for tcp, which means 127.0.0.1:3306. For a cluster the parentheses list
// several servers separated by commas, "tcp(h1:3306,h2:3306,h3:3306)"; a
// server without a port is on 3306. On failure returns nothing and sets
// `error` to a text that names what is wrong but never contains the password.
std::optional<Dsn> parseDsn(std::string_view text, std::string& error);

}  // namespace storage
