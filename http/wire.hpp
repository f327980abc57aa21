#pragma once

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

#include "http/message.hpp"

namespace http {

// An answer as it goes on the wire: its status line and header fields, then
// its body.
struct WireAnswer {
    std::string head;
    std::string body;

    std::array<boost::asio::const_buffer, 2> buffers() const {
        return {boost::asio::buffer(head), boost::asio::buffer(body)};
    }
};

// The wire answer for `response`; `head` drops the body but keeps its
// length, and a HEAD answer without a body states no length at all. `out`
// may be reused: its head keeps its capacity.
void toWire(Response& response, bool head, bool keepAlive, bool http10, WireAnswer& out);

// Moves the parsed `message` into `request`, whose strings keep what they
// hold room for; false when its target cannot be split into path and query
// (answered with 400).
bool toRequest(boost::beast::http::request<boost::beast::http::string_body>& message, Request& request);

}  // namespace http
