/*
 * Plays the social network for the game: a login dialog that hands out PKCE-bound codes, a small
 * graph API for profiles, friends and pictures, and the invite and share dialogs. A login runs
 * from loginPage() through choose(), which remembers a grant and sends the browser back to the
 * game with a code, to exchange(), which swaps that code for an access token. choose() also leaves
 * a token in a cookie, and the invite and share dialogs know the player by it alone. Players,
 * friendships, token hashes, invites and posts live in the store under its lock; grants and
 * freshly made profiles live in memory under mutexes of their own.
 */
#include "Social.h"

#include "Http.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "Crypto.h"
#include "Picture.h"
#include "Web.h"

namespace nibblebox::server {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Ten minutes, both for a login code and for the memory of which profile a login made.
constexpr int64_t codeSeconds = 600;
// Used for the stored expiry, the cookie's Max-Age and the reply's expires_in, so that the three
// agree.
constexpr int64_t accessTokenSeconds = 5183944;  // about 60 days, as the social network gives
// Put in front of each route's pattern, so "/me" and "/v2.8/me" reach the same handler. The group
// does not capture, which leaves matches[1] to the route's own group, such as a player id.
const char version[] = "(?:/v[0-9]+\\.[0-9]+)?";
// Already percent-encoded: withQuery() appends it as it stands, so it must not be encoded again.
const char cancelled[] = "error_code=4201&error_message=User%20canceled%20the%20Dialog%20flow";

// The query's values and, for a form post, the body's.
Fields fieldsOf(const http::Request& request) {
  Fields out;
  for (const auto& [name, value] : request.params) out.emplace_back(name, value);
  // A prefix test, so a type followed by "; charset=utf-8" still counts as a form.
  if (request.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
    for (auto& pair : decodeForm(request.body)) {
      // The request's params may already hold the form's values, so a pair is added only if the
      // same name and value are not there yet. Repeated names with different values, such as two
      // ticked friends, are both kept.
      if (std::none_of(out.begin(), out.end(), [&pair](const auto& seen) { return seen == pair; })) out.push_back(pair);
    }
  }
  return out;
}

// Ticked boxes of one name arrive as one pair each; this collects them in the order sent, and
// gives an empty list when none was ticked.
std::vector<std::string> allValues(const Fields& fields, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& [key, value] : fields) {
    if (key == name) out.push_back(value);
  }
  return out;
}

