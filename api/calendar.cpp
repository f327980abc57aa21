#include "api/resources.hpp"

namespace api {

}  // namespace api
