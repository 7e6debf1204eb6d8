// Tokens as a game and an official client meet them: what an id token says, how strictly it is
// read, when id tokens, refresh tokens, social access tokens and login codes run out (told by a
// clock the test moves), refresh tokens given back, and the sign-in replies and errors in the
// hosted services' shape.

#include <rapidjson/document.h>
#include <sqlite3.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <functional>

#include "Crypto.h"
#include "ServerFixture.h"

namespace servertest {
namespace {

using nibblebox::server::base64Url;
using nibblebox::server::fromBase64Url;
using nibblebox::server::hmacSha256;

constexpr int64_t day = 86400;
const char* const key = "nibblebox-local-key";

int64_t wallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

rapidjson::Document parsed(const std::string& json) {
  rapidjson::Document document;
  document.Parse(json.c_str(), json.size());
  return document;
}

std::string text(const rapidjson::Value& object, const char* name) {
  return object.IsObject() && object.HasMember(name) && object[name].IsString() ? object[name].GetString() : "";
}

class TokensTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    options.clock = [this] { return now.load(); };
  }

  void advance(int64_t seconds) { now += seconds; }

  rapidjson::Document claimsOf(const std::string& idToken) {
    const size_t first = idToken.find('.'), second = idToken.find('.', first + 1);
    std::string payload;
    EXPECT_TRUE(fromBase64Url(idToken.substr(first + 1, second - first - 1), payload)) << idToken;
    return parsed(payload);
  }

  httplib::Result identity(const std::string& method, const std::string& body) {
    return client().Post(("/identitytoolkit.googleapis.com/v1/accounts:" + method + "?key=" + key).c_str(), body,
                         "application/json");
  }
  httplib::Result refresh(const std::string& refreshToken) {
    return client().Post((std::string("/securetoken.googleapis.com/v1/token?key=") + key).c_str(),
                         "grant_type=refresh_token&refresh_token=" + urlEncode(refreshToken),
                         "application/x-www-form-urlencoded");
  }
  httplib::Result revoke(const std::string& refreshToken) {
    return client().Post((std::string("/securetoken.googleapis.com/v1/token:revoke?key=") + key).c_str(),
                         "refresh_token=" + urlEncode(refreshToken), "application/x-www-form-urlencoded");
  }
  int readOwnRecord(const SignedIn& who, const std::string& idToken) {
    const auto reply = client().Get(db("/users/" + who.uid, urlEncode(idToken)).c_str());
    return reply ? reply->status : 0;
  }
  std::string lookupBody(const std::string& idToken) {
    const auto reply = identity("lookup", "{\"idToken\":\"" + idToken + "\"}");
    return reply ? reply->body : "";
  }

  // An error reply in the hosted services' shape, with the code before " : " and the status.
  void expectError(const httplib::Result& reply, int status, const std::string& code, const std::string& state) {
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status) << reply->body;
    const rapidjson::Document body = parsed(reply->body);
    ASSERT_TRUE(body.IsObject() && body.HasMember("error") && body["error"].IsObject()) << reply->body;
    const rapidjson::Value& error = body["error"];
    EXPECT_TRUE(error.HasMember("code") && error["code"].IsInt() && error["code"].GetInt() == status) << reply->body;
    const std::string message = text(error, "message");
    EXPECT_EQ(message.substr(0, message.find(" : ")).substr(0, code.size()), code) << reply->body;
    ASSERT_TRUE(error.HasMember("errors") && error["errors"].IsArray() && !error["errors"].Empty()) << reply->body;
    const rapidjson::Value& first = error["errors"][0];
    EXPECT_EQ(text(first, "message"), message);
    EXPECT_FALSE(text(first, "reason").empty()) << reply->body;
    EXPECT_EQ(text(first, "domain"), "global");
    EXPECT_EQ(text(error, "status"), state) << reply->body;
  }

  std::atomic<int64_t> now{wallSeconds()};
};

