#pragma once

#include <cstdint>

#include "api/records.hpp"
#include "api/resource.hpp"
#include "http/message.hpp"

namespace api {

// Reloaded by the attestation route when it needs the row count.
extern resource::SharedList<Attestation> attestations;

// Route handler of "/api/attestation/".
void AttestationRoute(const http::Request& request, http::Response& response);
// List handler: every attestation.
void GetAttestations(const http::Request& request, http::Response& response);
// By-id handler: one attestation, the zero record when there is none.
void GetAttestationById(const http::Request& request, http::Response& response, std::int64_t id);
// Update handler: "UPDATE" and "PATCH" of any path under the prefix.
void UpdateAttestation(const http::Request& request, http::Response& response);

}  // namespace api
