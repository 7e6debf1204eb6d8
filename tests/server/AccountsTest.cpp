// Sign-in and tokens, the social provider's dialogs and Graph reads, and the leaderboards, as
// a game and a browser meet them.


#include <atomic>
#include <fstream>
#include <regex>

#include "Crypto.h"
#include "ServerFixture.h"

namespace servertest {
namespace {

// Every test gets its own server from SetUp. A test that needs other options sets them and calls
// startServer again, as the one with the movable clock does.
class AccountsTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    startServer();
  }

  // An id token signed with the server's own key, for the expiry this test wants.
  std::string tokenExpiringAt(const std::string& uid, long long exp) {
    std::ifstream file(dataDir / "token-signing.key", std::ios::binary);
    // The extra parentheses around the first iterator are required: without them the line would
    // declare a function instead of reading the file. The key is raw bytes, hence the binary mode.
    const std::string key((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto b64 = [](const std::string& data) { return nibblebox::server::base64Url(data); };
    // The signature covers the two encoded parts joined by a dot, not the JSON text. The uid is
    // put in without escaping, so it must not contain quotes or backslashes.
    const std::string signedPart = b64("{\"alg\":\"HS256\",\"typ\":\"JWT\"}") + "." +
                                   b64("{\"user_id\":\"" + uid + "\",\"exp\":" + std::to_string(exp) + "}");
    return signedPart + "." + b64(nibblebox::server::hmacSha256(key, signedPart));
  }

  httplib::Result identity(const std::string& method, const std::string& body, const std::string& key = "nibblebox-local-key") {
    httplib::Client c = client();
    // An empty key leaves the parameter out altogether, which lets a caller test a missing key
    // separately from a wrong one. The method name follows the colon, as in accounts:lookup.
    return c.Post(("/identitytoolkit.googleapis.com/v1/accounts:" + method + (key.empty() ? "" : "?key=" + key)).c_str(),
                  body, "application/json");
  }
};

long long now() {
  // Whole seconds since 1970, the unit of a token's exp.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(AccountsTest, TheLoginDialogWalkedAsABrowser) {
  httplib::Client c = client();
  // PKCE asks for 43 to 128 characters; this one has 48.
  const std::string verifier = "the-verifier-the-game-keeps-to-itself-0123456789";
  // Only loopback addresses may receive the code.
  for (const char* elsewhere : {"http://example.com:80/cb", "https://127.0.0.1:5000/cb", "http://127.0.0.1.evil.org:80/x"}) {
    // Three ways to miss the rule: another host, https in place of http, and a host name that
    // merely begins with 127.0.0.1.
    SCOPED_TRACE(elsewhere);
    std::string query = loginQuery(verifier, "s1");
    query = std::regex_replace(query, std::regex("redirect_uri=[^&]*"), "redirect_uri=" + urlEncode(elsewhere));
    EXPECT_EQ(c.Get(("/dialog/oauth?" + query).c_str())->status, 400);
    // The second step is asked directly as well, since a browser can open that address without
    // having seen the page. It has to check the redirect address for itself.
    EXPECT_EQ(c.Get(("/dialog/oauth/choose?" + query + "&player=1").c_str())->status, 400);
  }
  // The pattern takes the leading & along, so the rest of the query stays well formed.
  EXPECT_EQ(c.Get(("/dialog/oauth?" + std::regex_replace(loginQuery(verifier, "s1"), std::regex("&code_challenge=[^&]*"), "")).c_str())->status, 400)
      << "no code without a PKCE challenge";

  // The name holds characters that mean something in HTML. The page must escape them, while the
  // JSON answer of /me further down must give them back unchanged.
  const SignedIn carol = signIn("Carol <b>&");
  const auto page = c.Get(("/v18.0/dialog/oauth?" + loginQuery(verifier, "s2")).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Carol &lt;b&gt;&amp;"), std::string::npos) << "names are shown as text, never as markup";
  std::smatch link;
  // The player's own link is picked by id, since the page may list others too.
  ASSERT_TRUE(std::regex_search(page->body, link, std::regex("href=\"(/dialog/oauth/choose\\?[^\"]*player=" + carol.playerId + ")\"")));
  // Inside an HTML attribute & is written &amp;, so it is turned back here as a browser would do
  // before following the link.
  const std::string href = std::regex_replace(link[1].str(), std::regex("&amp;"), "&");
  const auto chosen = c.Get(href.c_str());
  ASSERT_TRUE(chosen);
  // The client does not follow the redirect, so its target can be read from the header and nothing
  // has to listen on port 7777.
  ASSERT_EQ(chosen->status, 302);
  const std::string location = chosen->get_header_value("Location");
  EXPECT_EQ(queryValue(location, "state"), "s2");
  const std::string code = queryValue(location, "code");
  // Ends in an empty code_verifier, so the two attempts below differ in nothing but the verifier.
  // The wrong one has to go first: it uses the code up, which is why the right one is then refused
  // too.
  const std::string exchange = "/oauth/access_token?client_id=nibblebox-app&redirect_uri=" + urlEncode("http://127.0.0.1:7777/done") +
                               "&code=" + urlEncode(code) + "&code_verifier=";
  const auto wrong = c.Get((exchange + "not-the-verifier").c_str());
  EXPECT_EQ(wrong->status, 400);
  EXPECT_NE(wrong->body.find("\"type\":\"OAuthException\",\"code\":100"), std::string::npos);
  EXPECT_EQ(c.Get((exchange + verifier).c_str())->status, 400) << "a code is used up by any attempt";

  // The code above is spent, so Carol goes through a whole new sign-in, by her player id this
  // time.
  const SignedIn again = signInAs(carol.playerId);
  EXPECT_EQ(again.uid, carol.uid) << "the same player always gets the same cloud user";
  const auto me = c.Get("/me?fields=id,name", {{"Authorization", "Bearer " + again.accessToken}});
  EXPECT_EQ(me->body, "{\"id\":\"" + carol.playerId + "\",\"name\":\"Carol <b>&\"}");
  const auto bad = c.Get("/me?access_token=nonsense");
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body, R"({"error":{"message":"Invalid OAuth access token.","type":"OAuthException","code":190}})");
  // Cancelling also returns to the game, with the state it sent, so that the game can match the
  // answer to its request.
  const auto cancel = c.Get(("/dialog/oauth/cancel?" + loginQuery(verifier, "s3")).c_str());
  EXPECT_EQ(cancel->status, 302);
  EXPECT_EQ(queryValue(cancel->get_header_value("Location"), "error"), "access_denied");
  EXPECT_EQ(queryValue(cancel->get_header_value("Location"), "state"), "s3");
}

TEST_F(AccountsTest, FriendsPicturesInvitesAndShares) {
  const SignedIn dan = signIn("Dan");
  // With the flag set, Eve ends up as Dan's friend. Fay signs in without it and has no friends,
  // which the invite below relies on.
  const SignedIn eve = signIn("Eve", true);
  const SignedIn fay = signIn("Fay");
  httplib::Client c = client();
  const auto friends = c.Get(("/me/friends?access_token=" + dan.accessToken).c_str());
  EXPECT_EQ(friends->body, "{\"data\":[{\"id\":\"" + eve.playerId + "\",\"name\":\"Eve\"}],\"paging\":{},\"summary\":{\"total_count\":1}}")
      << "friendships are mutual";
  EXPECT_NE(c.Get(("/me/friends?access_token=" + fay.accessToken).c_str())->body.find("\"total_count\":0"), std::string::npos);

  const auto picture = c.Get(("/" + dan.playerId + "/picture?type=large").c_str());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
  // The eight bytes that open every PNG file. The header chunk's length and name take the next
  // eight, so its data starts at 16: four bytes of width, four of height (0xc8 is 200), then depth
  // 8 and colour type 2. The expected string is given its length, 10, because it contains zero
  // bytes.
  EXPECT_EQ(picture->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // 200x200, 8-bit RGB, in the header chunk.
  EXPECT_EQ(picture->body.substr(16, 10), std::string("\0\0\0\xc8\0\0\0\xc8\x08\x02", 10));
  EXPECT_EQ(c.Get(("/" + dan.playerId + "/picture").c_str())->body, picture->body) << "drawn the same every time";
  EXPECT_EQ(c.Get("/999/picture")->status, 404);

  // Invite: the browser's session (from the login) names the sender; only friends can be chosen.
  const std::string back = urlEncode("http://localhost:7001/invited");
  // The cookie carries the access token and stands in for the browser that Dan logged in with.
  const httplib::Headers session = {{"Cookie", "nbx_session=" + dan.accessToken}};
  // Each form holds a token that has to be sent back with the post. If the page has none this
  // gives "", and the post goes out with an empty one.
  const auto formToken = [](const std::string& page) {
    std::smatch token;
    return std::regex_search(page, token, std::regex("name=\"form_token\" value=\"([A-Za-z0-9_-]+)\"")) ? token[1].str() : "";
  };
  const auto invite = c.Get(("/dialog/apprequests?app_id=a&message=Play!&redirect_uri=" + back).c_str(), session);
  EXPECT_EQ(invite->status, 200);
  EXPECT_NE(invite->body.find("value=\"" + eve.playerId + "\""), std::string::npos);
  EXPECT_EQ(invite->body.find("value=\"" + fay.playerId + "\""), std::string::npos);
  // Both names are sent, although the page offered Eve alone: the server has to check the
  // friendship again when the form arrives. The repeated "to" field is how a form sends several
  // choices.
  const auto sent = c.Post("/dialog/apprequests/send", session,
                           "app_id=a&message=Play%21&redirect_uri=" + back + "&form_token=" + formToken(invite->body) + "&to=" +
                               eve.playerId + "&to=" + fay.playerId,
                           "application/x-www-form-urlencoded");
  ASSERT_EQ(sent->status, 302);
  const std::string location = sent->get_header_value("Location");
  EXPECT_FALSE(queryValue(location, "request").empty()) << location;
  // cpp-httplib's client hands the Location back decoded: to%5B0%5D reads as to[0].
  EXPECT_NE(location.find("&to[0]=" + eve.playerId), std::string::npos) << location;
  EXPECT_EQ(location.find("to[1]"), std::string::npos) << "not a friend: not invited";
  // Cancelling needs no session: the request goes out without the cookie and still gets its
  // redirect.
  const auto cancelled = c.Get(("/dialog/apprequests/cancel?redirect_uri=" + back).c_str());
  EXPECT_EQ(queryValue(cancelled->get_header_value("Location"), "error_code"), "4201");
  EXPECT_EQ(c.Get(("/dialog/apprequests?app_id=a&redirect_uri=" + back).c_str())->status, 401) << "nobody logged in";

  const auto share = c.Get(("/dialog/share?app_id=a&href=" + urlEncode("http://nibblebox.example/") + "&quote=Level%205!&redirect_uri=" + back).c_str(),
                           session);
  EXPECT_EQ(share->status, 200);
  // The quote was sent as Level%205!, so finding it with a space shows that the page decodes it.
  EXPECT_NE(share->body.find("Level 5!"), std::string::npos);
  const auto posted = c.Post("/dialog/share/post", session,
                             "app_id=a&href=x&quote=q&redirect_uri=" + back + "&form_token=" + formToken(share->body),
                             "application/x-www-form-urlencoded");
  ASSERT_EQ(posted->status, 302);
  // A post's id starts with the id of the player who shared, followed by an underscore; rfind at
  // position 0 tests for just that beginning.
  EXPECT_EQ(queryValue(posted->get_header_value("Location"), "post_id").rfind(dan.playerId + "_", 0), 0u);
  EXPECT_EQ(queryValue(c.Get(("/dialog/share/cancel?redirect_uri=" + back).c_str())->get_header_value("Location"), "error_code"), "4201");
}

TEST_F(AccountsTest, SignInLookupAndRefresh) {
  const SignedIn gus = signIn("Gus");
  ASSERT_FALSE(gus.uid.empty());
  // The value of postBody is itself a form-encoded string, wrapped in JSON. The refused cases
  // below are made by altering this text.
  const std::string postBody = "{\"postBody\":\"access_token=" + gus.accessToken +
                               "&providerId=facebook.com\",\"requestUri\":\"http://localhost\",\"returnSecureToken\":true}";
  // Gus has already signed in once through the fixture, so this is a returning player with the
  // same uid.
  const auto second = identity("signInWithIdp", postBody);
  ASSERT_EQ(second->status, 200);
  EXPECT_EQ(jsonString(second->body, "localId"), gus.uid);
  EXPECT_EQ(second->body.find("isNewUser"), std::string::npos) << "a returning player is not new";
  EXPECT_EQ(jsonString(second->body, "displayName"), "Gus");
  EXPECT_EQ(jsonString(second->body, "photoUrl"), "http://127.0.0.1:" + std::to_string(server->port()) + "/" + gus.playerId + "/picture?type=large");
  EXPECT_EQ(jsonString(second->body, "expiresIn"), "3600");

  struct Case {
    const char* what;
    std::string method, body, key;
    int status;
    std::string message;
  };
  // Apart from the missing address, each row takes a request that would pass and spoils one part
  // of it, so the refusal can be put down to that part.
  const std::vector<Case> refused = {
      {"no key", "signInWithIdp", postBody, "", 403, "The request is missing a valid API key."},
      {"another key", "signInWithIdp", postBody, "other", 400, "API key not valid. Please pass a valid API key."},
      {"another provider", "signInWithIdp", std::regex_replace(postBody, std::regex("facebook.com"), "google.com"),
       "nibblebox-local-key", 400, "INVALID_CREDENTIAL_OR_PROVIDER_ID"},
      {"a made-up social token", "signInWithIdp", std::regex_replace(postBody, std::regex(gus.accessToken), "made-up"),
       "nibblebox-local-key", 400, "INVALID_IDP_RESPONSE"},
      {"no request address", "signInWithIdp", "{\"postBody\":\"access_token=x&providerId=facebook.com\"}", "nibblebox-local-key", 400,
       "MISSING_REQUEST_URI"},
      {"a forged id token", "lookup", "{\"idToken\":\"" + gus.idToken + "x\"}", "nibblebox-local-key", 400, "INVALID_ID_TOKEN"},
  };
  for (const Case& one : refused) {
    SCOPED_TRACE(one.what);
    const auto reply = identity(one.method, one.body, one.key);
    // A result is empty when no answer came at all, and must be checked before it is followed.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, one.status);
    // Only the beginning is compared, so the server may add details after the error code.
    EXPECT_EQ(jsonString(reply->body, "message").substr(0, one.message.size()), one.message) << reply->body;
  }

  const auto lookup = identity("lookup", "{\"idToken\":\"" + gus.idToken + "\"}");
  EXPECT_EQ(lookup->status, 200);
  // The lookup leads from the cloud user back to the social player: rawId is the player's id, not
  // the uid.
  EXPECT_NE(lookup->body.find("\"rawId\":\"" + gus.playerId + "\""), std::string::npos);

  httplib::Client c = client();
  const auto refreshed = c.Post("/securetoken.googleapis.com/v1/token?key=nibblebox-local-key",
                                "grant_type=refresh_token&refresh_token=" + gus.refreshToken, "application/x-www-form-urlencoded");
  ASSERT_EQ(refreshed->status, 200);
  EXPECT_EQ(jsonString(refreshed->body, "user_id"), gus.uid);
  const std::string fresh = jsonString(refreshed->body, "id_token");
  // Writing to the player's own data proves that the refreshed token is really accepted, not
  // merely returned.
  EXPECT_EQ(c.Put(db("/users/" + gus.uid + "/score", fresh).c_str(), "1", "application/json")->status, 200);
  // The last row sends a valid refresh token, so the grant type alone is to blame for its refusal.
  for (const auto& [body, message] : std::vector<std::pair<std::string, std::string>>{
           {"grant_type=refresh_token&refresh_token=nope", "INVALID_REFRESH_TOKEN"},
           {"grant_type=refresh_token", "MISSING_REFRESH_TOKEN"},
           {"grant_type=password&refresh_token=" + gus.refreshToken, "INVALID_GRANT_TYPE"}}) {
    const auto reply = c.Post("/securetoken.googleapis.com/v1/token?key=nibblebox-local-key", body, "application/x-www-form-urlencoded");
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(jsonString(reply->body, "message"), message);
  }
  // The same request as JSON: the endpoint reads both forms of body.
  const auto json = c.Post("/securetoken.googleapis.com/v1/token?key=nibblebox-local-key",
                           "{\"grant_type\":\"refresh_token\",\"refresh_token\":\"" + gus.refreshToken + "\"}", "application/json");
  EXPECT_EQ(json->status, 200);

  // An expired token, even one the server signed itself, is refused.
  const std::string expired = tokenExpiringAt(gus.uid, now() - 5);
  // The signature is right and the time alone is wrong. The two services answer differently, 401
  // from the database and 400 from the lookup.
  EXPECT_EQ(c.Get(db("/users/" + gus.uid, expired).c_str())->status, 401);
  EXPECT_EQ(identity("lookup", "{\"idToken\":\"" + expired + "\"}")->status, 400);
  // The counterpart: a token made the same way with a minute left is accepted, so the refusals
  // above come from the expiry and not from how the test builds tokens.
  EXPECT_EQ(c.Get(db("/users/" + gus.uid, tokenExpiringAt(gus.uid, now() + 60)).c_str())->status, 200);
}

TEST_F(AccountsTest, AStreamIsRevokedWhenItsTokenExpires) {
  // The server's clock, moved by the test: an hour's token runs out without an hour's wait.
  const auto clock = std::make_shared<std::atomic<long long>>(now());
  // The lambda holds its own share of the clock, so the clock outlives this test's body for as
  // long as the server keeps the function. It is atomic because the server reads it while the test
  // moves it. SetUp has already started a server without it, hence the second startServer.
  options.clock = [clock] { return clock->load(); };
  startServer();
  const SignedIn hal = signIn("Hal");
  // The token runs out at clock + 3600. The clock stands still until the test moves it, so the
  // stream cannot expire early on a slow machine.
  EventStream stream(server->port(), db("/users/" + hal.uid, tokenExpiringAt(hal.uid, *clock + 3600)));
  std::string name, data;
  ASSERT_TRUE(stream.next(name, data, 3000));
  EXPECT_EQ(name, "put");
  ASSERT_TRUE(stream.next(name, data, 3000));
  EXPECT_EQ(name, "keep-alive") << "the token still holds";
  *clock += 3600;
  // The clock now equals exp exactly, so a token is already refused at its expiry second, not one
  // second later.
  std::vector<std::string> names;
  // More keep-alives may arrive before the server notices, so names are collected until the
  // revocation comes or the stream gives nothing more.
  while (stream.next(name, data, 2000)) {
    names.push_back(name);
    if (name == "auth_revoked") {
      EXPECT_EQ(data, "\"credential is no longer valid\"");
      break;
    }
  }
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "auth_revoked");
  EXPECT_TRUE(stream.ended()) << "the server closes the stream after auth_revoked";
}

TEST_F(AccountsTest, LeaderboardsKeepEachPlayersBest) {
  const SignedIn ian = signIn("Ian", false);
  const SignedIn jo = signIn("Jo", true);
  const SignedIn kim = signIn("Kim");
  httplib::Client c = client();
  // The score travels in the address and the body stays empty. Leaderboards take the id token,
  // unlike the social reads, which take the access token.
  const auto submit = [&c](const SignedIn& who, const std::string& score) {
    return c.Post(("/games/v1/leaderboards/CgkI_board-1/scores?score=" + score).c_str(), {{"Authorization", "Bearer " + who.idToken}},
                  "", "application/json");
  };
  const auto first = submit(ian, "120");
  ASSERT_EQ(first->status, 200);
  EXPECT_NE(first->body.find("\"beatenScoreTimeSpans\":[\"ALL_TIME\"]"), std::string::npos);
  // A lower score is answered normally but beats nothing, and Ian's 120 must still stand in the
  // list below.
  const auto lower = submit(ian, "80");
  EXPECT_NE(lower->body.find("\"beatenScoreTimeSpans\":[]"), std::string::npos);
  submit(jo, "300");
  submit(kim, "200");
  // Above 2147483647, the largest 32-bit value. The refusal must leave Jo's 300 in place, as the
  // list below confirms.
  EXPECT_EQ(submit(jo, "99999999999")->status, 400) << "scores are 32-bit";

  const auto top = c.Get("/games/v1/leaderboards/CgkI_board-1/scores/PUBLIC?timeSpan=ALL_TIME&maxResults=2",
                         {{"Authorization", "Bearer " + ian.idToken}});
  ASSERT_EQ(top->status, 200);
  // Captures name, rank and plain score. It relies on the order of the fields in the answer, with
  // displayName as the last one in its object.
  const std::regex entry("\"displayName\":\"([^\"]*)\"\\},\"scoreRank\":\"([0-9]+)\",\"formattedScoreRank\":\"[0-9]+\",\"scoreValue\":\"([0-9]+)\"");
  std::vector<std::string> seen;
  for (auto it = std::sregex_iterator(top->body.begin(), top->body.end(), entry); it != std::sregex_iterator(); ++it) {
    seen.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Jo 1 300", "Kim 2 200", "Ian 3 120"})) << "two items, then the caller's own entry";
  // The count covers the whole board, three players, and not the two items that were asked for.
  EXPECT_NE(top->body.find("\"numScores\":\"3\""), std::string::npos);
  // Kim is nobody's friend here, so she drops out of this count.
  const auto social = c.Get("/games/v1/leaderboards/CgkI_board-1/scores/SOCIAL?maxResults=10", {{"Authorization", "Bearer " + ian.idToken}});
  EXPECT_NE(social->body.find("\"numScores\":\"2\""), std::string::npos) << "Ian and his friend Jo";

  // The same address as before without the header, so the missing login is the one difference.
  const auto anonymous = c.Get("/games/v1/leaderboards/CgkI_board-1/scores/PUBLIC?timeSpan=ALL_TIME&maxResults=2");
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_EQ(anonymous->body, R"({"error":{"code":401,"message":"Login Required","status":"UNAUTHENTICATED"}})");
  EXPECT_EQ(c.Post("/games/v1/leaderboards/CgkI_board-1/scores?score=1", "", "application/json")->status, 401);
}

}  // namespace
}  // namespace servertest
