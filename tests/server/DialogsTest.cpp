// The social provider's dialog pages as a browser meets them, and as a page of another site
// would try them: form tokens, the origin of a post, framing, the address to return to and
// the names a profile may take.

#include <regex>

#include "ServerFixture.h"

namespace servertest {
namespace {

// Each test gets its own running server and speaks plain HTTP to it through client(), judging the
// replies by status, headers and body text. The fixture's helpers form a chain: sessionOf turns a
// player id into a cookie, invitePage or sharePage fetches a form under it, formTokenIn reads the
// token out of that form, and postForm sends a form back. The page and token helpers report
// failure as an empty string, and looking for forbidden text in an empty page would succeed by
// accident, so tests assert that a page or token is not empty before building on it.
const std::string back = "http://127.0.0.1:7001/back";

class DialogsTest : public ServerTest {
 protected:
  // The base fixture is set up first, and the server must be running before a test body uses
  // client() or own().
  void SetUp() override {
    ServerTest::SetUp();
    startServer();
  }

  // The browser's session cookie after it chose `playerId` on the login page.
  std::string sessionOf(const std::string& playerId) {
    // playerId goes into the query unescaped, so it must consist of characters that need no
    // percent-encoding.
    const std::string verifier = "a-verifier-for-the-dialog-tests-0123456789abc";
    const auto chosen = client().Get(("/dialog/oauth/choose?" + loginQuery(verifier, "d") + "&player=" + playerId).c_str());
    // The 302 is itself the successful answer, and the cookie sits on that reply, so the client
    // must not follow the redirect.
    if (!chosen || chosen->status != 302) return "";
    const std::string cookie = chosen->get_header_value("Set-Cookie");
    // Only the part before the first semicolon belongs in a Cookie header: "sid=abc; Path=/"
    // becomes "sid=abc". Without a semicolon find gives npos and substr keeps the whole value.
    return cookie.substr(0, cookie.find(';'));
  }

  // Matches only when value directly follows name and both use double quotes, so a change in the
  // page's markup shows up here as an empty result. At least one character is required, so an
  // empty token counts as no token. The value is returned as it stands in the HTML, with no
  // entities undone.
  static std::string formTokenIn(const std::string& page) {
    std::smatch token;
    return std::regex_search(page, token, std::regex("name=\"form_token\" value=\"([^\"]+)\"")) ? token[1].str() : "";
  }

  // extra is appended as is: it must start with an ampersand and already be percent-encoded. Any
  // status but 200, or no reply at all, gives an empty string.
  std::string invitePage(const std::string& cookie, const std::string& extra = "") {
    const auto page = client().Get(("/dialog/apprequests?app_id=a&message=Play&redirect_uri=" + urlEncode(back) + extra).c_str(),
                                   {{"Cookie", cookie}});
    return page && page->status == 200 ? page->body : "";
  }

  std::string sharePage(const std::string& cookie, const std::string& extra = "") {
    const auto page = client().Get(("/dialog/share?app_id=a&href=http%3A%2F%2Fnibblebox.example%2F&quote=Won&redirect_uri=" +
                                    urlEncode(back) + extra).c_str(),
                                   {{"Cookie", cookie}});
    return page && page->status == 200 ? page->body : "";
  }

  // The Result is empty when no reply arrived, so it has to be tested before it is dereferenced.
  httplib::Result postForm(const std::string& action, const std::string& body, httplib::Headers headers) {
    return client().Post(action.c_str(), headers, body, "application/x-www-form-urlencoded");
  }