bool hasControl(const std::string& text) {
  // The cast matters where char is signed: bytes of a UTF-8 letter, 0x80 and up, would be negative
  // there and pass for control characters.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Only a program on this machine may receive a code or a dialog's outcome: the game listens
// once on a loopback port. A control character (a NUL above all) would end up in the Location
// header and cut or split the address the browser goes to.
bool loopbackRedirect(const std::string& uri) {
  // The port is required and must follow the host directly, so a longer host name that merely
  // begins with "localhost" does not match. A '#' is refused because the answer is appended to the
  // end of the address and would land in the fragment, which browsers do not send.
  static const std::regex form(R"(http://(127\.0\.0\.1|localhost):([0-9]{1,5})(/[^#\s]*)?)");
  std::smatch match;
  if (hasControl(uri) || !std::regex_match(uri, match, form)) return false;
  // The form lets at most five digits through, so stoi cannot overflow. Port 70000 matches the
  // form and is turned down by the range check.
  const int port = std::stoi(match[2].str());
  return port > 0 && port < 65536;
}

// The origin (scheme, host and port) of a loopback return address, for the page's policy; empty
// for any other address.
std::string loopbackOrigin(const std::string& uri) {
  static const std::regex form(R"((http://(?:127\.0\.0\.1|localhost):[0-9]{1,5})(?:/.*)?)");
  std::smatch match;
  return loopbackRedirect(uri) && std::regex_match(uri, match, form) ? match[1].str() : "";
}

// The origin of a plain http or https address of a picture on the web; empty for anything else.
std::string webOrigin(const std::string& url) {
  // Serves both as a test and to get the origin. Quotes, spaces, angle brackets and backslashes
  // make the whole address fail, as does a user name before the host, so previewImage() and
  // webLink() can use an empty result to mean "do not show".
  static const std::regex form(R"((https?://[A-Za-z0-9.-]+(?::[0-9]{1,5})?)(?:/[^\s"'<>\\]*)?)");
  std::smatch match;
  return std::regex_match(url, match, form) ? match[1].str() : "";
}

// What is wrong with the address a dialog returns to, or empty; `notHere` says what a foreign one is told.
std::string redirectFault(const std::string& uri, const std::string& notHere) {
  if (hasControl(uri)) return "redirect_uri holds a control character; it must be a plain address on this machine.";
  // An empty address fails the loopback test as well, so a dialog opened without redirect_uri is
  // told `notHere`.
  return loopbackRedirect(uri) ? "" : notHere;
}

// The browser's session with the social provider: the token its login left in a cookie.
std::string sessionCookie(const http::Request& request) {
  // The name must stand at the start or after a semicolon, so a cookie whose name merely ends in
  // nbx_session is passed over. "a=1; nbx_session=Ab_9; b=2" gives "Ab_9".
  static const std::regex session("(?:^|;\\s*)nbx_session=([A-Za-z0-9_-]+)");
  const std::string cookies = request.header("Cookie");
  std::smatch match;
  return std::regex_search(cookies, match, session) ? match[1].str() : "";
}

// A form's token, bound to the browser's session and to the form: a page of another site can
// neither read it from our page nor make it up, so it cannot post the form for the player.
std::string formToken(const std::string& session, const std::string& form) {
  // Made once per process and never stored, so a form opened before a restart is refused
  // afterwards and has to be opened again from the game.
  static const std::string key = randomBytes(32);
  // The form's name is part of what is signed: a token from the invite form does not fit the share
  // form, even in the same session.
  return base64Url(hmacSha256(key, form + "\n" + session));
}

bool goodFormToken(const http::Request& request, const std::vector<std::pair<std::string, std::string>>& fields,
                   const std::string& form) {
  const std::string session = sessionCookie(request);
  // Without the test for an empty session, every browser that has no cookie would share one and
  // the same token for a form.
  return !session.empty() && sameBytes(formValue(fields, "form_token"), formToken(session, form));
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A form posted from a page of another origin. Browsers name the page's origin on every
// cross-origin POST; the game's own scripted logins send none.
bool foreignOrigin(const http::Request& request) {
  if (!request.hasHeader("Origin")) return false;
  const std::string host = lowered(request.header("Host"));
  return host.empty() || lowered(request.header("Origin")) != "http://" + host;
}

// `query` must be encoded already. "/done" becomes "/done?code=x", while "/done?a=1" becomes
// "/done?a=1&code=x", so the game's own query survives.
std::string withQuery(const std::string& uri, const std::string& query) {
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + query;
}

const char style[] =
    "body{margin:0;background:#f6d98b;font-family:'Comfortaa',sans-serif;color:#3b2a1a}"
    ".card{max-width:420px;margin:40px auto;background:#fff7e6;border-radius:18px;padding:24px;"
    "box-shadow:0 4px 0 #c99a3b}h1{font-family:'Leckerli One',cursive;color:#b24a1e;margin-top:0}"
    "a.pill,button{display:block;box-sizing:border-box;width:100%;margin:8px 0;padding:12px;border:0;"
    "border-radius:24px;background:#5aa832;color:#fff;font-size:17px;text-align:center;text-decoration:none}"
    "a.quiet{color:#8a6a3a}input[type=text]{width:100%;box-sizing:border-box;padding:10px;font-size:16px;"
    "border:2px solid #c99a3b;border-radius:10px}label{display:block;margin:6px 0}"
    "img.preview{display:block;max-width:100%;max-height:200px;margin:0 auto 12px;border-radius:10px}";

// The title is escaped here but `body` is inserted as markup, so callers must escape whatever in
// it came from a request or the store.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width\"><title>" +
         htmlEscape(title) + "</title><style>" + style + "</style></head><body><div class=\"card\"><h1>" +
         htmlEscape(title) + "</h1>" + body + "</div></body></html>";
}

// What a dialog page may reach beyond the server itself: the game's loopback listener its form's
// answer is redirected to, and the origin of the one picture it shows. Both are plain origins,
// checked before they get here.
struct Reach {
  std::string returnOrigin;
  std::string pictureOrigin;
};

void showPage(http::Response& response, int status, const std::string& title, const std::string& body,
              const Reach& reach = {}) {
  response.status = status;
  // Dialog pages can hold a form token that belongs to one session, so no cache may keep them.
  response.setHeader("Cache-Control", "no-store");
  // No other site may frame a dialog and trick a click onto its buttons. Chromium holds the
  // redirect that follows a form's post to form-action as well, so a form whose answer goes
  // back to the game names the game's listener there; Firefox looks at the post alone.
  const std::string images = "img-src 'self'" + (reach.pictureOrigin.empty() ? "" : " " + reach.pictureOrigin);
  const std::string forms = "form-action 'self'" + (reach.returnOrigin.empty() ? "" : " " + reach.returnOrigin);
  // 'none' as the default shuts out scripts and whatever else the later directives do not name.
  // The style sheet is written into the page itself, which is why inline styles have to be
  // allowed.
  response.setHeader("Content-Security-Policy",
                      "default-src 'none'; style-src 'unsafe-inline'; " + images + "; " + forms + "; frame-ancestors 'none'");
  response.setHeader("X-Frame-Options", "DENY");
  response.setContent(page(title, body), "text/html; charset=utf-8");
}

// `to` goes into a header as it stands. Callers first pass the return address through
// redirectFault(), directly or by way of loginFault(), and encode the values they add to it. After
// a form's post, browsers follow a 302 with a GET, so reloading the game's page does not send the
// form again.
void redirect(http::Response& response, const std::string& to) {
  response.status = 302;
  response.setHeader("Location", to);
  response.setHeader("Cache-Control", "no-store");
}

// `message` is not escaped. Callers pass fixed text, or an id which the route's pattern has
// already limited to digits.
void graphError(http::Response& response, int status, int code, const std::string& message) {
  response.status = status;
  response.setContent("{\"error\":{\"message\":\"" + message + "\",\"type\":\"OAuthException\",\"code\":" +
                           std::to_string(code) + "}}",
                       "application/json; charset=utf-8");
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      // Bytes from 0x80 up are copied unchanged, so the reply is valid JSON only if the text is
      // valid UTF-8. That is why the create route checks a name before it is stored.
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string playerJson(const Player& player) {
  return "{\"id\":" + jsonString(player.id) + ",\"name\":" + jsonString(player.name) + "}";
}

// Carries the dialog's parameters through its form, so that the handler of the post can check them
// again. The names are written unescaped and must be constants of the program.
std::string hidden(const Fields& fields, const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    out += "<input type=\"hidden\" name=\"" + name + "\" value=\"" + htmlEscape(formValue(fields, name)) + "\">";
  }
  return out;
}

// The dialog's preview picture, when it is a plain web address (the page's policy lets that one
// origin's pictures in).
std::string previewImage(const std::string& url) {
  // The same webOrigin() test gives showPage() its pictureOrigin, so a tag is written exactly when
  // the policy names that picture's origin.
  if (webOrigin(url).empty()) return "";
  return "<img class=\"preview\" src=\"" + htmlEscape(url) + "\" alt=\"\">";
}

// A link to a plain web address, such as the game's app link; nothing for any other kind.
std::string webLink(const std::string& url) {
  // Escaping alone would not stop a "javascript:" address from running when clicked; the test for
  // http or https does.
  if (webOrigin(url).empty()) return "";
  return "<p><a class=\"quiet\" href=\"" + htmlEscape(url) + "\">" + htmlEscape(url) + "</a></p>";
}

// `form` must be the very name that the post's handler gives to goodFormToken(), "apprequests" or
// "share", or each post is refused.
std::string tokenField(const http::Request& request, const std::string& form) {
  return "<input type=\"hidden\" name=\"form_token\" value=\"" + htmlEscape(formToken(sessionCookie(request), form)) + "\">";
}

// Encoded for a query but not for HTML, so callers still pass it through htmlEscape() before
// putting it in a link. A client_id of 7 and a state of "a&b" give "client_id=7&state=a%26b".
std::string carried(const Fields& fields, const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    out += (out.empty() ? "" : "&") + name + "=" + urlEncode(formValue(fields, name));
  }
  return out;
}

// The server keeps nothing between the login page and the next step, so the choose and cancel
// links and the create form all carry these along. A field missing from the list would be lost on
// the way to choose().
const std::vector<std::string> loginFields = {"client_id", "redirect_uri", "state", "scope", "response_type",
                                              "code_challenge", "code_challenge_method"};

// What is wrong with a login dialog's parameters, or empty.
std::string loginFault(const Fields& fields) {
  // An S256 challenge is 32 bytes in unpadded base64url, which makes 43 characters, the shortest
  // length accepted.
  static const std::regex challenge("[A-Za-z0-9._~-]{43,128}");
  if (formValue(fields, "client_id").empty()) return "client_id is missing";
  const std::string back = redirectFault(formValue(fields, "redirect_uri"),
                                         "redirect_uri must be http://127.0.0.1:<port>/<path> or http://localhost:<port>/<path>");
  if (!back.empty()) return back;
  if (formValue(fields, "response_type") != "code") return "response_type must be code";
  if (formValue(fields, "code_challenge_method") != "S256") return "code_challenge_method must be S256";
  if (!std::regex_match(formValue(fields, "code_challenge"), challenge)) return "code_challenge is missing or malformed";
  return "";
}

// A name a player can be shown by: 1 to 64 characters, no control characters.
bool goodName(std::string& name) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  // Trims the caller's own string, so the trimmed name is the one stored. "  Ann " has its first
  // letter at 2 and its last at 4, so substr(2, 3) leaves "Ann". A name that is empty or all
  // spaces was refused above and is left as it was.
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  return name.size() <= 64 && std::none_of(name.begin(), name.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
         });
}

}  // namespace

