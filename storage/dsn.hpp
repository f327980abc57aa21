#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace storage {

// One parsed data source name.
struct Dsn {
    std::string user;
    std::string password;
    std::string host;        // tcp only
    unsigned port = 3306;    // tcp only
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
};

// Parses "user:password@tcp(host:port)/dbname?params" or
// "user:password@unix(/path/to/socket)/dbname?params". The password may be
// empty or absent ("user@tcp(...)"); the part in parentheses may be empty
// for tcp, which means 127.0.0.1:3306. On failure returns nothing and sets
// `error` to a text that names what is wrong but never contains the password.
std::optional<Dsn> parseDsn(std::string_view text, std::string& error);

}  // namespace storage
