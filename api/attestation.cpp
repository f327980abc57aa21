/*
 * Serves attestation forms from two declarations over one record type. The first, at
 * "/api/attestation/", is a named constant because its route and the three free functions at the
 * end all read it. The second, at "/api/attestations/", is used only by its own route and runs
 * checkAttestation on a form, which refuses a blank or repeated name.
 */
#include "api/attestation.hpp"

#include "api/checks.hpp"
#include "api/resources.hpp"

namespace api {

// The first declaration points here with .list; the second one names no list.
resource::SharedList<Attestation> attestations;

namespace {

// Must stay above the route built from it: objects of one file are initialised in the order they
// are written.
const resource::Declaration<Attestation> attestationResource{
    .prefix = "/api/attestation/",
    .messages = {.updateFailed = "error update Attestation", .updated = "updated Attestation"},
    .list = &attestations,
};

}  // namespace

const http::Route routes::attestation = resource::route(attestationResource);
// A reference to the handler inside the route, not a second handler.
const http::Handler& AttestationRoute = routes::attestation.handler;

namespace {

// A form needs a name, one no other form has.
std::optional<resource::FieldError> checkAttestation(storage::Database& db, const Attestation& form,
                                                     storage::Status& status) {
    // A view into form.Name, so no copy is made; it holds only as long as the form does.
    const std::string_view name = checks::trimmed(form.Name);
    if (name.empty()) return resource::FieldError{"the name is empty", "Name", "blank"};
    // The form's own row is left out by ID, so an update that keeps its name is no duplicate. An
    // unreachable database is told through status, not through the returned error.
    const auto others = checks::othersNamed(db, form, &Attestation::Name, name, status);
    // Several rows may share the name already; the answer gives the ID of the first one read.
    if (!others.empty()) return checks::duplicate("an attestation form of this name", "Name", others.front().ID);
    return std::nullopt;
}

}  // namespace

// Attestation forms as a resource of our own, beside the plain one above
// (which has no create): added and changed here by the pages, answered like
// the teaching load.
const http::Route routes::attestations = resource::route(resource::Declaration<Attestation>{
    .prefix = "/api/attestations/",
    .messages = {.createFailed = "error add attestation form", .created = "added attestation form",
                 .updateFailed = "error update attestation form", .updated = "updated attestation form"},
    .logging = resource::Logging::once,
    .methods = resource::Methods{resource::Refusal::everywhere, resource::notSupported},
    .bound = resource::Bound::none,
    .byId = resource::missingAnswers("no such attestation form"),
    .updateOf = resource::UpdateOf::existingRow,
    .failures = resource::Failures::httpStatus,
    .results = resource::Results::messageAndId,
    .updateSets = resource::UpdateSets::everyField,
    .check = checkAttestation,
});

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