// `base` must not end in a slash: the picture route matches the whole path, and a doubled slash
// would miss it.
std::string Social::pictureUrl(const std::string& base, const std::string& id) {
  return base + "/" + id + "/picture?type=large";
}

// Takes the store's lock itself. `out` is left alone when there is no such player.
bool Social::findPlayer(const std::string& id, Player& out) {
  auto lock = store.lock();
  Statement row(store.handle(), "SELECT id, name FROM players WHERE id = ?1");
  if (!row.bind(1, id).row()) return false;
  out = {row.text(0), row.text(1)};
  return true;
}

std::vector<Player> Social::players() {
  auto lock = store.lock();
  std::vector<Player> out;
  // Players made in the same second share `created`; the id settles their order, so the login page
  // lists them the same way each time.
  Statement rows(store.handle(), "SELECT id, name FROM players ORDER BY created, id");
  while (rows.row()) out.push_back({rows.text(0), rows.text(1)});
  return out;
}

std::vector<Player> Social::friendsOf(const std::string& id) {
  auto lock = store.lock();
  std::vector<Player> out;
  // A friendship is two rows, one in each direction, so looking at column a alone finds every
  // friend.
  Statement rows(store.handle(),
                 "SELECT p.id, p.name FROM friendships f JOIN players p ON p.id = f.b WHERE f.a = ?1 ORDER BY p.name, p.id");
  rows.bind(1, id);
  while (rows.row()) out.push_back({rows.text(0), rows.text(1)});
  return out;
}

