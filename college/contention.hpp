#pragma once

// One policy for a write that another writer won, for every use case that
// writes the stored timetable:
//  - the server's own retry: a statement or transaction that the database
//    rolled back (an InnoDB deadlock, a Galera certification failure) runs
//    again inside storage, at most galera::retryLimit times;
//  - the use case's retry: a write that met another writer's row (a taken
//    key of a teacher, room or half, or a lock held past its time-out) is
//    made again from its reading, at most `useCaseAttempts` times in all,
//    so that the checker then names what the other writer stored;
//  - the client: 409 with "Conflict" telling what happened, so that a page
//    reads the field and never the message (see Conflict).

#include "storage/database.hpp"

#include <string_view>

namespace college {

inline constexpr int useCaseAttempts = 6;

// Whether `status` says that another writer won: a key of ours taken, a
// deadlock or certification failure past the server's retries, or a lock
// not given up in time.
inline bool anotherWriterWon(storage::Status status) {
    return status.code() == storage::Status::duplicateKey || status.code() == storage::Status::deadlock ||
           status.code() == storage::Status::lockWaitTimeout;
}

// What a 409 answer says happened.
enum class Conflict {
    version,    // the group's timetable is no longer at the version named: read it again
    collision,  // the change collides with what is stored ("Conflicts" lists it)
    busy,       // other writers kept winning for every attempt: send it again
};

constexpr std::string_view conflictName(Conflict conflict) {
    switch (conflict) {
        case Conflict::version: return "version";
        case Conflict::collision: return "collision";
        case Conflict::busy: return "busy";
    }
    return "busy";
}

}  // namespace college
