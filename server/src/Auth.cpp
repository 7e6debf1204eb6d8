#include "Auth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Http.h"
#include <rapidjson/document.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "Crypto.h"
#include "Web.h"

namespace fs = std::filesystem;

namespace nibblebox::server {
namespace {

constexpr size_t keyBytes = 32;
const char jsonType[] = "application/json; charset=utf-8";

void identityError(http::Response& response, const std::string& code) {
  response.status = 400;
  response.setContent("{\"error\":{\"code\":400,\"message\":\"" + code + "\",\"errors\":[{\"message\":\"" + code +
                           "\",\"domain\":\"global\",\"reason\":\"invalid\"}]}}",
                       jsonType);
}

std::string str(const std::string& text) { return quoteJson(text); }

// Where this request reached the server, for the picture addresses handed back.
std::string baseOf(const http::Request& request) {
  static const std::regex host(R"([A-Za-z0-9.\-]+(:[0-9]{1,5})?|\[[0-9A-Fa-f:.]+\](:[0-9]{1,5})?)");
  const std::string given = request.header("Host");
  return "http://" + (std::regex_match(given, host) ? given : std::string("127.0.0.1"));
}

// A body's fields, JSON or form, as the clients send either.
std::map<std::string, std::string> bodyFields(const http::Request& request, bool& parsed) {
  std::map<std::string, std::string> strings;
  std::map<std::string, bool> flags;
  parsed = true;
  if (request.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
    for (auto& [name, value] : decodeForm(request.body)) strings.emplace(name, value);
    return strings;
  }
  parsed = request.body.empty() || jsonFields(request.body, strings, flags);
  return strings;
}

}  // namespace

bool Auth::loadKey(const std::string& dataDir, std::string& error) {
  const std::string path = (fs::path(dataDir) / "token-signing.key").string();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      struct stat info {};
      ::fstat(fd, &info);
      if ((info.st_mode & 077) != 0) {
        ::fchmod(fd, 0600);
        log(path + " could be read by others; it is now its owner's only");
      }
      std::string key(keyBytes + 1, '\0');
      const ssize_t got = ::read(fd, key.data(), key.size());
      ::close(fd);
      if (got == static_cast<ssize_t>(keyBytes)) {
        key.resize(keyBytes);
        signingKey = std::move(key);
        return true;
      }
      // A key of the wrong size signs nothing we issued: keep it aside, start a new one. Id
      // tokens given before are refused, and the games refresh them.
      std::error_code ignored;
      fs::rename(path, path + ".broken-" + std::to_string(std::time(nullptr)), ignored);
      log(path + " is not a signing key; moved it aside and made a new one");
    }
    const std::string key = randomBytes(keyBytes);
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) continue;  // made by another start at the same moment: read that one
    const bool written = ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(out) == 0;
    ::close(out);
    if (written) {
      signingKey = key;
      return true;
    }
    ::unlink(path.c_str());
  }
  error = "cannot read or make the signing key " + path;
  return false;
}

std::string Auth::issueIdToken(const std::string& uid) {
  const int64_t now = nowSeconds();
  const std::string header = base64Url("{\"alg\":\"HS256\",\"typ\":\"JWT\"}");
  const std::string payload =
      base64Url("{\"iss\":\"nibblebox-server\",\"aud\":\"nibblebox\",\"sub\":" + str(uid) + ",\"user_id\":" + str(uid) +
                ",\"iat\":" + std::to_string(now) + ",\"exp\":" + std::to_string(now + tokenSeconds) +
                ",\"firebase\":{\"sign_in_provider\":\"facebook.com\"}}");
  return header + "." + payload + "." + base64Url(hmacSha256(signingKey, header + "." + payload));
}

