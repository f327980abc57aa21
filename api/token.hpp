#pragma once

#include <boost/describe.hpp>

#include <string>
#include <vector>

#include "http/message.hpp"

// Access tokens: a request proves who it comes from with a bearer token
// that the file "tokens.json" of the working directory lists. Neither the
// file's content nor a token is ever printed, logged or answered.
namespace api {

// One known client of "tokens.json".
struct token {
    std::string Name;   // label of the holder; not used by the check
    std::string Token;  // the value the client presents
};
BOOST_DESCRIBE_STRUCT(token, (), (Name, Token))

// The records of "tokens.json" (a JSON array of {"Name": ..., "Token": ...},
// keys matched exactly or else without regard to letter case, other keys
// ignored), read afresh on every call, in file order. The literal null is an
// empty list. A file that cannot be read or is not such an array gives an
// empty list and one short error line on the console.
std::vector<token> getTokens();

// Whether the request's token is listed: the first value of the
// Authorization header (absent counts as empty) with its first "Bearer "
// removed, compared byte for byte and in constant time with each non-empty
// Token of the file.
bool CheckToken(const http::Request& request);

// Wraps a handler of requests that may create or change rows: GET and HEAD
// pass; any other method needs a valid token, else the answer is 401 with
// {"Error":"access denied"} and `next` does not run.
http::Handler writesNeedToken(http::Handler next);

// "/api/access": {"Protected":p,"Valid":v}, whether writes need a token
// (`protectWrites`) and whether the request's token is listed, so that a
// page can check a key when it is entered and show itself read-only
// without one. It changes nothing and never shows a token.
http::Handler accessAnswer(bool protectWrites);

}  // namespace api
