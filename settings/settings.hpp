#pragma once

#include <memory>

#include "storage/database.hpp"

namespace settings {

// The one process-wide database handle. Start-up sets it once, before the
// server listens; afterwards it is only read. It is never null once set,
// even when the database could not be reached (every operation then fails).
inline std::shared_ptr<storage::Database> DB;

}  // namespace settings
