#include "api/attestation.hpp"

namespace api {

void AttestationRoute(const http::Request& /*request*/, http::Response& /*response*/) {}

}  // namespace api