std::string Social::createPlayer(const std::string& name, const std::vector<std::string>& friends,
                                 const std::string& picture, const std::string& wantedId) {
  std::string id = wantedId;
  if (id.empty()) {
    // Ids are digits, as the social network's are; the first is never 0.
    const std::string bytes = randomBytes(15);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // A first byte of 200 gives 1 + 200 % 9 = 3; the same byte further on gives 200 % 10 = 0.
      id += static_cast<char>('0' + (i == 0 ? 1 + static_cast<unsigned char>(bytes[i]) % 9
                                             : static_cast<unsigned char>(bytes[i]) % 10));
    }
  }
  auto lock = store.lock();
  const bool made = store.transaction([&](sqlite3* db) {
    // With a `wantedId` that already exists, OR IGNORE keeps the row as it is, its name and
    // picture included.
    Statement insert(db, "INSERT OR IGNORE INTO players (id, name, picture, created) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, id).bind(2, name).bind(4, nowSeconds());
    // NULL stands for "no picture of their own"; the picture route then draws one from the id.
    if (picture.empty()) insert.bindNull(3);
    else insert.bindBlob(3, picture);
    if (!insert.run()) return false;
    // The friends' ids may come straight from a posted form. An id that belongs to no player
    // selects nothing, so it adds no row and is no error.
    Statement pair(db, "INSERT OR IGNORE INTO friendships (a, b) SELECT ?1, ?2 WHERE EXISTS (SELECT 1 FROM players WHERE id = ?2)");
    for (const std::string& other : friends) {
      if (other == id) continue;
      // Written both ways, since friendsOf() reads one direction only. The second insert finds its
      // player because the row for `id` is already in place in this transaction.
      if (!pair.reset().bind(1, id).bind(2, other).run() || !pair.reset().bind(1, other).bind(2, id).run()) return false;
    }
    return true;
  });
  return made ? id : "";
}

std::string Social::issueToken(const std::string& player, int64_t seconds) {
  const std::string token = randomToken(32);
  auto lock = store.lock();
  store.transaction([&](sqlite3* db) {
    // Each new token first clears out the expired ones, so dead rows do not pile up and no
    // separate clean-up is needed.
    Statement purge(db, "DELETE FROM social_tokens WHERE expires <= ?1");
    purge.bind(1, clock()).run();
    Statement insert(db, "INSERT INTO social_tokens (hash, player_id, expires) VALUES (?1, ?2, ?3)");
    // Only the hash is stored, so a token cannot be read back from the database. playerForToken()
    // hashes what it is given and looks for that.
    return insert.bind(1, sha256Hex(token)).bind(2, player).bind(3, clock() + seconds).run();
  });
  return token;
}

bool Social::playerForToken(const std::string& accessToken, Player& out) {
  if (accessToken.empty()) return false;
  std::string id;
  {
    auto lock = store.lock();
    // A token is dead from the very second of its expiry, which agrees with the `<=` by which
    // issueToken() deletes.
    Statement row(store.handle(), "SELECT player_id FROM social_tokens WHERE hash = ?1 AND expires > ?2");
    if (!row.bind(1, sha256Hex(accessToken)).bind(2, clock()).row()) return false;
    id = row.text(0);
  }
  return findPlayer(id, out);
}

// The dialogs know the player by the browser's session only: an access token in the address
// would be copied into the page, the history and every log on the way.
std::string Social::sessionPlayer(const http::Request& request) {
  Player player;
  // Empty when there is no cookie, when its token is unknown or expired, or when its player is
  // gone; the dialogs treat all of these as not logged in.
  return playerForToken(sessionCookie(request), player) ? player.id : "";
}

