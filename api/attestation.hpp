#pragma once

#include <cstdint>

#include "api/resource.hpp"
#include "http/mux.hpp"
#include "model/records.hpp"

namespace api {

// Reloaded by the attestation route when it needs the row count.
extern resource::SharedList<Attestation> attestations;

// The route of "/api/attestation/": the plain pattern, with an update; and
// its handler.
namespace routes {
extern const http::Route attestation;
}
extern const http::Handler& AttestationRoute;

// Its parts, served without the route's own log line.
void GetAttestations(const http::Request& request, http::Response& response);
void GetAttestationById(const http::Request& request, http::Response& response, std::int64_t id);
void UpdateAttestation(const http::Request& request, http::Response& response);

}  // namespace api