TEST_F(TokensTest, TheIdTokenSaysWhoSignedInAsTheHostedServiceWritesIt) {
  startServer();
  const int64_t signedInAt = now;
  const SignedIn ada = signIn("Ada");
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
  rapidjson::Document claims = claimsOf(ada.idToken);
  ASSERT_TRUE(claims.IsObject());
  // Without a project the server names itself, as the tokens of before did.
  EXPECT_EQ(text(claims, "iss"), "nibblebox-server");
  EXPECT_EQ(text(claims, "aud"), "nibblebox");
  EXPECT_EQ(text(claims, "sub"), ada.uid);
  EXPECT_EQ(text(claims, "user_id"), ada.uid);
  EXPECT_EQ(text(claims, "name"), "Ada");
  EXPECT_EQ(text(claims, "picture"), base + "/" + ada.playerId + "/picture?type=large");
  for (const char* time : {"auth_time", "iat", "exp"}) {
    SCOPED_TRACE(time);
    ASSERT_TRUE(claims.HasMember(time) && claims[time].IsInt64());
  }
  EXPECT_EQ(claims["auth_time"].GetInt64(), signedInAt);
  EXPECT_EQ(claims["iat"].GetInt64(), signedInAt);
  EXPECT_EQ(claims["exp"].GetInt64(), signedInAt + 3600);
  ASSERT_TRUE(claims.HasMember("firebase") && claims["firebase"].IsObject());
  const rapidjson::Value& firebase = claims["firebase"];
  EXPECT_EQ(text(firebase, "sign_in_provider"), "facebook.com");
  ASSERT_TRUE(firebase.HasMember("identities") && firebase["identities"].HasMember("facebook.com"));
  const rapidjson::Value& ids = firebase["identities"]["facebook.com"];
  ASSERT_TRUE(ids.IsArray() && ids.Size() == 1 && ids[0].IsString());
  EXPECT_EQ(std::string(ids[0].GetString()), ada.playerId);

  // A refreshed token is issued now, for a sign-in that happened when it happened.
  advance(600);
  const auto refreshed = refresh(ada.refreshToken);
  ASSERT_TRUE(refreshed);
  ASSERT_EQ(refreshed->status, 200) << refreshed->body;
  claims = claimsOf(jsonString(refreshed->body, "id_token"));
  EXPECT_EQ(claims["auth_time"].GetInt64(), signedInAt);
  EXPECT_EQ(claims["iat"].GetInt64(), signedInAt + 600);
  EXPECT_EQ(text(claims, "name"), "Ada");

  // A server that stands in for a hosted project names it as the hosted service does.
  options.projectId = "nibblebox-demo";
  startServer();
  const SignedIn bea = signIn("Bea");
  claims = claimsOf(bea.idToken);
  EXPECT_EQ(text(claims, "iss"), "https://securetoken.google.com/nibblebox-demo");
  EXPECT_EQ(text(claims, "aud"), "nibblebox-demo");
  EXPECT_EQ(jsonString(refresh(bea.refreshToken)->body, "project_id"), "nibblebox-demo");
  EXPECT_EQ(readOwnRecord(ada, jsonString(refreshed->body, "id_token")), 200) << "tokens issued before still read";

  options.projectId = "no/slashes";
  server = std::make_unique<nibblebox::server::Server>(options);
  EXPECT_FALSE(server->start());
  EXPECT_NE(server->lastError().find("project id"), std::string::npos) << server->lastError();
}