// The handlers keep `this`, so the router has to be emptied or dropped before this object goes;
// Server does so. A pattern must match the whole path, so "/dialog/oauth" does not catch
// "/dialog/oauth/choose".
void Social::install(http::Router& routes) {
  const std::string v = version;
  using Q = const http::Request&;
  using R = http::Response&;
  routes.get(v + "/dialog/oauth", [this](Q q, R r) { loginPage(q, r); });
  routes.get(v + "/dialog/oauth/choose", [this](Q q, R r) { choose(q, r, q.param("player")); });
  routes.post(v + "/dialog/oauth/create", [this](Q q, R r) {
    // A page elsewhere could make profiles and log the browser in as one of them. The form
    // carries no token: the login comes before any session, and the game's scripted logins
    // post it without a cookie jar.
    if (foreignOrigin(q)) {
      showPage(r, 403, "Cannot create the profile", "<p>This form was sent from another site. Log in from the game.</p>");
      return;
    }
    const Fields fields = fieldsOf(q);
    std::string name = formValue(fields, "name");
    const std::string fault = loginFault(fields);
    if (fault.empty() && !isValidUtf8(name)) {
      // Stored, it would make every later reply that shows the name invalid JSON.
      showPage(r, 400, "Cannot create the profile", "<p>The name is not valid UTF-8 text. Type it again, please.</p>");
      return;
    }
    if (!fault.empty() || !goodName(name)) {
      showPage(r, 400, "Cannot create the profile", "<p>" + htmlEscape(fault.empty() ? "A name of 1 to 64 characters, please." : fault) + "</p>");
      return;
    }
    // choose() checks the parameters again and looks the player up. If no profile could be made,
    // the id is empty and the browser is told there is no such player.
    choose(q, r, profileOfLogin(fields, name));
  });
  routes.get(v + "/dialog/oauth/cancel", [](Q q, R r) {
    const Fields fields = fieldsOf(q);
    const std::string fault = redirectFault(formValue(fields, "redirect_uri"), "The address to return to is not on this machine.");
    if (!fault.empty()) {
      showPage(r, 400, "Cannot go back", "<p>" + htmlEscape(fault) + "</p>");
      return;
    }
    // `state` goes back with the refusal as well, so the game can tell which of its logins was
    // called off.
    redirect(r, withQuery(formValue(fields, "redirect_uri"),
                          "error=access_denied&error_code=200&error_description=Permissions%20error&error_reason=user_denied&state=" +
                              urlEncode(formValue(fields, "state"))));
  });
  routes.get(v + "/oauth/access_token", [this](Q q, R r) { exchange(q, r); });
  routes.post(v + "/oauth/access_token", [this](Q q, R r) { exchange(q, r); });

  // Finds the caller by the access_token parameter or, failing that, by the Bearer header. On
  // failure it has already written the error reply, so a handler only has to return. Handlers hold
  // copies of it because this local is gone once install() returns.
  const auto me = [this](Q q, Player& player, R r) {
    std::string token = q.param("access_token");
    const std::string header = q.header("Authorization");
    if (token.empty() && header.rfind("Bearer ", 0) == 0) token = header.substr(7);
    if (!playerForToken(token, player)) {
      graphError(r, 400, 190, "Invalid OAuth access token.");
      return false;
    }
    return true;
  };
  routes.get(v + "/me", [me](Q q, R r) {
    Player player;
    if (!me(q, player, r)) return;
    const std::string fields = q.hasParam("fields") ? q.param("fields") : "id,name";
    std::string body = "{\"id\":" + jsonString(player.id);
    // The commas on both sides make this a match of whole names: "id,first_name" becomes
    // ",id,first_name,", which does not contain ",name,". The id is sent whatever was asked for.
    if (("," + fields + ",").find(",name,") != std::string::npos) body += ",\"name\":" + jsonString(player.name);
    r.setContent(body + "}", "application/json; charset=utf-8");
  });
  routes.get(v + "/me/friends", [this, me](Q q, R r) {
    Player player;
    if (!me(q, player, r)) return;
    const std::vector<Player> friends = friendsOf(player.id);
    std::string data;
    for (const Player& other : friends) data += (data.empty() ? "" : ",") + playerJson(other);
    // The whole list goes out in one reply, hence the empty paging and a count equal to the list's
    // length.
    r.setContent("{\"data\":[" + data + "],\"paging\":{},\"summary\":{\"total_count\":" + std::to_string(friends.size()) + "}}",
                  "application/json; charset=utf-8");
  });
  routes.get(v + "/([0-9]{1,32})/picture", [this](Q q, R r) {
    const std::string id = q.matches[1];
    std::string picture;
    // Tells an unknown player, answered with 404, from one who has no stored picture. The row is
    // copied out under the lock and any drawing is done after it, so other users of the store do
    // not wait for that.
    bool known = false;
    {
      auto lock = store.lock();
      Statement row(store.handle(), "SELECT picture FROM players WHERE id = ?1");
      if (row.bind(1, id).row()) {
        known = true;
        if (!row.isNull(0)) picture = row.text(0);
      }
    }
    if (!known) {
      graphError(r, 404, 803, "(#803) Some of the aliases you requested do not exist: " + id);
      return;
    }
    r.setHeader("Cache-Control", "max-age=3600");
    r.setContent(picture.empty() ? drawPicture(id) : picture, "image/png");
  });
  routes.get(v + "/([0-9]{1,32})", [this, me](Q q, R r) {
    Player caller, player;
    if (!me(q, caller, r)) return;
    if (!findPlayer(q.matches[1], player)) {
      graphError(r, 404, 803, "(#803) Some of the aliases you requested do not exist: " + q.matches[1]);
      return;
    }
    r.setContent(playerJson(player), "application/json; charset=utf-8");
  });

  routes.get(v + "/dialog/apprequests", [this](Q q, R r) { invitePage(q, r); });
  routes.post(v + "/dialog/apprequests/send", [this](Q q, R r) { sendInvite(q, r); });
  routes.get(v + "/dialog/share", [this](Q q, R r) { sharePage(q, r); });
  routes.post(v + "/dialog/share/post", [this](Q q, R r) { post(q, r); });
  const auto cancel = [](Q q, R r) {
    const std::string to = q.param("redirect_uri");
    const std::string fault = redirectFault(to, "The address to return to is not on this machine.");
    if (!fault.empty()) {
      showPage(r, 400, "Cannot go back", "<p>" + htmlEscape(fault) + "</p>");
      return;
    }
    redirect(r, withQuery(to, cancelled));
  };
  routes.get(v + "/dialog/apprequests/cancel", cancel);
  routes.get(v + "/dialog/share/cancel", cancel);
}

