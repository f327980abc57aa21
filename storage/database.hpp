#pragma once

namespace storage {
class Database;
}