  // An origin is scheme, host and port with no trailing slash. The port is read from the running
  // server, so this works only after SetUp.
  std::string own() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
};

// Ten cases run against each of two forms, twenty posts in all, every one under Ann's cookie.
// Tokens are fetched once and reused across the cases, so the test also relies on a token staying
// valid after a successful post.
TEST_F(DialogsTest, InviteAndShareFormsArePostedOnlyWithTheirTokenFromTheirOwnOrigin) {
  const SignedIn ann = signIn("Ann");
  const SignedIn ben = signIn("Ben", true);
  const std::string annCookie = sessionOf(ann.playerId), benCookie = sessionOf(ben.playerId);
  ASSERT_FALSE(annCookie.empty());
  const std::string invite = formTokenIn(invitePage(annCookie)), share = formTokenIn(sharePage(annCookie));
  ASSERT_FALSE(invite.empty());
  ASSERT_FALSE(share.empty());
  EXPECT_NE(invite, share) << "each form has a token of its own";
  EXPECT_NE(formTokenIn(invitePage(benCookie)), invite) << "each session has tokens of its own";

  // token is either a placeholder, resolved for each form in the loop, or literal text: "*" is the
  // form's own token, "other" the other form's, "ben" the one from Ben's page. An empty token
  // leaves the field out and an empty origin leaves the header out, which differs from sending the
  // word null. says is checked only for refusals.
  struct Case {
    const char* what;
    std::string token, origin;
    int status;
    std::string says;
  };
  // The origin cases carry the right token, so their 403 can come only from the origin. The last
  // two keep the server's host and change just the port or just the scheme, since all three parts
  // must match.
  const std::vector<Case> cases = {
      {"the page's own token, no Origin", "*", "", 302, ""},
      {"the page's own token from the server's own origin", "*", own(), 302, ""},
      {"no token", "", "", 403, "did not come from this dialog"},
      {"a made-up token", "AAAA", "", 403, "did not come from this dialog"},
      {"the other form's token", "other", "", 403, "did not come from this dialog"},
      {"the token of another player's page", "ben", "", 403, "did not come from this dialog"},
      {"a foreign origin", "*", "http://games.example", 403, "another site"},
      {"an opaque origin", "*", "null", 403, "another site"},
      {"another port on this machine", "*", "http://127.0.0.1:1", 403, "another site"},
      {"https instead of http", "*", "https://127.0.0.1:" + std::to_string(server->port()), 403, "another site"},
  };
  // sent names the query parameter that a successful post must add to the return address.
  struct Form {
    std::string action, fields, token, otherToken, benToken, sent;
  };
  // token and otherToken swap places between the rows, so each form is tried with the token that
  // the other one accepts.
  const std::vector<Form> forms = {
      {"/dialog/apprequests/send", "app_id=a&message=Play&to=" + ben.playerId, invite, share,
       formTokenIn(invitePage(benCookie)), "request"},
      {"/dialog/share/post", "app_id=a&href=x&quote=q", share, invite, formTokenIn(sharePage(benCookie)), "post_id"},
  };
  for (const Form& form : forms) {
    for (const Case& one : cases) {
      SCOPED_TRACE(form.action + ": " + one.what);
      // For the share form, "other" resolves to the invite token; "AAAA" matches no placeholder
      // and is sent literally.
      const std::string token = one.token == "*" ? form.token : one.token == "other" ? form.otherToken
                                : one.token == "ben"                                 ? form.benToken
                                                                                     : one.token;
      httplib::Headers headers{{"Cookie", annCookie}};
      if (!one.origin.empty()) headers.emplace("Origin", one.origin);
      // Encoding the token keeps a plus sign or ampersand in it from being read as a space or a
      // field separator.
      const auto reply = postForm(form.action, form.fields + "&redirect_uri=" + urlEncode(back) +
                                                   (token.empty() ? "" : "&form_token=" + urlEncode(token)), headers);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, one.status) << reply->body;
      if (one.status == 302) {
        EXPECT_FALSE(queryValue(reply->get_header_value("Location"), form.sent).empty()) << reply->get_header_value("Location");
      } else {
        EXPECT_TRUE(reply->get_header_value("Location").empty()) << "nothing sent, nowhere to go";
        EXPECT_NE(reply->body.find(one.says), std::string::npos) << reply->body;
      }
    }
  }
}

// The same body is posted twice with only the Origin changed. The foreign post has to come first,
// because the accepted one puts the name on the login page.
TEST_F(DialogsTest, TheLoginsProfileFormIsRefusedFromAnotherSite) {
  const std::string verifier = "a-verifier-for-a-profile-made-elsewhere-0123456789";
  const std::string form = loginQuery(verifier, "x") + "&name=Mallory";
  const auto foreign = postForm("/dialog/oauth/create", form, {{"Origin", "http://games.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  EXPECT_NE(foreign->body.find("another site"), std::string::npos) << foreign->body;
  EXPECT_FALSE(foreign->has_header("Set-Cookie")) << "the browser is not logged in as anybody";
  const auto page = client().Get(("/dialog/oauth?" + loginQuery(verifier, "y")).c_str());
  EXPECT_EQ(page->body.find("Mallory"), std::string::npos) << "no profile was made";

  const auto fromItsOwnPage = postForm("/dialog/oauth/create", form, {{"Origin", own()}});
  ASSERT_TRUE(fromItsOwnPage);
  EXPECT_EQ(fromItsOwnPage->status, 302);
  // Finding the name now shows that the earlier search looked at a page which does list profiles.
  EXPECT_NE(client().Get(("/dialog/oauth?" + loginQuery(verifier, "z")).c_str())->body.find("Mallory"), std::string::npos);
}

// Statuses are not compared in the loop, because the list deliberately mixes forms, refusals and
// cancel pages, with and without a session; the headers must be the same on all of them.
TEST_F(DialogsTest, NoPageCanBeFramedByAnotherSite) {
  const SignedIn cy = signIn("Cy");
  const std::string cookie = sessionOf(cy.playerId);
  const std::string verifier = "a-verifier-for-the-framing-test-0123456789abcdef";
  const std::string redirect = "&redirect_uri=" + urlEncode(back);
  const std::vector<std::pair<std::string, httplib::Headers>> pages = {
      {"/dialog/oauth?" + loginQuery(verifier, "f"), {}},
      {"/v18.0/dialog/oauth?client_id=x", {}},  // the refusal page
      {"/dialog/oauth/cancel?redirect_uri=http%3A%2F%2Fexample.com%2F", {}},
      {"/dialog/apprequests?app_id=a" + redirect, {{"Cookie", cookie}}},
      {"/dialog/apprequests?app_id=a" + redirect, {}},  // log in first
      {"/dialog/share?app_id=a&href=x&quote=q" + redirect, {{"Cookie", cookie}}},
      {"/dialog/share/cancel?redirect_uri=x", {}},
  };
  for (const auto& [path, headers] : pages) {
    SCOPED_TRACE(path);
    const auto page = client().Get(path.c_str(), headers);
    ASSERT_TRUE(page);
    // rfind with position 0 is a prefix test, so a charset after the media type is accepted.
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    const std::string policy = page->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << "today's policy stays: " << policy;
    EXPECT_NE(policy.find("form-action 'self'"), std::string::npos) << policy;
  }
  // The session is valid but form_token is missing, which leads to the 403 page.
  const auto refused = postForm("/dialog/share/post", "redirect_uri=" + urlEncode(back), {{"Cookie", cookie}});
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->get_header_value("X-Frame-Options"), "DENY") << "refusals are pages too";
}

TEST_F(DialogsTest, AnAccessTokenInTheAddressNeverReachesThePage) {
  const SignedIn dee = signIn("Dee");
  const std::string cookie = sessionOf(dee.playerId);
  // Passed as extra, this puts a real access token into the address of pages that the cookie alone
  // already opens.
  const std::string inAddress = "&access_token=" + dee.accessToken;
  const std::string share = sharePage(cookie, inAddress), invite = invitePage(cookie, inAddress);
  ASSERT_FALSE(share.empty());
  ASSERT_FALSE(invite.empty());
  EXPECT_EQ(share.find(dee.accessToken), std::string::npos) << share;
  EXPECT_EQ(invite.find(dee.accessToken), std::string::npos) << invite;
  EXPECT_EQ(share.find("access_token"), std::string::npos);

  // The browser's session is what counts: the token alone opens nothing.
  const auto alone = client().Get(("/dialog/share?app_id=a&href=x&quote=q&redirect_uri=" + urlEncode(back) + inAddress).c_str());
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->status, 401);
  EXPECT_EQ(alone->body.find(dee.accessToken), std::string::npos);
  // Both the form token and the access token are genuine here; only the cookie is absent.
  const auto posted = postForm("/dialog/share/post", "href=x&quote=q&redirect_uri=" + urlEncode(back) +
                                                         "&form_token=" + urlEncode(formTokenIn(share)) + inAddress, {});
  EXPECT_EQ(posted->status, 400) << "no session, no post";

  // The form as the page gives it posts through the session.
  std::string fields;
  // A named object is needed because sregex_iterator keeps a pointer to the regex. The value may
  // be empty, so blank hidden fields are posted too.
  const std::regex hidden("<input type=\"hidden\" name=\"([a-z_]+)\" value=\"([^\"]*)\">");
  for (auto it = std::sregex_iterator(share.begin(), share.end(), hidden); it != std::sregex_iterator(); ++it) {
    // The page's HTML escaping is undone before form encoding, as a browser would do: "a&amp;b"
    // becomes "a&b" and is sent as "a%26b".
    fields += (fields.empty() ? "" : "&") + (*it)[1].str() + "=" + urlEncode(std::regex_replace((*it)[2].str(), std::regex("&amp;"), "&"));
  }
  const auto sent = postForm("/dialog/share/post", fields, {{"Cookie", cookie}});
  ASSERT_EQ(sent->status, 302) << sent->body;
  // The post id must begin with the player's id and an underscore, which ties the post to the
  // session's player.
  EXPECT_EQ(queryValue(sent->get_header_value("Location"), "post_id").rfind(dee.playerId + "_", 0), 0u);
}

// Six control sequences are tried on ten requests each, covering the pages, the form posts and the
// cancel addresses.
TEST_F(DialogsTest, AReturnAddressWithAControlCharacterIsRefused) {
  const SignedIn eli = signIn("Eli");
  const std::string cookie = sessionOf(eli.playerId);
  const std::string verifier = "a-verifier-for-the-control-character-test-012345";
  // These are already percent-encoded text, so %00 does not end the C string. They are spliced in
  // after urlEncode, which would otherwise turn %00 into %2500. The CR LF entry would, if copied
  // raw into a Location header, start a Set-Cookie header of its own.
  for (const char* control : {"%00", "%01", "%0D%0ASet-Cookie:%20x%3D1", "%09", "%1F", "%7F"}) {
    const std::string uri = urlEncode("http://127.0.0.1:7001/back") + control + urlEncode("/more");
    // The pattern stops at the next ampersand, so the other login parameters stay intact. A dollar
    // sign in the replacement would be special to regex_replace, but the encoded address contains
    // none.
    const std::string login = std::regex_replace(loginQuery(verifier, "c"), std::regex("redirect_uri=[^&]*"), "redirect_uri=" + uri);
    struct Request {
      std::string method, path, body;
      bool withSession;
    };
    // The session is sent where a form is opened or posted, so a missing login cannot be the cause
    // of the refusal. The two dialog posts carry no form token and still expect 400 rather than
    // 403, which fixes the order: the return address is checked before the token.
    const std::vector<Request> requests = {
        {"GET", "/dialog/oauth?" + login, "", false},
        {"GET", "/dialog/oauth/choose?" + login + "&player=" + eli.playerId, "", false},
        {"POST", "/dialog/oauth/create", login + "&name=Fran", false},
        {"GET", "/dialog/oauth/cancel?" + login, "", false},
        {"GET", "/dialog/apprequests?app_id=a&redirect_uri=" + uri, "", true},
        {"GET", "/dialog/share?app_id=a&href=x&redirect_uri=" + uri, "", true},
        {"GET", "/dialog/apprequests/cancel?redirect_uri=" + uri, "", false},
        {"GET", "/dialog/share/cancel?redirect_uri=" + uri, "", false},
        {"POST", "/dialog/apprequests/send", "to=1&redirect_uri=" + uri, true},
        {"POST", "/dialog/share/post", "href=x&redirect_uri=" + uri, true},
    };
    for (const Request& request : requests) {
      SCOPED_TRACE(request.method + " " + request.path + " " + request.body);
      httplib::Headers headers;
      if (request.withSession) headers.emplace("Cookie", cookie);
      const auto reply = request.method == "GET" ? client().Get(request.path.c_str(), headers)
                                                 : postForm(request.path, request.body, headers);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 400);
      EXPECT_NE(reply->body.find("redirect_uri holds a control character"), std::string::npos) << reply->body;
      EXPECT_FALSE(reply->has_header("Location"));
      EXPECT_FALSE(reply->has_header("Set-Cookie"));
    }
  }
}

TEST_F(DialogsTest, AProfileNameMustBeValidUtf8) {
  const std::string verifier = "a-verifier-for-the-names-test-0123456789abcdefgh";
  // urlEncode lets arbitrary bytes travel in the form, so the server decodes exactly the bytes
  // listed below.
  const auto make = [&](const std::string& name) {
    return postForm("/dialog/oauth/create", loginQuery(verifier, "n") + "&name=" + urlEncode(name), {});
  };
  // Each entry breaks a different rule. C0 AF and E0 80 AF both spell the slash, 2F, in more bytes
  // than it needs; ED A0 80 would be U+D800; E2 opens a three-byte sequence that ends after two;
  // F4 90 80 80 would be U+110000, one past the last code point.
  const std::vector<std::pair<const char*, std::string>> broken = {
      {"a lone continuation byte", "Gi\x80l"},
      {"a Latin-1 e acute", "Ren\xe9"},
      {"an overlong slash", "a\xc0\xaf"},
      {"an overlong three-byte form", "\xe0\x80\xaf"},
      {"a surrogate", "\xed\xa0\x80x"},
      {"a sequence cut short", "Gil\xe2\x82"},
      {"past U+10FFFF", "\xf4\x90\x80\x80"},
      {"a byte UTF-8 never uses", "\xff"},
  };
  for (const auto& [what, name] : broken) {
    SCOPED_TRACE(what);
    const auto reply = make(name);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_NE(reply->body.find("not valid UTF-8"), std::string::npos) << reply->body;
    EXPECT_FALSE(reply->has_header("Location")) << "no profile, no login";
  }
  // This must run before the loop below, whose sign-ins use names that are accepted.
  const auto page = client().Get(("/dialog/oauth?" + loginQuery(verifier, "p")).c_str());
  EXPECT_EQ(page->body.find("data-player"), std::string::npos) << "none of them was stored: " << page->body;

  // Valid names with characters of two, three and four bytes. The last is U+FFFD, the replacement
  // character itself, which is valid input and must not be taken for the sign of a failed
  // decoding.
  for (const std::string name : {"Zo\xc3\xab", "\xe6\x9d\x8e\xe9\x9b\xb7", "Candy \xf0\x9f\x8d\xac", "\xef\xbf\xbd"}) {
    SCOPED_TRACE(name);
    const SignedIn who = signIn(name);
    const auto me = client().Get(("/me?fields=id,name&access_token=" + who.accessToken).c_str());
    ASSERT_TRUE(me);
    // The name must come back byte for byte, neither altered nor cut.
    EXPECT_EQ(jsonString(me->body, "name"), name);
  }
}

}  // namespace
}  // namespace servertest