void Social::loginPage(const http::Request& request, http::Response& response) {
  const Fields fields = fieldsOf(request);
  const std::string fault = loginFault(fields);
  if (!fault.empty()) {
    showPage(response, 400, "Cannot log in", "<p>" + htmlEscape(fault) + "</p>");
    return;
  }
  const std::string params = carried(fields, loginFields);
  std::string body = "<p>Who is playing?</p>";
  // Read once for both the buttons and the friend boxes, so the two show the same players.
  const std::vector<Player> everyone = players();
  for (const Player& player : everyone) {
    // Encoded twice for two readers: urlEncode() for the query the server will parse, htmlEscape()
    // for the attribute the browser parses first.
    body += "<a class=\"pill\" href=\"/dialog/oauth/choose?" + htmlEscape(params + "&player=" + urlEncode(player.id)) +
            "\" data-player=\"" + htmlEscape(player.id) + "\">" + htmlEscape(player.name) + "</a>";
  }
  body += "<form method=\"post\" action=\"/dialog/oauth/create\"><p>New here? Make a profile:</p>" +
          hidden(fields, loginFields) + "<input type=\"text\" name=\"name\" maxlength=\"64\" placeholder=\"Your name\" required>";
  if (!everyone.empty()) body += "<p>Friends with:</p>";
  for (const Player& player : everyone) {
    // Ticked from the start, so a new profile is friends with everyone listed unless the player
    // unticks some. Each ticked box posts its own `friend` value, which profileOfLogin() collects
    // with allValues().
    body += "<label><input type=\"checkbox\" name=\"friend\" value=\"" + htmlEscape(player.id) + "\" checked> " +
            htmlEscape(player.name) + "</label>";
  }
  body += "<button type=\"submit\">Create and play</button></form><p><a class=\"quiet\" href=\"/dialog/oauth/cancel?" +
          htmlEscape(params) + "\">Not now</a></p>";
  showPage(response, 200, "Log in to Nibblebox", body, {loopbackOrigin(formValue(fields, "redirect_uri")), ""});
}

// One login makes one profile: the same form sent again (a double click, a reload, the back
// button and a second try) logs in as the profile the first one made. A login is known by its
// PKCE challenge, which the game makes afresh for each.
std::string Social::profileOfLogin(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& name) {
  const std::string login = formValue(fields, "client_id") + "\n" + formValue(fields, "redirect_uri") + "\n" +
                            formValue(fields, "code_challenge");
  // Held while the profile is created, so two copies of one form arriving together cannot both
  // find nothing and make two. The store's lock is taken inside this one; code that already holds
  // the store's lock must not call in here, or the two could deadlock.
  std::lock_guard<std::mutex> lock(profilesMutex);
  const int64_t now = clock();
  for (auto made = profilesMade.begin(); made != profilesMade.end();) {
    made = made->second.expires <= now ? profilesMade.erase(made) : std::next(made);
  }
  const auto made = profilesMade.find(login);
  // The first post decides: a different name or other friends sent with the same login are
  // ignored.
  if (made != profilesMade.end()) return made->second.player;
  const std::string id = createPlayer(name, allValues(fields, "friend"));
  // A failed creation is not remembered, so the next try can still succeed. A profile made at
  // second 1000 answers the same form until 1599; from 1600 on the entry is swept away.
  if (!id.empty()) profilesMade[login] = MadeProfile{id, now + codeSeconds};
  return id;
}

void Social::choose(const http::Request& request, http::Response& response, const std::string& playerId) {
  const Fields fields = fieldsOf(request);
  const std::string fault = loginFault(fields);
  Player player;
  if (!fault.empty() || !findPlayer(playerId, player)) {
    showPage(response, 400, "Cannot log in", "<p>" + htmlEscape(fault.empty() ? "There is no such player." : fault) + "</p>");
    return;
  }
  const std::string code = randomToken(32);
  {
    std::lock_guard<std::mutex> lock(grantsMutex);
    const int64_t now = clock();
    // Logins that were never finished leave their grants behind; each new one clears those that
    // have run out.
    for (auto grant = grants.begin(); grant != grants.end();) {
      grant = grant->second.expires <= now ? grants.erase(grant) : std::next(grant);
    }
    // Kept under the code's hash, with all that exchange() will compare: the client, the return
    // address and the challenge.
    grants[sha256Hex(code)] = Grant{player.id, formValue(fields, "client_id"), formValue(fields, "redirect_uri"),
                                    formValue(fields, "code_challenge"), now + codeSeconds};
  }
  // The browser keeps the player for the invite and share dialogs.
  response.setHeader("Set-Cookie", "nbx_session=" + issueToken(player.id, accessTokenSeconds) +
                                        "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" + std::to_string(accessTokenSeconds));
  redirect(response, withQuery(formValue(fields, "redirect_uri"),
                               "code=" + urlEncode(code) + "&state=" + urlEncode(formValue(fields, "state"))));
}

