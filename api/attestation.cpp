#include "api/attestation.hpp"

namespace api {

resource::SharedList<Attestation> attestations;

namespace {

const resource::Declaration<Attestation> attestationResource{
    .prefix = "/api/attestation/",
    .messages = {.updateFailed = "error update Attestation", .updated = "updated Attestation"},
    .list = &attestations,
};

}  // namespace

const http::Route routes::attestation = resource::route(attestationResource);
const http::Handler& AttestationRoute = routes::attestation.handler;

void GetAttestations(const http::Request& request, http::Response& response) {
    resource::list(attestationResource, request, response);
}

void GetAttestationById(const http::Request&, http::Response& response, std::int64_t id) {
    resource::one(attestationResource, response, id);
}

void UpdateAttestation(const http::Request& request, http::Response& response) {
    resource::update(attestationResource, request, response);
}

}  // namespace api
