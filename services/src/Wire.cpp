/*
 * Turns text, forms, paths and JSON into what the services exchange, and reads their replies and
 * errors back. The functions keep no state between calls, and many report failure as "", which
 * callers must check. JSON replies pass through parseReply and its common limits. The error
 * readers each know one shape of reply, and describeFailure tries them in turn. base64Url serves
 * both the random tokens and the hashed challenge of a login.
 */
#include "Wire.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <chrono>
#include <cstdio>

#include "engine/Json.h"

namespace services::wire {

namespace {

bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replies of ours are small: a friends list, a page of scores, a player's record.
const engine::JsonLimits replyLimits{16u << 20, 64};

}  // namespace

std::string percentEncode(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Works on unsigned bytes, since a negative char would index outside `digits`. A blank becomes
  // "%20", a two-byte UTF-8 letter two groups such as "%C3%A9".
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += char(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// A "%" without two hex digits after it is kept, so "100%" comes back unchanged. "%41" gives 4 *
// 16 + 1 = 65, the letter A. percentEncode writes "+" as "%2B", so turning "+" into a blank does
// not harm its output.
std::string percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += percentEncode(name) + '=' + percentEncode(value);
  }
  return out;
}

// Gives the first field of that name. The query is split before decoding, so an encoded "&" stays
// inside its value, and "a=b=c" gives "b=c". Missing and empty fields both give "".
std::string formField(const std::string& query, const std::string& name) {
  std::size_t at = 0;
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string field = query.substr(at, end - at);
    const std::size_t equals = field.find('=');
    if (percentDecode(field.substr(0, equals)) == name)
      return equals == std::string::npos ? "" : percentDecode(field.substr(equals + 1));
    at = end + 1;
  }
  return "";
}

// Gives "" for a path that may be used, otherwise the reason it may not. The length is counted in
// bytes before encoding, slashes included.
std::string pathProblem(const std::string& path) {
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return "a path may not hold control characters";
    if (c == '.' || c == '#' || c == '$' || c == '[' || c == ']')
      return std::string("a path may not hold '") + char(c) + "'";
  }
  if (path.size() > 768) return "a path may not be longer than 768 bytes";
  return "";
}

// Empty keys are skipped, so "/scores//amy/" gives "scores" and "amy".
std::vector<std::string> pathKeys(const std::string& path) {
  std::vector<std::string> keys;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) keys.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return keys;
}

// Each key is encoded by itself, since percentEncode would turn the separating "/" into "%2F".
std::string encodedPath(const std::string& path) {
  std::string out;
  for (const std::string& key : pathKeys(path)) out += '/' + percentEncode(key);
  return out;
}

bool parseReply(const std::string& body, const std::string& what, rapidjson::Document& document,
                std::string& error) {
  return engine::Json::parse(body, what, document, error, replyLimits);
}

std::string toJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string describeFailure(const engine::HttpResponse& response) {
  if (!response.error.empty()) return response.status ? response.error + " (status " + std::to_string(response.status) + ")" : response.error;
  std::string detail = databaseErrorText(response.body);
  int code = 0;
  // The social shape is tried before the sign-in one: both keep a message inside an error object,
  // and signInErrorCode does not look at the type.
  if (detail.empty() && !socialError(response.body, detail, code)) detail = signInErrorCode(response.body);
  if (detail.empty()) {
    rapidjson::Document d;
    std::string ignored;
    // Play-Games-like errors: {"error":{"code":401,"message":"Login Required"}}
    if (parseReply(response.body, "reply", d, ignored) && d.IsObject() && d.HasMember("error") && d["error"].IsObject() &&
        d["error"].HasMember("message") && d["error"]["message"].IsString())
      detail = d["error"]["message"].GetString();
  }
  return "status " + std::to_string(response.status) + (detail.empty() ? "" : ": " + detail);
}

std::string signInErrorCode(const std::string& body) {
  rapidjson::Document d;
  std::string ignored;
  if (!parseReply(body, "sign-in reply", d, ignored) || !d.IsObject() || !d.HasMember("error")) return "";
  const rapidjson::Value& e = d["error"];
  if (!e.IsObject() || !e.HasMember("message") || !e["message"].IsString()) return "";
  const std::string message = e["message"].GetString();
  // Drops the explanation after the code: "WEAK_PASSWORD : too short" gives "WEAK_PASSWORD".
  // Without " : ", find gives npos and the whole message is kept.
  return message.substr(0, message.find(" : "));
}

std::string databaseErrorText(const std::string& body) {
  rapidjson::Document d;
  std::string ignored;
  if (!parseReply(body, "database reply", d, ignored) || !d.IsObject() || !d.HasMember("error") || !d["error"].IsString())
    return "";
  return d["error"].GetString();
}

// The outputs are written only when this returns true; a missing message or code then becomes ""
// or 0.
bool socialError(const std::string& body, std::string& message, int& code) {
  rapidjson::Document d;
  std::string ignored;
  if (!parseReply(body, "social reply", d, ignored) || !d.IsObject() || !d.HasMember("error")) return false;
  const rapidjson::Value& e = d["error"];
  if (!e.IsObject() || !e.HasMember("type") || !e["type"].IsString() || std::string(e["type"].GetString()) != "OAuthException")
    return false;
  message = e.HasMember("message") && e["message"].IsString() ? e["message"].GetString() : "";
  code = e.HasMember("code") && e["code"].IsInt() ? e["code"].GetInt() : 0;
  return true;
}

// Each 3 bytes become 4 characters of 6 bits. A rest of 1 byte gives 2 characters and a rest of 2
// gives 3, without "=" padding: bytes 4D 61 6E give "TWFu", 4D alone "TQ".
std::string base64Url(const unsigned char* bytes, std::size_t count) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < count; i += 3) {
    const unsigned v = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8 | bytes[i + 2];
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    out += alphabet[v & 63];
  }
  if (count - i == 1) {
    const unsigned v = unsigned(bytes[i]) << 16;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
  } else if (count - i == 2) {
    const unsigned v = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
  }
  return out;
}

// `count` is in bytes, not characters. "" means the random source failed, and the caller must then
// give up.
std::string randomToken(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (RAND_bytes(bytes.data(), int(count)) != 1) return "";
  return base64Url(bytes.data(), count);
}

// Hashes the verifier's text, not the random bytes behind it, as PKCE's S256 method requires. The
// 32-byte digest gives 43 characters.
std::string pkceChallenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64Url(digest, sizeof digest);
}

// Callers add paths that begin with "/", so the base must end without one.
std::string trimBase(const std::string& base) {
  std::string out = base;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// A missing member, another type and a non-object all give "", so callers need a single check.
std::string stringMember(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return "";
  auto m = object.FindMember(name);
  return m != object.MemberEnd() && m->value.IsString() ? std::string(m->value.GetString(), m->value.GetStringLength()) : "";
}

// Uses the system clock rather than a steady one, because expiry times are saved to file and
// compared after a restart.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace services::wire
