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
const char toolkitMethods[] = R"(/identitytoolkit\.googleapis\.com/v1/accounts:(signInWithIdp|lookup))";
const char tokenMethods[] = R"(/securetoken\.googleapis\.com/v1/token(:revoke)?)";

// The result brings its own quotation marks, so the JSON pieces below place it straight after a
// colon.
std::string str(const std::string& text) { return quoteJson(text); }

// An error as the hosted services write one: clients read the code before " : " in `message`;
// `status` only where the hosted service sends one.
void apiError(http::Response& response, int code, const std::string& message, const char* reason,
              const char* status = nullptr) {
  response.status = code;
  std::string body = "{\"error\":{\"code\":" + std::to_string(code) + ",\"message\":" + str(message) +
                     ",\"errors\":[{\"message\":" + str(message) + ",\"domain\":\"global\",\"reason\":\"" + reason + "\"}]";
  if (status) body += std::string(",\"status\":\"") + status + "\"";
  response.setContent(body + "}}", jsonType);
}

// The Identity Toolkit's refusals (MISSING_REQUEST_URI, INVALID_ID_TOKEN, ...): 400 without a status.
void identityError(http::Response& response, const std::string& code) { apiError(response, 400, code, "invalid"); }

// The secure token service's refusals carry one.
void tokenError(http::Response& response, const std::string& code) {
  apiError(response, 400, code, "invalid", "INVALID_ARGUMENT");
}

// Where this request reached the server, for the picture addresses handed back.
std::string baseOf(const http::Request& request) {
  static const std::regex host(R"([A-Za-z0-9.\-]+(:[0-9]{1,5})?|\[[0-9A-Fa-f:.]+\](:[0-9]{1,5})?)");
  const std::string given = request.header("Host");
  return "http://" + (std::regex_match(given, host) ? given : std::string("127.0.0.1"));
}

// A body's string fields, JSON or form, as the clients send either. False (with the reply
// written) when a JSON body does not parse, as the hosted services answer it.
bool bodyFields(const http::Request& request, http::Response& response, std::map<std::string, std::string>& out) {
  out.clear();
  if (request.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
    for (auto& [name, value] : decodeForm(request.body)) out.emplace(name, value);
    return true;
  }
  if (request.body.empty()) return true;
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(request.body.c_str(), request.body.size());
  if (document.HasParseError() || !document.IsObject()) {
    apiError(response, 400,
             std::string("Invalid JSON payload received. ") +
                 (document.HasParseError() ? "Unexpected token." : "Root element must be a message."),
             "badRequest", "INVALID_ARGUMENT");
    return false;
  }
  for (const auto& member : document.GetObject()) {
    if (!member.value.IsString()) continue;
    out[std::string(member.name.GetString(), member.name.GetStringLength())].assign(member.value.GetString(),
                                                                                  member.value.GetStringLength());
  }
  return true;
}

std::string field(const std::map<std::string, std::string>& fields, const char* name) {
  const auto found = fields.find(name);
  return found == fields.end() ? std::string() : found->second;
}

// "2024-01-31T12:00:00.000Z", as the hosted service writes lastRefreshAt.
std::string isoTime(int64_t seconds) {
  const std::time_t at = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text;
}

std::string millis(int64_t seconds) { return "\"" + std::to_string(seconds * 1000) + "\""; }

}  // namespace