bool Auth::verify(const std::string& token, Identity& who) const {
  const size_t first = token.find('.');
  const size_t second = first == std::string::npos ? first : token.find('.', first + 1);
  if (second == std::string::npos || signingKey.empty()) return false;
  const std::string signedPart = token.substr(0, second);
  std::string signature, payload;
  if (!fromBase64Url(token.substr(second + 1), signature) || !sameBytes(signature, hmacSha256(signingKey, signedPart)) ||
      !fromBase64Url(token.substr(first + 1, second - first - 1), payload)) {
    return false;
  }
  rapidjson::Document claims;
  claims.Parse(payload.c_str(), payload.size());
  if (claims.HasParseError() || !claims.IsObject() || !claims.HasMember("user_id") || !claims["user_id"].IsString() ||
      !claims.HasMember("exp") || !claims["exp"].IsInt64()) {
    return false;
  }
  who.uid = claims["user_id"].GetString();
  who.expires = claims["exp"].GetInt64();
  return who.expires > nowSeconds() && validKey(who.uid);
}

std::string Auth::accountFor(const std::string& playerId, bool& isNew) {
  auto lock = store.lock();
  isNew = false;
  {
    Statement row(store.handle(), "SELECT local_id FROM accounts WHERE player_id = ?1");
    if (row.bind(1, playerId).row()) return row.text(0);
  }
  // 28 letters and digits, the form of the hosted service's user ids.
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string id;
  for (unsigned char c : randomBytes(28)) id += letters[c % 62];
  const bool made = store.transaction([&](sqlite3* db) {
    Statement insert(db, "INSERT INTO accounts (local_id, player_id, created) VALUES (?1, ?2, ?3)");
    return insert.bind(1, id).bind(2, playerId).bind(3, nowSeconds()).run();
  });
  isNew = made;
  return made ? id : "";
}

bool Auth::checkKey(const http::Request& request, http::Response& response) const {
  const std::string given = request.param("key");
  if (given.empty()) {
    response.status = 403;
    response.setContent("{\"error\":{\"code\":403,\"message\":\"The request is missing a valid API key.\","
                         "\"status\":\"PERMISSION_DENIED\"}}",
                         jsonType);
    return false;
  }
  if (!sameBytes(given, apiKey)) {
    response.status = 400;
    response.setContent("{\"error\":{\"code\":400,\"message\":\"API key not valid. Please pass a valid API key.\","
                         "\"status\":\"INVALID_ARGUMENT\"}}",
                         jsonType);
    return false;
  }
  return true;
}

void Auth::install(http::Router& routes) {
  routes.post("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp",
            [this](const http::Request& q, http::Response& r) {
              if (checkKey(q, r)) signIn(q, r);
            });
  routes.post("/identitytoolkit.googleapis.com/v1/accounts:lookup", [this](const http::Request& q, http::Response& r) {
    if (checkKey(q, r)) lookup(q, r);
  });
  routes.post("/securetoken.googleapis.com/v1/token", [this](const http::Request& q, http::Response& r) {
    if (checkKey(q, r)) refresh(q, r);
  });
}

