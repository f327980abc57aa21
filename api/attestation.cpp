#include "api/attestation.hpp"

namespace api {

resource::SharedList<Attestation> attestations;

namespace {

const resource::Declaration<Attestation> declaration{
    .prefix = "/api/attestation/",
    .messages = {.updateFailed = "error update Attestation", .updated = "updated Attestation"},
    .dispatchUpdate = true,
    .list = &attestations,
};

}  // namespace

void AttestationRoute(const http::Request& request, http::Response& response) {
    resource::route(declaration, request, response);
}

void GetAttestations(const http::Request& request, http::Response& response) {
    resource::list(declaration, request, response);
}

void GetAttestationById(const http::Request& request, http::Response& response, std::int64_t id) {
    resource::getById<Attestation>(request, response, id);
}

void UpdateAttestation(const http::Request& request, http::Response& response) {
    resource::update(declaration, request, response);
}

}  // namespace api