// Each of the two attempts first tries to read an existing key and, failing that, to create one.
// The second attempt covers a file that appeared between the two steps and a write that failed.
// The signingKey member is set only on the paths that return true.
bool Auth::loadKey(const std::string& dataDir, std::string& error) {
  const std::string path = (fs::path(dataDir) / "token-signing.key").string();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_NOFOLLOW refuses a symbolic link in the key's place. The exclusive create below fails on a
    // link too, so both attempts fail and the caller gets the error.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      struct stat info {};
      ::fstat(fd, &info);
      // The mask picks the permission bits of group and others: mode 0644 leaves 044 and is
      // tightened, mode 0600 leaves 0 and is left alone.
      if ((info.st_mode & 077) != 0) {
        ::fchmod(fd, 0600);
        log(path + " could be read by others; it is now its owner's only");
      }
      // One byte more than a key is asked for, so that a file that is too long shows itself: a
      // 40-byte file returns 33 bytes and is refused, where a 32-byte read would have taken its
      // beginning for a key.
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
      // With the error code argument a failed rename does not throw. The old file then stays where
      // it is, and the exclusive create below fails instead of overwriting it.
      fs::rename(path, path + ".broken-" + std::to_string(std::time(nullptr)), ignored);
      log(path + " is not a signing key; moved it aside and made a new one");
    }
    const std::string key = randomBytes(keyBytes);
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) continue;  // made by another start at the same moment: read that one
    // A short write or a failed fsync counts as no key. Tokens signed with a key that did not
    // reach the disk would be refused after a restart, so the partial file is removed and the next
    // attempt starts afresh.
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

std::string Auth::issueIdToken(const std::string& uid, const Player& player, int64_t authTime,
                               const std::string& base) const {
  const int64_t now = settings.clock();
  const std::string& project = settings.projectId;
  const std::string issuer = project.empty() ? "nibblebox-server" : "https://securetoken.google.com/" + project;
  const std::string audience = project.empty() ? "nibblebox" : project;
  // The claims in the hosted service's order; its SDK's getIdTokenResult() needs exp, iat and
  // auth_time, and the database's rules read the social identity.
  const std::string header = base64Url("{\"alg\":\"HS256\",\"typ\":\"JWT\"}");
  const std::string payload = base64Url(
      "{\"name\":" + str(player.name) + ",\"picture\":" + str(Social::pictureUrl(base, player.id)) +
      ",\"iss\":" + str(issuer) + ",\"aud\":" + str(audience) + ",\"auth_time\":" + std::to_string(authTime) +
      ",\"user_id\":" + str(uid) + ",\"sub\":" + str(uid) + ",\"iat\":" + std::to_string(now) +
      ",\"exp\":" + std::to_string(now + settings.tokenSeconds) + ",\"firebase\":{\"identities\":{\"facebook.com\":[" +
      str(player.id) + "]},\"sign_in_provider\":\"facebook.com\"}}");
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
  who.socialId.clear();
  if (who.expires <= settings.clock() || !validKey(who.uid)) return false;
  const auto firebase = claims.FindMember("firebase");
  if (firebase != claims.MemberEnd() && firebase->value.IsObject()) {
    const auto identities = firebase->value.FindMember("identities");
    if (identities != firebase->value.MemberEnd() && identities->value.IsObject()) {
      const auto ids = identities->value.FindMember("facebook.com");
      if (ids != identities->value.MemberEnd() && ids->value.IsArray() && !ids->value.Empty() && ids->value[0].IsString()) {
        who.socialId.assign(ids->value[0].GetString(), ids->value[0].GetStringLength());
      }
    }
  }
  // Tokens signed before they named the player (a game may hold one for the hour after the
  // server was updated): the account says who signed in.
  if (who.socialId.empty()) who.socialId = playerOf(who.uid);
  return true;
}

std::string Auth::playerOf(const std::string& uid) const {
  auto lock = store.lock();
  Statement row(store.handle(), "SELECT player_id FROM accounts WHERE local_id = ?1");
  return row.bind(1, uid).row() ? row.text(0) : std::string();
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
    return insert.bind(1, id).bind(2, playerId).bind(3, settings.clock()).run();
  });
  isNew = made;
  return made ? id : "";
}

bool Auth::checkKey(const http::Request& request, http::Response& response) const {
  const std::string given = request.param("key");
  if (given.empty()) {
    apiError(response, 403, "The request is missing a valid API key.", "forbidden", "PERMISSION_DENIED");
    return false;
  }
  if (!sameBytes(given, settings.apiKey)) {
    apiError(response, 400, "API key not valid. Please pass a valid API key.", "badRequest", "INVALID_ARGUMENT");
    return false;
  }
  return true;
}