void Auth::signIn(const http::Request& request, http::Response& response) {
  bool parsed = false;
  const auto fields = bodyFields(request, parsed);
  if (!parsed) {
    identityError(response, "INVALID_IDP_RESPONSE : the body is not JSON");
    return;
  }
  const auto field = [&fields](const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  if (field("requestUri").empty()) {
    identityError(response, "MISSING_REQUEST_URI");
    return;
  }
  std::string postBody = field("postBody");
  const auto form = decodeForm(postBody);
  if (formValue(form, "providerId") != "facebook.com") {
    identityError(response, "INVALID_CREDENTIAL_OR_PROVIDER_ID : Invalid IdP response/credential: providerId");
    return;
  }
  const std::string accessToken = formValue(form, "access_token");
  Player player;
  if (!social.playerForToken(accessToken, player)) {
    identityError(response, "INVALID_IDP_RESPONSE : Unsuccessful debug_token response from Facebook");
    return;
  }
  bool isNew = false;
  const std::string uid = accountFor(player.id, isNew);
  if (uid.empty()) {
    identityError(response, "INVALID_IDP_RESPONSE : the account could not be saved");
    return;
  }
  const std::string refreshToken = randomToken(32);
  {
    auto lock = store.lock();
    store.transaction([&](sqlite3* db) {
      Statement insert(db, "INSERT INTO refresh_tokens (hash, local_id, created) VALUES (?1, ?2, ?3)");
      return insert.bind(1, sha256Hex(refreshToken)).bind(2, uid).bind(3, nowSeconds()).run();
    });
  }
  const std::string photo = Social::pictureUrl(baseOf(request), player.id);
  std::string body = "{\"kind\":\"identitytoolkit#VerifyAssertionResponse\",\"providerId\":\"facebook.com\",\"localId\":" +
                     str(uid) + ",\"federatedId\":" + str("http://facebook.com/" + player.id) +
                     ",\"displayName\":" + str(player.name) + ",\"photoUrl\":" + str(photo) +
                     ",\"idToken\":" + str(issueIdToken(uid)) + ",\"refreshToken\":" + str(refreshToken) +
                     ",\"expiresIn\":\"" + std::to_string(tokenSeconds) + "\"";
  if (isNew) body += ",\"isNewUser\":true";
  body += ",\"oauthAccessToken\":" + str(accessToken) + "}";
  response.setHeader("Cache-Control", "no-store");
  response.setContent(body, jsonType);
}

void Auth::lookup(const http::Request& request, http::Response& response) {
  bool parsed = false;
  const auto fields = bodyFields(request, parsed);
  const auto token = fields.find("idToken");
  Identity who;
  if (!parsed || token == fields.end() || !verify(token->second, who)) {
    identityError(response, "INVALID_ID_TOKEN");
    return;
  }
  std::string playerId;
  int64_t created = 0;
  {
    auto lock = store.lock();
    Statement row(store.handle(), "SELECT player_id, created FROM accounts WHERE local_id = ?1");
    if (row.bind(1, who.uid).row()) {
      playerId = row.text(0);
      created = row.number(1);
    }
  }
  Player player;
  if (playerId.empty() || !social.findPlayer(playerId, player)) {
    identityError(response, "USER_NOT_FOUND");
    return;
  }
  const std::string photo = Social::pictureUrl(baseOf(request), player.id);
  response.setContent(
      "{\"kind\":\"identitytoolkit#GetAccountInfoResponse\",\"users\":[{\"localId\":" + str(who.uid) +
          ",\"displayName\":" + str(player.name) + ",\"photoUrl\":" + str(photo) +
          ",\"providerUserInfo\":[{\"providerId\":\"facebook.com\",\"rawId\":" + str(player.id) +
          ",\"federatedId\":" + str("http://facebook.com/" + player.id) + ",\"displayName\":" + str(player.name) +
          ",\"photoUrl\":" + str(photo) + "}],\"createdAt\":\"" + std::to_string(created * 1000) + "\"}]}",
      jsonType);
}

void Auth::refresh(const http::Request& request, http::Response& response) {
  bool parsed = false;
  auto fields = bodyFields(request, parsed);
  for (const auto& [name, value] : request.params) fields.emplace(name, value);
  const std::string grant = fields.count("grant_type") ? fields["grant_type"] : "";
  const std::string token = fields.count("refresh_token") ? fields["refresh_token"] : "";
  if (grant != "refresh_token") {
    identityError(response, "INVALID_GRANT_TYPE");
    return;
  }
  if (token.empty()) {
    identityError(response, "MISSING_REFRESH_TOKEN");
    return;
  }
  std::string uid;
  {
    auto lock = store.lock();
    Statement row(store.handle(), "SELECT local_id FROM refresh_tokens WHERE hash = ?1");
    if (row.bind(1, sha256Hex(token)).row()) uid = row.text(0);
  }
  if (uid.empty()) {
    identityError(response, "INVALID_REFRESH_TOKEN");
    return;
  }
  const std::string idToken = issueIdToken(uid);
  response.setHeader("Cache-Control", "no-store");
  response.setContent("{\"id_token\":" + str(idToken) + ",\"access_token\":" + str(idToken) + ",\"expires_in\":\"" +
                           std::to_string(tokenSeconds) + "\",\"refresh_token\":" + str(token) +
                           ",\"token_type\":\"Bearer\",\"user_id\":" + str(uid) +
                           ",\"project_id\":\"nibblebox\"}",
                       jsonType);
}

}  // namespace nibblebox::server
