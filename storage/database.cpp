#include "storage/database.hpp"

namespace storage {

std::shared_ptr<Database> Database::open(const std::string& /*dsn*/, std::string& error) {
    error = "database support is not built yet";
    return std::make_shared<Database>();
}

}  // namespace storage