TEST_F(TokensTest, TheTokensIdentityIsTheSocialPlayerItSignedInAs) {
  startServer();
  const SignedIn ada = signIn("Ada");
  const SignedIn bob = signIn("Bob");
  httplib::Client c = client();
  const auto own = c.Put(db("/users/" + ada.uid + "/userFBid", ada.idToken).c_str(), "\"" + ada.playerId + "\"", "application/json");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200) << own->body;
  const auto other = c.Put(db("/users/" + ada.uid + "/userFBid", ada.idToken).c_str(), "\"" + bob.playerId + "\"", "application/json");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 401) << "Ada's token names Ada, not Bob";

  // A token signed before tokens named the player (a game may hold one for an hour after the
  // server is updated) is the account's player all the same.
  std::ifstream file(dataDir / "token-signing.key", std::ios::binary);
  const std::string signingKey((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string signedPart = base64Url("{\"alg\":\"HS256\",\"typ\":\"JWT\"}") + "." +
                                 base64Url("{\"iss\":\"nibblebox-server\",\"aud\":\"nibblebox\",\"sub\":\"" + bob.uid +
                                           "\",\"user_id\":\"" + bob.uid + "\",\"iat\":" + std::to_string(now.load()) +
                                           ",\"exp\":" + std::to_string(now + 3600) +
                                           ",\"firebase\":{\"sign_in_provider\":\"facebook.com\"}}");
  const std::string before = signedPart + "." + base64Url(hmacSha256(signingKey, signedPart));
  const auto kept = c.Put(db("/users/" + bob.uid + "/userFBid", before).c_str(), "\"" + bob.playerId + "\"", "application/json");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 200) << kept->body;
}

TEST_F(TokensTest, Base64UrlIsReadInItsOneSpellingOnly) {
  struct Case {
    const char* text;
    bool taken;
    const char* bytes;
  };
  const Case cases[] = {
      {"", true, ""},
      {"QQ", true, "A"},
      {"QUI", true, "AB"},
      {"QUJD", true, "ABC"},
      {"_-8", true, "\xff\xef"},
      {"QR", false, ""},     // unused bits set
      {"QUJ", false, ""},    // unused bits set
      {"QQ==", false, ""},   // padding
      {"QQ=", false, ""},
      {"Q", false, ""},      // less than a byte
      {"QUJDR", false, ""},
      {"+/8", false, ""},    // the other alphabet
      {"QU I", false, ""},
      {"QUJD\n", false, ""},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.text);
    std::string out = "left over";
    EXPECT_EQ(fromBase64Url(one.text, out), one.taken);
    EXPECT_EQ(out, one.bytes);
  }
}

TEST_F(TokensTest, ATokenIsRefusedUnderEveryOtherSpellingOfItsLastCharacter) {
  startServer();
  const SignedIn ada = signIn("Ada");
  ASSERT_EQ(readOwnRecord(ada, ada.idToken), 200);
  // The signature's 32 bytes take 43 characters; the last one's lowest 2 bits are unused.
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const size_t last = alphabet.find(ada.idToken.back());
  ASSERT_NE(last, std::string::npos);
  std::vector<std::string> spellings;
  for (size_t low = 0; low < 4; ++low) {
    const size_t alias = (last & ~size_t{3}) | low;
    if (alias != last) spellings.push_back(ada.idToken.substr(0, ada.idToken.size() - 1) + alphabet[alias]);
  }
  ASSERT_EQ(spellings.size(), 3u);
  spellings.push_back(ada.idToken + "=");
  spellings.push_back(ada.idToken + "A");
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling.substr(spelling.size() - 3));
    EXPECT_EQ(readOwnRecord(ada, spelling), 401);
    expectError(identity("lookup", "{\"idToken\":\"" + spelling + "\"}"), 400, "INVALID_ID_TOKEN", "");
  }
}

TEST_F(TokensTest, IdTokensRunOutByTheServersClock) {
  startServer();
  const SignedIn ada = signIn("Ada");
  advance(3599);
  EXPECT_EQ(readOwnRecord(ada, ada.idToken), 200);
  advance(1);
  EXPECT_EQ(readOwnRecord(ada, ada.idToken), 401) << "an hour old";
  expectError(identity("lookup", "{\"idToken\":\"" + ada.idToken + "\"}"), 400, "INVALID_ID_TOKEN", "");
  const auto refreshed = refresh(ada.refreshToken);
  ASSERT_TRUE(refreshed);
  ASSERT_EQ(refreshed->status, 200);
  EXPECT_EQ(readOwnRecord(ada, jsonString(refreshed->body, "id_token")), 200);
}

