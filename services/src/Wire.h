#pragma once
// What every client of ours needs on the wire: percent-encoding, the database's path rules,
// reading a JSON reply with limits, and the error shapes the services answer with.

#include <rapidjson/document.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/Http.h"

namespace services::wire {

// Every byte outside the unreserved set (letters, digits, - . _ ~) as %XX.
std::string percentEncode(const std::string& text);
std::string percentDecode(const std::string& text);
// "a=1&b=2" from name/value pairs, each side percent-encoded.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields);
// The value of one field of a query string or form body ("a=1&b=2"), decoded; empty if absent.
std::string formField(const std::string& query, const std::string& name);

// Why a database path cannot be used, or empty. A path is keys separated by '/', with leading,
// trailing and doubled slashes ignored; a key holding . # $ [ ] or a control character is
// refused, as the database itself refuses it.
std::string pathProblem(const std::string& path);
// The path's keys, empty keys dropped.
std::vector<std::string> pathKeys(const std::string& path);
// "/a/b%20c" from a checked path: each key percent-encoded, slashes kept.
std::string encodedPath(const std::string& path);

// Parses a reply body; `what` names the reply in the error ("database reply to GET /users").
bool parseReply(const std::string& body, const std::string& what, rapidjson::Document& document,
                std::string& error);
// The value as compact JSON text.
std::string toJson(const rapidjson::Value& value);

// A failed exchange in one line for the caller: the transport's error, or the status and what
// the body says. Tokens never reach it: the address is not part of it.
std::string describeFailure(const engine::HttpResponse& response);

// The sign-in service's error code: the part of error.message before " : ", or empty when the
// body is not that service's error shape.
std::string signInErrorCode(const std::string& body);
// The database's error text: {"error" : "..."}; empty when the body is not that shape.
std::string databaseErrorText(const std::string& body);
// The social network's {"error":{"message","type","code"}}: false when the body is not that shape.
bool socialError(const std::string& body, std::string& message, int& code);

// Base64url without padding, as PKCE and our random tokens use it.
std::string base64Url(const unsigned char* bytes, std::size_t count);
// `count` bytes from the system's random source, base64url-encoded; empty if none could be read.
std::string randomToken(std::size_t count);
// The PKCE challenge of a verifier: base64url(SHA-256(verifier)).
std::string pkceChallenge(const std::string& verifier);

// A base address without trailing slashes, so "<base>/path" has exactly one.
std::string trimBase(const std::string& base);

// A string member of a JSON object; empty when the value is not an object or the member is
// missing or not a string.
std::string stringMember(const rapidjson::Value& object, const char* name);
// Seconds since the epoch on the wall clock (token expiries are wall-clock times).
double wallSeconds();

}  // namespace services::wire
