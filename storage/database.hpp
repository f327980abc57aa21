#pragma once

#include <memory>
#include <string>

namespace storage {

// The process-wide handle to the college database: a pool of connections
// that all request threads share.
class Database {
public:
    // Opens a handle for a data source name of the form
    // user:password@tcp(host:port)/dbname?params or user:password@unix(/socket)/dbname
    // and tests one connection. Never returns null. When the test fails,
    // `error` receives the client's error text (never the password) and the
    // handle is returned all the same; later operations try to connect again.
    static std::shared_ptr<Database> open(const std::string& dsn, std::string& error);
};

}  // namespace storage