void Social::exchange(const http::Request& request, http::Response& response) {
  const Fields fields = fieldsOf(request);
  Grant grant;
  {
    // Finding and erasing happen under one lock, so of two requests with the same code only one
    // gets the grant.
    std::lock_guard<std::mutex> lock(grantsMutex);
    const auto found = grants.find(sha256Hex(formValue(fields, "code")));
    if (found == grants.end()) {
      graphError(response, 400, 100, "This authorization code has been used or is not valid.");
      return;
    }
    // Used up by this attempt whatever its outcome: a wrong verifier cannot be tried again.
    grant = found->second;
    grants.erase(found);
  }
  // Expired grants are swept only when another login comes through choose(), so a stale one can
  // still be found here.
  if (grant.expires <= clock()) {
    graphError(response, 400, 100, "This authorization code has expired.");
    return;
  }
  if (grant.clientId != formValue(fields, "client_id") || grant.redirectUri != formValue(fields, "redirect_uri")) {
    graphError(response, 400, 100, "Error validating verification code. Please make sure your redirect_uri is identical "
                                   "to the one you used in the OAuth dialog request");
    return;
  }
  // The PKCE check: the verifier's SHA-256 in base64url has to equal the challenge the login began
  // with. Someone who only saw the code in the address lacks the verifier and gets no token.
  if (!sameBytes(base64Url(sha256(formValue(fields, "code_verifier"))), grant.challenge)) {
    graphError(response, 400, 100, "Invalid code verifier.");
    return;
  }
  response.setHeader("Cache-Control", "no-store");
  response.setContent("{\"access_token\":\"" + issueToken(grant.player, accessTokenSeconds) +
                           "\",\"token_type\":\"bearer\",\"expires_in\":" + std::to_string(accessTokenSeconds) + "}",
                       "application/json; charset=utf-8");
}

void Social::invitePage(const http::Request& request, http::Response& response) {
  const Fields fields = fieldsOf(request);
  // Checked before the session, because the Cancel link leads back to this address even on the
  // "Log in first" page.
  const std::string fault = redirectFault(formValue(fields, "redirect_uri"), "redirect_uri must be an address on this machine.");
  if (!fault.empty()) {
    showPage(response, 400, "Cannot invite", "<p>" + htmlEscape(fault) + "</p>");
    return;
  }
  const std::string me = sessionPlayer(request);
  const std::vector<std::string> names = {"app_id", "message", "app_link_url", "preview_image_url", "redirect_uri"};
  // Built before the login check so that a player without a session can also cancel, which sends
  // the game an answer.
  const std::string back = "<p><a class=\"quiet\" href=\"/dialog/apprequests/cancel?" +
                           htmlEscape(carried(fields, {"redirect_uri"})) + "\">Cancel</a></p>";
  if (me.empty()) {
    showPage(response, 401, "Invite friends", "<p>Log in first.</p>" + back);
    return;
  }
  // One value feeds both the image tag and the origin in the page's policy; if the two differed,
  // the browser would block the picture.
  const std::string picture = formValue(fields, "preview_image_url");
  std::string body = previewImage(picture);
  if (!formValue(fields, "message").empty()) body += "<p>" + htmlEscape(formValue(fields, "message")) + "</p>";
  body += webLink(formValue(fields, "app_link_url"));
  body += "<form method=\"post\" action=\"/dialog/apprequests/send\">" + hidden(fields, names) + tokenField(request, "apprequests");
  const std::vector<Player> friends = friendsOf(me);
  for (const Player& other : friends) {
    body += "<label><input type=\"checkbox\" name=\"to\" value=\"" + htmlEscape(other.id) + "\"> " + htmlEscape(other.name) + "</label>";
  }
  if (friends.empty()) body += "<p>No friends here yet.</p>";
  showPage(response, 200, "Invite friends", body + "<button type=\"submit\">Send</button></form>" + back,
           {loopbackOrigin(formValue(fields, "redirect_uri")), webOrigin(picture)});
}

