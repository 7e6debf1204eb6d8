// The dialog pages as a browser holds them to their own policy: a form whose answer goes back
// to the game's listener may be sent there (Chromium checks the redirect after a post against
// form-action), one login makes one profile however often its form is sent, and the share and
// invite dialogs show the preview picture, the title and the app link the game sends.
// tests/server/browser_login.py drives the login page in real Chromium and Firefox.

#include <regex>
#include <thread>

#include "ServerFixture.h"

namespace servertest {
namespace {

// The tests tell one login from another by its verifier: the same verifier gives the same query,
// so sending it again is the same login, while a new verifier is a new login. `create` posts the
// form, `playerOf` follows the answer through the token exchange to the player's id, and
// `profilesNamed` counts the result on the login page itself. `sessionOf` gets the cookie that the
// share and invite tests send along.
class LoginPageTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    startServer();
  }

  // The same text serves as the query of a GET and as the start of a form's body. `back` is
  // percent-encoded, so a '?', '&' or ';' in it stays part of redirect_uri. The challenge comes
  // from `verifier`, so the code can later be redeemed with that same verifier.
  static std::string loginOf(const std::string& verifier, const std::string& back) {
    return "client_id=nibblebox-app&redirect_uri=" + urlEncode(back) +
           "&state=s&scope=public_profile&response_type=code&code_challenge=" + challengeOf(verifier) +
           "&code_challenge_method=S256";
  }

  // The part of a page's policy that `directive` begins, up to its ';'.
  static std::string directive(const httplib::Result& page, const std::string& name) {
    // `page` must hold an answer, so callers assert that first. The name has to stand at the start
    // of the policy or after "; ", which keeps it from matching in the middle of another
    // directive: in "default-src 'none'; img-src 'self'", asking for img-src gives "img-src
    // 'self'". A directive that is absent gives "".
    const std::string policy = page->get_header_value("Content-Security-Policy");
    std::smatch found;
    return std::regex_search(policy, found, std::regex("(?:^|; )(" + name + "[^;]*)")) ? found[1].str() : "";
  }

  // The player a login's answer (a redirect to the game) logs in as.
  std::string playerOf(const httplib::Result& answer, const std::string& verifier, const std::string& back) {
    // Each step that fails gives "", so two failed logins compare equal. A test that compares
    // players must also check that one of them is not empty.
    if (!answer || answer->status != 302) return "";
    const std::string code = queryValue(answer->get_header_value("Location"), "code");
    // The return address is the one the login was made with. The verifier is appended unencoded,
    // so it has to consist of characters a query takes as they are, such as letters, digits and
    // hyphens.
    const auto token = client().Get(("/oauth/access_token?client_id=nibblebox-app&redirect_uri=" + urlEncode(back) +
                                     "&code=" + urlEncode(code) + "&code_verifier=" + verifier).c_str());
    if (!token || token->status != 200) return "";
    const auto me = client().Get(("/me?access_token=" + jsonString(token->body, "access_token")).c_str());
    return me && me->status == 200 ? jsonString(me->body, "id") : "";
  }

  int profilesNamed(const std::string& name) {
    // This login is never finished; its page is fetched for the list of profiles on it, and
    // nothing has to listen at the return address.
    const auto page = client().Get(("/dialog/oauth?" + loginOf("a-verifier-that-only-counts-profiles-0123456789", "http://127.0.0.1:1/x")).c_str());
    // The pattern takes in the whole link text, from '>' to "</a>", so a longer name that contains
    // this one is not counted. The name goes into the expression as it is and must hold no special
    // characters.
    const std::regex link("data-player=\"[0-9]+\">" + name + "</a>");
    // The iterator points to the expression and into the body, so both are named variables that
    // outlive the count.
    return static_cast<int>(std::distance(std::sregex_iterator(page->body.begin(), page->body.end(), link), std::sregex_iterator()));
  }

  httplib::Result create(const std::string& verifier, const std::string& back, const std::string& name) {
    // The raw answer is returned, so that a test can look at a refusal's status as well as follow
    // a redirect.
    return client().Post("/dialog/oauth/create", loginOf(verifier, back) + "&name=" + urlEncode(name),
                         "application/x-www-form-urlencoded");
  }