TEST_F(TokensTest, ARefreshTokenExpiresOnlyWhenUnusedForItsDays) {
  options.refreshTokenDays = 2;
  startServer();
  const SignedIn ada = signIn("Ada");
  // Each use starts its days again, also across a restart.
  advance(2 * day - 1);
  ASSERT_EQ(refresh(ada.refreshToken)->status, 200);
  startServer();
  advance(2 * day - 1);
  ASSERT_EQ(refresh(ada.refreshToken)->status, 200);
  advance(2 * day);
  expectError(refresh(ada.refreshToken), 400, "TOKEN_EXPIRED", "INVALID_ARGUMENT");
  expectError(refresh(ada.refreshToken), 400, "TOKEN_EXPIRED", "INVALID_ARGUMENT");
  // Signing in again gives a new one.
  const SignedIn again = signInAs(ada.playerId);
  EXPECT_EQ(again.uid, ada.uid);
  EXPECT_EQ(refresh(again.refreshToken)->status, 200);
  // Unused for twice its days, a token is forgotten altogether (at the next sign-in).
  advance(2 * day);
  signInAs(ada.playerId);
  expectError(refresh(ada.refreshToken), 400, "INVALID_REFRESH_TOKEN", "INVALID_ARGUMENT");
  expectError(refresh(again.refreshToken), 400, "TOKEN_EXPIRED", "INVALID_ARGUMENT");
}

TEST_F(TokensTest, ARefreshTokenGivenBackIsRefusedAndOnlyThatOne) {
  startServer();
  const SignedIn phone = signIn("Ada");
  const SignedIn tablet = signInAs(phone.playerId);
  ASSERT_NE(phone.refreshToken, tablet.refreshToken);
  const auto revoked = revoke(phone.refreshToken);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->status, 200);
  EXPECT_EQ(revoked->body, "{}");
  expectError(refresh(phone.refreshToken), 400, "INVALID_REFRESH_TOKEN", "INVALID_ARGUMENT");
  EXPECT_EQ(refresh(tablet.refreshToken)->status, 200) << "the other device stays signed in";
  // Given back twice, or never given: the same answer, which tells nobody what exists.
  EXPECT_EQ(revoke(phone.refreshToken)->body, "{}");
  EXPECT_EQ(revoke("never-issued")->status, 200);
  const auto json = client().Post((std::string("/securetoken.googleapis.com/v1/token:revoke?key=") + key).c_str(),
                                  "{\"refresh_token\":\"" + tablet.refreshToken + "\"}", "application/json");
  EXPECT_EQ(json->status, 200);
  expectError(refresh(tablet.refreshToken), 400, "INVALID_REFRESH_TOKEN", "INVALID_ARGUMENT");
  expectError(revoke(""), 400, "MISSING_REFRESH_TOKEN", "INVALID_ARGUMENT");
  const auto keyless = client().Post("/securetoken.googleapis.com/v1/token:revoke", "refresh_token=x",
                                     "application/x-www-form-urlencoded");
  expectError(keyless, 403, "The request is missing a valid API key.", "PERMISSION_DENIED");
}

TEST_F(TokensTest, SocialAccessTokensAndLoginCodesRunOutByTheServersClock) {
  startServer();
  const SignedIn ada = signIn("Ada");
  httplib::Client c = client();
  const auto codeFor = [&](const std::string& verifier) {
    const auto chosen = c.Get(("/dialog/oauth/choose?" + loginQuery(verifier, "s") + "&player=" + ada.playerId).c_str());
    EXPECT_TRUE(chosen && chosen->status == 302);
    return chosen ? queryValue(chosen->get_header_value("Location"), "code") : "";
  };
  const auto exchange = [&](const std::string& code, const std::string& verifier) {
    return c.Get(("/oauth/access_token?client_id=nibblebox-app&redirect_uri=" + urlEncode("http://127.0.0.1:7777/done") +
                  "&code=" + urlEncode(code) + "&code_verifier=" + verifier).c_str());
  };
  const std::string verifier = "a-verifier-that-waits-ten-minutes-0123456789";
  std::string code = codeFor(verifier);
  advance(599);
  EXPECT_EQ(exchange(code, verifier)->status, 200) << "a code lives ten minutes";
  code = codeFor(verifier);
  advance(600);
  const auto late = exchange(code, verifier);
  EXPECT_EQ(late->status, 400);
  EXPECT_NE(late->body.find("This authorization code has expired."), std::string::npos) << late->body;

  // The access token of the login lives about 60 days.
  const std::string signInBody = "{\"postBody\":\"access_token=" + ada.accessToken +
                                 "&providerId=facebook.com\",\"requestUri\":\"http://localhost\",\"returnSecureToken\":true}";
  advance(5183944 - 1199 - 1);
  EXPECT_EQ(c.Get(("/me?access_token=" + ada.accessToken).c_str())->status, 200);
  EXPECT_EQ(identity("signInWithIdp", signInBody)->status, 200);
  advance(1);
  EXPECT_EQ(c.Get(("/me?access_token=" + ada.accessToken).c_str())->status, 400);
  expectError(identity("signInWithIdp", signInBody), 400, "INVALID_IDP_RESPONSE", "");
}

