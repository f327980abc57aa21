#pragma once

#include <string>
#include <vector>

#include "http/connection.hpp"
#include "http/loops.hpp"
#include "http/session.hpp"

namespace http {

using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;

// Accepts connections on `acceptor` and deals them to `loops` in turn, each
// served by a session of its own. When descriptors or memory run out it
// closes the connections idle longest; on any other failure it sets
// `failure` and stops the loops.
awaitable<void> acceptLoop(Acceptor& acceptor, Loops& loops, Shared& shared, std::string& failure);

// The endpoints that `listen` names; an empty host means every address.
std::vector<tcp::endpoint> listenEndpoints(asio::io_context& io, const std::string& listen,
                                           std::string& error);
// Opens, binds and listens on `endpoint`; false with `error` set when it
// cannot.
bool openAcceptor(Acceptor& acceptor, const tcp::endpoint& endpoint, std::string& error);

}  // namespace http
