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
    std::string params;      // the text after '?', kept for the record; none of them is needed
};

// Parses "user:password@tcp(host:port)/dbname?params" or
// "user:password@unix(/path/to/socket)/dbname?params". The password may be
// empty or absent ("user@tcp(...)"); the part in parentheses may be empty
// for tcp, which means 127.0.0.1:3306. On failure returns nothing and sets
// `error` to a text that names what is wrong but never contains the password.
std::optional<Dsn> parseDsn(std::string_view text, std::string& error);

}  // namespace storage