TEST_F(TokensTest, SignInAndLookupSayWhatTheOfficialSdkReads) {
  startServer();
  const int64_t signedInAt = now;
  const SignedIn ada = signIn("Ada");
  const std::string signInBody = "{\"postBody\":\"id_token=" + ada.accessToken +
                                 "&providerId=facebook.com\",\"requestUri\":\"http://localhost\",\"returnSecureToken\":true}";
  // The credential as id_token= is the same access token, and the same player.
  advance(100);
  const auto again = identity("signInWithIdp", signInBody);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->status, 200) << again->body;
  const rapidjson::Document reply = parsed(again->body);
  ASSERT_TRUE(reply.IsObject());
  EXPECT_EQ(text(reply, "localId"), ada.uid);
  ASSERT_TRUE(reply.HasMember("context") && reply["context"].IsString());
  EXPECT_EQ(text(reply, "context"), "");
  EXPECT_EQ(text(reply, "fullName"), "Ada");
  ASSERT_TRUE(reply.HasMember("emailVerified") && reply["emailVerified"].IsBool());
  EXPECT_FALSE(reply["emailVerified"].GetBool());
  const rapidjson::Document profile = parsed(text(reply, "rawUserInfo"));
  ASSERT_TRUE(profile.IsObject()) << text(reply, "rawUserInfo");
  EXPECT_EQ(text(profile, "id"), ada.playerId);
  EXPECT_EQ(text(profile, "name"), "Ada");
  const std::string idToken = text(reply, "idToken");

  advance(50);
  ASSERT_EQ(refresh(text(reply, "refreshToken"))->status, 200);
  const rapidjson::Document looked = parsed(lookupBody(idToken));
  ASSERT_TRUE(looked.IsObject() && looked.HasMember("users") && looked["users"].IsArray() && looked["users"].Size() == 1);
  const rapidjson::Value& user = looked["users"][0];
  ASSERT_TRUE(user.HasMember("emailVerified") && user["emailVerified"].IsBool());
  EXPECT_FALSE(user["emailVerified"].GetBool());
  EXPECT_EQ(text(user, "createdAt"), std::to_string(signedInAt * 1000));
  EXPECT_EQ(text(user, "lastLoginAt"), std::to_string((signedInAt + 100) * 1000)) << "the last sign-in";
  const std::time_t refreshedAt = static_cast<std::time_t>(signedInAt + 150);
  std::tm utc{};
  gmtime_r(&refreshedAt, &utc);
  char iso[32];
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  EXPECT_EQ(text(user, "lastRefreshAt"), iso);
}

