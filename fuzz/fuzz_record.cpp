// The request body reader into every record: any bytes end in a record or
// a readable error.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/json.hpp"
#include "model/records.hpp"

namespace {

template <class Record>
void readInto(std::string_view body) {
    Record record{};
    std::string error;
    if (!api::json::readRecord(body, record, error) && error.empty()) std::abort();
    // What was read writes back as JSON.
    static_cast<void>(api::json::recordText(record));
}

// The first byte picks the record, the rest is the body, so that each
// input is read once and the fuzzer learns per record.
template <class... Records>
void readOne(std::uint8_t pick, std::string_view body) {
    std::size_t index = 0;
    const std::size_t chosen = pick % sizeof...(Records);
    static_cast<void>(((index++ == chosen ? (readInto<Records>(body), true) : false) || ...));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    readOne<api::Attestation, api::Lesson, api::Semester, api::Studyplan, api::Subjecttype,
             api::Subjectofplan, api::Schedule, api::Scheduleofgroup, api::Teacher, api::Classroom,
             api::Building, api::Group, api::Specialty, api::Cycle, api::Professionalmodule,
             api::Subject, api::Subjectofgroup>(data[0], body);
    return 0;
}
