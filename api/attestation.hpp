#pragma once

#include "http/message.hpp"

namespace api {

// Route handler of "/api/attestation/".
void AttestationRoute(const http::Request& request, http::Response& response);

}  // namespace api
