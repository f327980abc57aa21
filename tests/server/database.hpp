#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "storage/database.hpp"

// The private MariaDB that scripts/with-test-db.sh starts, for the tests
// that run the server against it.
namespace harness {

// Its data source name; empty when the tests run without it.
inline std::string testDsn() {
    const char* dsn = std::getenv("TIMETABLE_TEST_DATABASE");
    return dsn ? dsn : "";
}

// A handle on it whose every failure fails the current test; null, after
// failing the test, when it is not set or cannot be reached.
inline std::shared_ptr<storage::Database> openTestDatabase() {
    if (testDsn().empty()) {
        ADD_FAILURE() << "TIMETABLE_TEST_DATABASE is not set";
        return nullptr;
    }
    std::string error;
    auto db = storage::Database::open(testDsn(), error);
    if (!error.empty()) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    db->setFailureReporter([](std::string_view failure) { ADD_FAILURE() << failure; });
    return db;
}

}  // namespace harness
