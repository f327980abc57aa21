#include "api/attestation.hpp"

namespace api {

resource::SharedList<Attestation> attestations;

namespace {

const resource::Declaration<Attestation> attestation{
    .prefix = "/api/attestation/",
    .messages = {.updateFailed = "error update Attestation", .updated = "updated Attestation"},
    .list = &attestations,
};

}  // namespace

const http::Handler AttestationRoute = resource::handler(attestation);

void GetAttestations(const http::Request& request, http::Response& response) {
    resource::list(attestation, request, response);
}

void GetAttestationById(const http::Request&, http::Response& response, std::int64_t id) {
    resource::one(attestation, response, id);
}

void UpdateAttestation(const http::Request& request, http::Response& response) {
    resource::update(attestation, request, response);
}

}  // namespace api