  std::string sessionOf(const std::string& playerId) {
    // Choosing a profile that exists already answers with the session cookie.
    const auto chosen = client().Get(("/dialog/oauth/choose?" + loginOf("a-verifier-for-a-dialog-session-0123456789abc", "http://127.0.0.1:9/x") +
                                      "&player=" + playerId).c_str());
    const std::string cookie = chosen ? chosen->get_header_value("Set-Cookie") : "";
    // Only the part before the first ';' goes back in a Cookie header, the rest being attributes
    // for the browser. Without a cookie the text is empty and stays empty, which the caller can
    // assert on.
    return cookie.substr(0, cookie.find(';'));
  }
};

TEST_F(LoginPageTest, AFormMaySendItsAnswerToTheGamesListenerAndNowhereElse) {
  const SignedIn ann = signIn("Ann");
  const std::string cookie = sessionOf(ann.playerId);
  ASSERT_FALSE(cookie.empty());
  const std::string verifier = "a-verifier-for-the-form-policy-test-0123456789";
  struct Case {
    const char* what;
    std::string path;
    std::string formAction;
  };
  const std::vector<Case> cases = {
      {"the login page", "/dialog/oauth?" + loginOf(verifier, "http://127.0.0.1:50123/nibblebox/abc"),
       "form-action 'self' http://127.0.0.1:50123"},
      {"the login page, answered to localhost", "/dialog/oauth?" + loginOf(verifier, "http://localhost:8/back?x=1"),
       "form-action 'self' http://localhost:8"},
      {"the invite dialog", "/dialog/apprequests?app_id=a&redirect_uri=" + urlEncode("http://127.0.0.1:40001/i"),
       "form-action 'self' http://127.0.0.1:40001"},
      {"the share dialog", "/dialog/share?app_id=a&href=x&quote=q&redirect_uri=" + urlEncode("http://127.0.0.1:40002/s"),
       "form-action 'self' http://127.0.0.1:40002"},
      {"a login whose return address is elsewhere", "/dialog/oauth?" + loginOf(verifier, "http://example.com:80/x"),
       "form-action 'self'"},
      {"a return address with an origin hidden in its path",
       "/dialog/oauth?" + loginOf(verifier, "http://127.0.0.1:5/x; form-action *"), "form-action 'self'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto page = client().Get(c.path.c_str(), {{"Cookie", cookie}});
    ASSERT_TRUE(page);
    // The whole directive is compared, so a source too many fails as well as one too few.
    EXPECT_EQ(directive(page, "form-action"), c.formAction);
    EXPECT_EQ(directive(page, "frame-ancestors"), "frame-ancestors 'none'");
    EXPECT_EQ(directive(page, "default-src"), "default-src 'none'");
  }
}

TEST_F(LoginPageTest, OneLoginMakesOneProfileHoweverOftenItsFormIsSent) {
  const std::string back = "http://127.0.0.1:50200/nibblebox/done";
  const std::string verifier = "the-verifier-of-one-login-in-the-browser-0123456789";
  const std::string first = playerOf(create(verifier, back, "Robin"), verifier, back);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(playerOf(create(verifier, back, "Robin"), verifier, back), first) << "sent again: logged in as the same profile";
  EXPECT_EQ(playerOf(create(verifier, back, "Robyn"), verifier, back), first)
      << "the login has its profile already, whatever name is typed the second time";
  EXPECT_EQ(profilesNamed("Robin"), 1);
  EXPECT_EQ(profilesNamed("Robyn"), 0);

  // A double click: both posts at the same moment.
  const std::string other = "the-verifier-of-a-double-click-0123456789abcdefg";
  // The vector has its full size before the first thread starts and is not resized after, so the
  // references the threads hold stay valid. Each thread writes its own element, which needs no
  // lock.
  std::vector<std::string> players(4);
  std::vector<std::thread> clicks;
  for (std::string& player : players) {
    clicks.emplace_back([&] { player = playerOf(create(other, back, "Sam"), other, back); });
  }
  // The joins come before the comparison, since reading an element while its thread may still
  // write it would be a data race.
  for (std::thread& click : clicks) click.join();
  // Four failures would be four equal empty strings and pass here, hence the check for an empty id
  // that follows.
  for (const std::string& player : players) EXPECT_EQ(player, players[0]);
  EXPECT_FALSE(players[0].empty());
  EXPECT_EQ(profilesNamed("Sam"), 1);

  // Names are not unique: another login makes another Robin.
  const std::string later = "the-verifier-of-a-later-login-0123456789abcdefgh";
  // Name and return address are those of the first login; the verifier alone differs, and that is
  // enough for a second profile.
  const std::string second = playerOf(create(later, back, "Robin"), later, back);
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(profilesNamed("Robin"), 2);
}

TEST_F(LoginPageTest, AFormThatWasRefusedMakesNoProfileAndMayBeSentAgain) {
  const std::string back = "http://127.0.0.1:50300/done";
  const std::string verifier = "the-verifier-of-a-login-with-a-bad-name-0123456789";
  // A name of nothing but spaces is refused. The next post uses the same verifier, so it succeeds
  // only if the refusal has not used the login up.
  const auto refused = create(verifier, back, "   ");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  const std::string player = playerOf(create(verifier, back, "Tess"), verifier, back);
  EXPECT_FALSE(player.empty());
  EXPECT_EQ(profilesNamed("Tess"), 1);
}

TEST_F(LoginPageTest, TheShareAndInviteDialogsShowWhatTheGameSends) {
  const SignedIn ann = signIn("Ann");
  const std::string cookie = sessionOf(ann.playerId);
  // It begins with '&' so that it can be appended to the queries of both dialogs.
  const std::string back = "&redirect_uri=" + urlEncode("http://127.0.0.1:40003/d");
  const std::string picture = "https://pictures.example:8443/preview.png";

  const auto share = client().Get(("/dialog/share?app_id=a&href=" + urlEncode("https://store.example/game") +
                                   "&quote=" + urlEncode("I won level 3") + "&title=Crumbleton&picture=" + urlEncode(picture) + back).c_str(),
                                  {{"Cookie", cookie}});
  ASSERT_TRUE(share);
  ASSERT_EQ(share->status, 200);
  EXPECT_NE(share->body.find("<h2>Crumbleton</h2>"), std::string::npos) << share->body;
  // The match stops after the src value, which leaves the tag free to carry further attributes.
  EXPECT_NE(share->body.find("<img class=\"preview\" src=\"" + picture + "\""), std::string::npos);
  EXPECT_NE(share->body.find("I won level 3"), std::string::npos);
  // The policy gets the picture's origin with its port, :8443, but not its path /preview.png.
  EXPECT_EQ(directive(share, "img-src"), "img-src 'self' https://pictures.example:8443");
  // The post carries them on.
  EXPECT_NE(share->body.find("name=\"title\" value=\"Crumbleton\""), std::string::npos);
  EXPECT_NE(share->body.find("name=\"picture\" value=\"" + picture + "\""), std::string::npos);

  const auto invite = client().Get(("/dialog/apprequests?app_id=a&app_link_url=" + urlEncode("https://nibblebox.example/app") +
                                    "&preview_image_url=" + urlEncode(picture) + back).c_str(),
                                   {{"Cookie", cookie}});
  ASSERT_TRUE(invite);
  ASSERT_EQ(invite->status, 200);
  EXPECT_NE(invite->body.find("href=\"https://nibblebox.example/app\""), std::string::npos) << invite->body;
  EXPECT_NE(invite->body.find("<img class=\"preview\" src=\"" + picture + "\""), std::string::npos);
  EXPECT_EQ(directive(invite, "img-src"), "img-src 'self' https://pictures.example:8443");

  // Anything but a plain web address is neither shown nor let into the page's policy.
  for (const std::string bad : {"javascript:alert(1)", "data:image/png;base64,AAAA", "https://x.example/a\"onerror=\"b",
                                "http://x.example/a; img-src *"}) {
    // The first two values have schemes that are not for web pages. The quote in the third would
    // end the src attribute early, and the ';' in the fourth would start a second img-src
    // directive in the policy.
    SCOPED_TRACE(bad);
    const auto page = client().Get(("/dialog/share?app_id=a&href=h&quote=q&picture=" + urlEncode(bad) + back).c_str(),
                                   {{"Cookie", cookie}});
    ASSERT_TRUE(page);
    // No other image is on the page either, so the search is for any img tag at all.
    EXPECT_EQ(page->body.find("<img"), std::string::npos);
    EXPECT_EQ(directive(page, "img-src"), "img-src 'self'");
  }
}

}  // namespace
}  // namespace servertest