void Auth::install(http::Router& routes) {
  using Q = const http::Request&;
  using R = http::Response&;
  routes.post("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp", [this](Q q, R r) {
    if (checkKey(q, r)) signIn(q, r);
  });
  routes.post("/identitytoolkit.googleapis.com/v1/accounts:lookup", [this](Q q, R r) {
    if (checkKey(q, r)) lookup(q, r);
  });
  routes.post("/securetoken.googleapis.com/v1/token", [this](Q q, R r) {
    if (checkKey(q, r)) refresh(q, r);
  });
  // The secure token service has no method to give a refresh token back; this one sits beside
  // the refresh, in the hosted services' resource:verb form, and is what the game calls when the
  // player logs out. Clients of the hosted service never call it.
  routes.post("/securetoken.googleapis.com/v1/token:revoke", [this](Q q, R r) {
    if (checkKey(q, r)) revoke(q, r);
  });
  const auto postOnly = [](Q, R r) {
    r.setHeader("Allow", "POST");
    apiError(r, 405, "Method Not Allowed", "httpMethodNotAllowed");
  };
  const std::string postMethods = std::string(toolkitMethods) + "|" + tokenMethods;
  routes.get(postMethods, postOnly);
  routes.put(postMethods, postOnly);
  routes.patch(postMethods, postOnly);
  routes.remove(postMethods, postOnly);
  // Any other method of the two services, before the database takes the path for its own.
  const auto unknown = [](Q, R r) { apiError(r, 404, "Method not found.", "notFound", "NOT_FOUND"); };
  const char services[] = R"(/(identitytoolkit|securetoken)\.googleapis\.com(/.*)?)";
  routes.get(services, unknown);
  routes.post(services, unknown);
  routes.put(services, unknown);
  routes.patch(services, unknown);
  routes.remove(services, unknown);
}

bool Auth::forgetUnused(sqlite3* db, int64_t now) {
  if (now < nextForgetting) return true;
  // Tokens unused past their life are kept one more, so that a game coming back with one hears
  // it expired; then they go. Once an hour is enough to keep the table from growing, and spares
  // each sign-in a look at every token.
  const int64_t before = now - 2 * int64_t(settings.refreshTokenDays) * 86400;
  Statement tokens(db, "DELETE FROM refresh_tokens WHERE hash IN (SELECT t.hash FROM refresh_tokens t "
                       "LEFT JOIN refresh_token_uses u ON u.hash = t.hash WHERE COALESCE(u.last_used, t.created) <= ?1)");
  Statement uses(db, "DELETE FROM refresh_token_uses WHERE hash NOT IN (SELECT hash FROM refresh_tokens)");
  if (!tokens.bind(1, before).run() || !uses.run()) return false;
  nextForgetting = now + 3600;
  return true;
}