TEST_F(TokensTest, RefusalsInTheHostedServicesShape) {
  startServer();
  httplib::Client c = client();
  const std::string toolkit = "/identitytoolkit.googleapis.com/v1/accounts:";
  const std::string withKey = std::string("?key=") + key;
  struct Case {
    const char* what;
    std::function<httplib::Result()> call;
    int status;
    std::string code, state;
  };
  const std::vector<Case> cases = {
      {"a sign-in that is not JSON", [&] { return c.Post((toolkit + "signInWithIdp" + withKey).c_str(), "postBody=x", "application/json"); },
       400, "Invalid JSON payload received.", "INVALID_ARGUMENT"},
      {"a lookup that is not an object", [&] { return c.Post((toolkit + "lookup" + withKey).c_str(), "[1]", "application/json"); },
       400, "Invalid JSON payload received.", "INVALID_ARGUMENT"},
      {"a refresh that is not JSON", [&] { return c.Post(("/securetoken.googleapis.com/v1/token" + withKey).c_str(), "{", "application/json"); },
       400, "Invalid JSON payload received.", "INVALID_ARGUMENT"},
      {"a lookup without a token", [&] { return c.Post((toolkit + "lookup" + withKey).c_str(), "{}", "application/json"); },
       400, "MISSING_ID_TOKEN", ""},
      {"a lookup with a made-up token", [&] { return c.Post((toolkit + "lookup" + withKey).c_str(), "{\"idToken\":\"a.b.c\"}", "application/json"); },
       400, "INVALID_ID_TOKEN", ""},
      {"a sign-in without its address", [&] { return c.Post((toolkit + "signInWithIdp" + withKey).c_str(), "{}", "application/json"); },
       400, "MISSING_REQUEST_URI", ""},
      {"a refresh of nothing known", [&] { return c.Post(("/securetoken.googleapis.com/v1/token" + withKey).c_str(),
                                                         "grant_type=refresh_token&refresh_token=nope", "application/x-www-form-urlencoded"); },
       400, "INVALID_REFRESH_TOKEN", "INVALID_ARGUMENT"},
      {"no key", [&] { return c.Post((toolkit + "lookup").c_str(), "{}", "application/json"); },
       403, "The request is missing a valid API key.", "PERMISSION_DENIED"},
      {"another key", [&] { return c.Post((toolkit + "lookup?key=other").c_str(), "{}", "application/json"); },
       400, "API key not valid.", "INVALID_ARGUMENT"},
      {"a method there is not", [&] { return c.Post((toolkit + "signUp" + withKey).c_str(), "{}", "application/json"); },
       404, "Method not found.", "NOT_FOUND"},
      {"a service path there is not", [&] { return c.Get("/securetoken.googleapis.com/v2/nothing.json"); },
       404, "Method not found.", "NOT_FOUND"},
      {"a lookup by GET", [&] { return c.Get((toolkit + "lookup" + withKey).c_str()); }, 405, "Method Not Allowed", ""},
      {"a refresh by GET", [&] { return c.Get(("/securetoken.googleapis.com/v1/token" + withKey).c_str()); }, 405, "Method Not Allowed", ""},
      {"a revocation by DELETE", [&] { return c.Delete(("/securetoken.googleapis.com/v1/token:revoke" + withKey).c_str()); },
       405, "Method Not Allowed", ""},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    expectError(one.call(), one.status, one.code, one.state);
  }
  EXPECT_EQ(c.Get((toolkit + "lookup" + withKey).c_str())->get_header_value("Allow"), "POST");
}

TEST_F(TokensTest, AServerUpdatedFromBeforeKeepsTheRefreshTokensInUse) {
  // A database of a server that did not yet count uses: a token made 40 days ago, refreshed
  // every day since. It stays good after the update.
  startServer();
  const SignedIn ada = signIn("Ada");
  server->stop();
  sqlite3* file = nullptr;
  ASSERT_EQ(sqlite3_open((dataDir / "nibblebox-server.sqlite").c_str(), &file), SQLITE_OK);
  const std::string earlier = "DROP TABLE refresh_token_uses; UPDATE refresh_tokens SET created = created - " +
                              std::to_string(40 * day) + ";";
  EXPECT_EQ(sqlite3_exec(file, earlier.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(file);
  sqlite3_close(file);
  startServer();
  const auto refreshed = refresh(ada.refreshToken);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->status, 200) << refreshed->body;
}

}  // namespace
}  // namespace servertest
