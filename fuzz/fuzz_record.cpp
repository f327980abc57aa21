// The request body reader into every record: any bytes end in a record or
// a readable error.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/json.hpp"
#include "model/records.hpp"

namespace {

template <class... Records>
void readInto(std::string_view body) {
    (
        [&] {
            Records record{};
            std::string error;
            if (!api::json::readRecord(body, record, error) && error.empty()) std::abort();
            // What was read writes back as JSON.
            static_cast<void>(api::json::recordText(record));
        }(),
        ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    readInto<api::Attestation, api::Lesson, api::Semester, api::Studyplan, api::Subjecttype,
             api::Subjectofplan, api::Schedule, api::Scheduleofgroup, api::Teacher, api::Classroom,
             api::Building, api::Group, api::Specialty, api::Cycle, api::Professionalmodule,
             api::Subject, api::Subjectofgroup>(body);
    return 0;
}