void Auth::signIn(const http::Request& request, http::Response& response) {
  std::map<std::string, std::string> fields;
  if (!bodyFields(request, response, fields)) return;
  if (field(fields, "requestUri").empty()) {
    identityError(response, "MISSING_REQUEST_URI");
    return;
  }
  const auto form = decodeForm(field(fields, "postBody"));
  if (formValue(form, "providerId") != "facebook.com") {
    identityError(response, "INVALID_CREDENTIAL_OR_PROVIDER_ID : Invalid IdP response/credential: providerId");
    return;
  }
  // Our social provider gives access tokens only, no id tokens of its own: a client that sends
  // its credential as id_token= sends that same access token, and it is checked the same way.
  const std::string accessToken = formValue(form, "access_token");
  const std::string socialIdToken = accessToken.empty() ? formValue(form, "id_token") : "";
  Player player;
  if (!social.playerForToken(accessToken.empty() ? socialIdToken : accessToken, player)) {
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
  const int64_t now = settings.clock();
  bool saved = false;
  {
    auto lock = store.lock();
    saved = store.transaction([&](sqlite3* db) {
      // A token is used the moment it is made: its first use is written at its first refresh.
      Statement insert(db, "INSERT INTO refresh_tokens (hash, local_id, created) VALUES (?1, ?2, ?3)");
      Statement activity(db, "INSERT INTO account_activity (local_id, last_login, last_refresh) VALUES (?1, ?2, ?2) "
                             "ON CONFLICT (local_id) DO UPDATE SET last_login = excluded.last_login, "
                             "last_refresh = excluded.last_refresh");
      return insert.bind(1, sha256Hex(refreshToken)).bind(2, uid).bind(3, now).run() &&
             activity.bind(1, uid).bind(2, now).run() && forgetUnused(db, now);
    });
  }
  if (!saved) {
    identityError(response, "INVALID_IDP_RESPONSE : the session could not be saved");
    return;
  }
  const std::string base = baseOf(request);
  const std::string photo = Social::pictureUrl(base, player.id);
  // The provider's profile as its Graph API gives it, handed on as text.
  const std::string rawUserInfo = "{\"id\":" + str(player.id) + ",\"name\":" + str(player.name) +
                                  ",\"picture\":{\"data\":{\"url\":" + str(photo) + "}}}";
  std::string body = "{\"kind\":\"identitytoolkit#VerifyAssertionResponse\",\"context\":\"\",\"providerId\":\"facebook.com\","
                     "\"localId\":" + str(uid) + ",\"federatedId\":" + str("http://facebook.com/" + player.id) +
                     ",\"displayName\":" + str(player.name) + ",\"fullName\":" + str(player.name) +
                     ",\"photoUrl\":" + str(photo) + ",\"emailVerified\":false,\"rawUserInfo\":" + str(rawUserInfo) +
                     ",\"idToken\":" + str(issueIdToken(uid, player, now, base)) + ",\"refreshToken\":" + str(refreshToken) +
                     ",\"expiresIn\":\"" + std::to_string(settings.tokenSeconds) + "\"";
  if (isNew) body += ",\"isNewUser\":true";
  body += accessToken.empty() ? ",\"oauthIdToken\":" + str(socialIdToken) + "}" : ",\"oauthAccessToken\":" + str(accessToken) + "}";
  response.setHeader("Cache-Control", "no-store");
  response.setContent(body, jsonType);
}

void Auth::lookup(const http::Request& request, http::Response& response) {
  std::map<std::string, std::string> fields;
  if (!bodyFields(request, response, fields)) return;
  const std::string token = field(fields, "idToken");
  if (token.empty()) {
    identityError(response, "MISSING_ID_TOKEN");
    return;
  }
  Identity who;
  if (!verify(token, who)) {
    identityError(response, "INVALID_ID_TOKEN");
    return;
  }
  std::string playerId;
  int64_t created = 0, lastLogin = 0, lastRefresh = 0;
  {
    auto lock = store.lock();
    Statement row(store.handle(),
                  "SELECT a.player_id, a.created, COALESCE(v.last_login, a.created), COALESCE(v.last_refresh, v.last_login, a.created) "
                  "FROM accounts a LEFT JOIN account_activity v ON v.local_id = a.local_id WHERE a.local_id = ?1");
    if (row.bind(1, who.uid).row()) {
      playerId = row.text(0);
      created = row.number(1);
      lastLogin = row.number(2);
      lastRefresh = row.number(3);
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
          ",\"photoUrl\":" + str(photo) + "}],\"emailVerified\":false,\"createdAt\":" + millis(created) +
          ",\"lastLoginAt\":" + millis(lastLogin) + ",\"lastRefreshAt\":" + str(isoTime(lastRefresh)) + "}]}",
      jsonType);
}

void Auth::refresh(const http::Request& request, http::Response& response) {
  std::map<std::string, std::string> fields;
  if (!bodyFields(request, response, fields)) return;
  for (const auto& [name, value] : request.params) fields.emplace(name, value);
  const std::string grant = field(fields, "grant_type");
  const std::string token = field(fields, "refresh_token");
  if (grant != "refresh_token") {
    tokenError(response, "INVALID_GRANT_TYPE");
    return;
  }
  if (token.empty()) {
    tokenError(response, "MISSING_REFRESH_TOKEN");
    return;
  }
  const int64_t now = settings.clock();
  std::string uid, playerId;
  int64_t signedInAt = 0;
  bool expired = false, used = false;
  {
    // Looked at and marked used under one lock: a revocation lands before or after, never between.
    auto lock = store.lock();
    const std::string hash = sha256Hex(token);
    Statement row(store.handle(),
                  "SELECT t.local_id, t.created, COALESCE(u.last_used, t.created), a.player_id FROM refresh_tokens t "
                  "LEFT JOIN refresh_token_uses u ON u.hash = t.hash LEFT JOIN accounts a ON a.local_id = t.local_id "
                  "WHERE t.hash = ?1");
    if (row.bind(1, hash).row()) {
      uid = row.text(0);
      signedInAt = row.number(1);
      expired = row.number(2) + int64_t(settings.refreshTokenDays) * 86400 <= now;
      playerId = row.text(3);
    }
    if (!uid.empty() && !expired) {
      used = store.transaction([&](sqlite3* db) {
        Statement use(db, "INSERT INTO refresh_token_uses (hash, last_used) VALUES (?1, ?2) "
                          "ON CONFLICT (hash) DO UPDATE SET last_used = excluded.last_used");
        Statement activity(db, "INSERT INTO account_activity (local_id, last_login, last_refresh) "
                               "SELECT local_id, created, ?2 FROM accounts WHERE local_id = ?1 "
                               "ON CONFLICT (local_id) DO UPDATE SET last_refresh = excluded.last_refresh");
        return use.bind(1, hash).bind(2, now).run() && activity.bind(1, uid).bind(2, now).run();
      });
    }
  }
  if (uid.empty()) {
    tokenError(response, "INVALID_REFRESH_TOKEN");
    return;
  }
  if (expired) {
    tokenError(response, "TOKEN_EXPIRED");
    return;
  }
  Player player;
  if (playerId.empty() || !social.findPlayer(playerId, player)) {
    tokenError(response, "USER_NOT_FOUND");
    return;
  }
  if (!used) {
    // A token whose use cannot be written would expire while in use: the game tries again.
    apiError(response, 503, "The service is currently unavailable.", "backendError", "UNAVAILABLE");
    return;
  }
  const std::string idToken = issueIdToken(uid, player, signedInAt, baseOf(request));
  response.setHeader("Cache-Control", "no-store");
  response.setContent("{\"id_token\":" + str(idToken) + ",\"access_token\":" + str(idToken) + ",\"expires_in\":\"" +
                           std::to_string(settings.tokenSeconds) + "\",\"refresh_token\":" + str(token) +
                           ",\"token_type\":\"Bearer\",\"user_id\":" + str(uid) + ",\"project_id\":" +
                           str(settings.projectId.empty() ? "nibblebox" : settings.projectId) + "}",
                       jsonType);
}

void Auth::revoke(const http::Request& request, http::Response& response) {
  std::map<std::string, std::string> fields;
  if (!bodyFields(request, response, fields)) return;
  const std::string token = field(fields, "refresh_token");
  if (token.empty()) {
    tokenError(response, "MISSING_REFRESH_TOKEN");
    return;
  }
  bool done = false;
  {
    auto lock = store.lock();
    done = store.transaction([&](sqlite3* db) {
      const std::string hash = sha256Hex(token);
      Statement drop(db, "DELETE FROM refresh_tokens WHERE hash = ?1");
      Statement dropUse(db, "DELETE FROM refresh_token_uses WHERE hash = ?1");
      return drop.bind(1, hash).run() && dropUse.bind(1, hash).run();
    });
  }
  if (!done) {
    apiError(response, 503, "The service is currently unavailable.", "backendError", "UNAVAILABLE");
    return;
  }
  // A token that was never given, or is already given back, is answered the same: the reply
  // tells nobody which tokens exist, and a second logout is no fault.
  response.setHeader("Cache-Control", "no-store");
  response.setContent("{}", jsonType);
}

}  // namespace nibblebox::server