void Social::sendInvite(const http::Request& request, http::Response& response) {
  if (foreignOrigin(request)) {
    showPage(response, 403, "Cannot invite", "<p>This form was sent from another site. Invite your friends from the game.</p>");
    return;
  }
  const Fields fields = fieldsOf(request);
  const std::string to = formValue(fields, "redirect_uri");
  const std::string me = sessionPlayer(request);
  const std::string loginFirst = "Log in first, from a game on this machine.";
  const std::string fault = redirectFault(to, loginFirst);
  // Failures are shown as a page here, not sent to `to`: until redirectFault() has passed it, the
  // browser must not be sent there.
  if (!fault.empty() || me.empty()) {
    showPage(response, 400, "Cannot invite", "<p>" + htmlEscape(fault.empty() ? loginFirst : fault) + "</p>");
    return;
  }
  if (!goodFormToken(request, fields, "apprequests")) {
    showPage(response, 403, "Cannot invite", "<p>This form is out of date or did not come from this dialog. Open the invite again from the game.</p>");
    return;
  }
  std::vector<std::string> chosen = allValues(fields, "to");
  const std::vector<Player> friends = friendsOf(me);
  // The ids come from the form and could be anything, so only those of the player's present
  // friends stay. Others are dropped without an error, which also covers a friendship that ended
  // while the page was open.
  chosen.erase(std::remove_if(chosen.begin(), chosen.end(), [&friends](const std::string& id) {
                 return std::none_of(friends.begin(), friends.end(), [&id](const Player& p) { return p.id == id; });
               }), chosen.end());
  // Sending with nobody left counts as cancelling, and nothing is stored.
  if (chosen.empty()) {
    redirect(response, withQuery(to, cancelled));
    return;
  }
  std::string id;
  for (unsigned char c : randomBytes(15)) id += static_cast<char>('0' + c % 10);
  // A leading 0 becomes 1, so the id keeps its 15 digits even where it is read as a number.
  id[0] = id[0] == '0' ? '1' : id[0];
  std::string recipients, query = "request=" + id;
  for (size_t i = 0; i < chosen.size(); ++i) {
    recipients += (i ? "," : "") + chosen[i];
    // %5B and %5D are the brackets of a list. Friends 12 and 34 are stored as "12,34" and reach
    // the game as "to%5B0%5D=12&to%5B1%5D=34" after the request's id.
    query += "&to%5B" + std::to_string(i) + "%5D=" + urlEncode(chosen[i]);
  }
  {
    auto lock = store.lock();
    store.transaction([&](sqlite3* db) {
      Statement insert(db, "INSERT INTO app_requests (id, sender, recipients, message, created) VALUES (?1, ?2, ?3, ?4, ?5)");
      return insert.bind(1, id).bind(2, me).bind(3, recipients).bind(4, formValue(fields, "message")).bind(5, nowSeconds()).run();
    });
  }
  redirect(response, withQuery(to, query));
}

void Social::sharePage(const http::Request& request, http::Response& response) {
  const Fields fields = fieldsOf(request);
  const std::string fault = redirectFault(formValue(fields, "redirect_uri"), "redirect_uri must be an address on this machine.");
  if (!fault.empty()) {
    showPage(response, 400, "Cannot share", "<p>" + htmlEscape(fault) + "</p>");
    return;
  }
  const std::string back = "<p><a class=\"quiet\" href=\"/dialog/share/cancel?" +
                           htmlEscape(carried(fields, {"redirect_uri"})) + "\">Cancel</a></p>";
  if (sessionPlayer(request).empty()) {
    showPage(response, 401, "Share", "<p>Log in first.</p>" + back);
    return;
  }
  const std::string picture = formValue(fields, "picture");
  std::string body = previewImage(picture);
  if (!formValue(fields, "title").empty()) body += "<h2>" + htmlEscape(formValue(fields, "title")) + "</h2>";
  body += "<p>" + htmlEscape(formValue(fields, "quote")) + "</p><p><a class=\"quiet\" href=\"" +
          (formValue(fields, "href").rfind("http", 0) == 0 ? htmlEscape(formValue(fields, "href")) : "#") + "\">" +
          htmlEscape(formValue(fields, "href")) + "</a></p>";
  showPage(response, 200, "Share",
           body + "<form method=\"post\" action=\"/dialog/share/post\">" +
               hidden(fields, {"app_id", "href", "quote", "title", "picture", "redirect_uri"}) + tokenField(request, "share") +
               "<button type=\"submit\">Post</button></form>" + back,
           {loopbackOrigin(formValue(fields, "redirect_uri")), webOrigin(picture)});
}

// Runs the same checks in the same order as sendInvite(): origin, return address and session, then
// the form's token. Nothing is stored before all of them pass.
void Social::post(const http::Request& request, http::Response& response) {
  if (foreignOrigin(request)) {
    showPage(response, 403, "Cannot share", "<p>This form was sent from another site. Share from the game.</p>");
    return;
  }
  const Fields fields = fieldsOf(request);
  const std::string to = formValue(fields, "redirect_uri");
  const std::string me = sessionPlayer(request);
  const std::string loginFirst = "Log in first, from a game on this machine.";
  const std::string fault = redirectFault(to, loginFirst);
  if (!fault.empty() || me.empty()) {
    showPage(response, 400, "Cannot share", "<p>" + htmlEscape(fault.empty() ? loginFirst : fault) + "</p>");
    return;
  }
  if (!goodFormToken(request, fields, "share")) {
    showPage(response, 403, "Cannot share", "<p>This form is out of date or did not come from this dialog. Share again from the game.</p>");
    return;
  }
  // The player's id, an underscore and 15 random digits, so player 42 gets "42_" and the digits. A
  // leading 0 after the underscore can stay, since the whole can only be read as text.
  std::string id = me + "_";
  for (unsigned char c : randomBytes(15)) id += static_cast<char>('0' + c % 10);
  {
    auto lock = store.lock();
    store.transaction([&](sqlite3* db) {
      Statement insert(db, "INSERT INTO posts (id, player_id, href, quote, created) VALUES (?1, ?2, ?3, ?4, ?5)");
      // `href` and `quote` are stored just as they were posted, so whatever shows them later has
      // to escape them for its own format.
      return insert.bind(1, id).bind(2, me).bind(3, formValue(fields, "href")).bind(4, formValue(fields, "quote")).bind(5, nowSeconds()).run();
    });
  }
  redirect(response, withQuery(to, "post_id=" + urlEncode(id)));
}

}  // namespace nibblebox::server
