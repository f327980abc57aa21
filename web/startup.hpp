#pragma once

namespace web {

// Runs the server: settings, database, log files, routes, then serving until
// the listener fails. Returns the process's exit status, which is always 0.
int run();

}  // namespace web
