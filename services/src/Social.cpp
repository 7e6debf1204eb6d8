/*
 * Logs the player in through the browser, keeps the session in a private file, and lets Graph
 * reads and the invite and share dialogs run only while that session is valid. A login goes
 * through openDialog, exchangeCode and fetchProfile in turn, and the session held in memory
 * changes only when the last of them succeeds. The three dialogs share one Loopback slot, so
 * opening one ends the one still waiting. Callbacks hold Impl weakly and do nothing once it is
 * gone. Results reach the listener through tell, or through tellLater when a call is turned down
 * for want of a login or of random bytes.
 */
#include "services/Social.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Delays.h"
#include "Loopback.h"
#include "PrivateFile.h"
#include "Wire.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"

namespace services {

namespace {

// Passing the allocator makes rapidjson copy the characters, so the value does not depend on the
// string's lifetime. The explicit size keeps a string with a zero byte in it whole.
rapidjson::Value text(const std::string& s, rapidjson::Document::AllocatorType& a) {
  return rapidjson::Value(s.c_str(), rapidjson::SizeType(s.size()), a);
}

// {"email", "user_friends"} becomes "email,user_friends", and an empty list becomes an empty
// string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// The reason a Graph or dialog exchange failed, in one line.
std::string graphFailure(const engine::HttpResponse& r, const std::string& what) {
  // The most specific reason wins: a transport error first, then the network's own message and
  // code, then the bare status. A 502 with an HTML body thus reads "reading the friends: status
  // 502 without the network's error".
  if (!r.error.empty()) return what + ": no answer from the social network (" + r.error + ")";
  std::string message;
  int code = 0;
  if (wire::socialError(r.body, message, code)) return what + ": " + message + " (code " + std::to_string(code) + ")";
  return what + ": status " + std::to_string(r.status) + " without the network's error";
}

// Chooses only the word used in the log; what sets the dialogs apart is in the functions handed to
// openDialog.
enum class Dialog { Login, Invite, Share };

// A dialog's parameters without the empty ones, which the dialog would show as blanks.
std::vector<std::pair<std::string, std::string>> given(std::vector<std::pair<std::string, std::string>> fields) {
  // The order of the remaining fields is kept. A share with only an href is left with app_id, href
  // and redirect_uri, provided the app id is set.
  fields.erase(std::remove_if(fields.begin(), fields.end(), [](const auto& field) { return field.second.empty(); }), fields.end());
  return fields;
}

}  // namespace

// Must be owned by a shared_ptr, as the Social constructor arranges: weak_from_this gives the
// callbacks an empty pointer otherwise, and they would all return without telling anyone.
struct Social::Impl : std::enable_shared_from_this<Social::Impl> {
  SocialOptions options;
  // Not owned, and may be null, in which case results are dropped. It has to outlive its use here
  // or be replaced through setListener.
  SocialListener* listener = nullptr;
  // Can be non-empty after it has expired, so ask loggedIn() rather than testing this.
  std::string token;
  // Wall-clock seconds since the epoch; 0 means that no end is known and the token counts as
  // lasting.
  double expiresAt = 0;
  SocialUser me;
  std::vector<std::string> granted;
  std::vector<SocialUser> friendList;

  // The one dialog waiting for the browser.
  std::unique_ptr<Loopback> loopback;
  unsigned long flow = 0;  // bumped by each dialog; a late answer of an older one is dropped
  std::string state;
  // The dialog's address carries only the challenge made from this. The verifier itself goes out
  // with the code in exchangeCode, so it has to survive until then.
  std::string verifier;
  // The permissions of the login under way; they become `granted` once the profile has been read.
  std::vector<std::string> asked;
  Delays delays;
  Delays::Id giveUp = 0;
  // Held because dropping a handle silences its reply: resetting this one and `profile` is how a
  // new login or a logout abandons an older login.
  engine::HttpHandle exchange;
  engine::HttpHandle profile;
  std::vector<engine::HttpHandle> requests;

  std::string address(const std::string& path) const { return wire::trimBase(options.socialUrl) + path; }

  // All or nothing: the members are assigned only after the token and the user id have been found,
  // so a damaged file leaves the player logged out rather than half logged in. An expired session
  // is still loaded, and loggedIn() then answers false.
  void load() {
    if (options.sessionFile.empty()) return;
    std::string body;
    std::string error;
    if (!privatefile::read(options.sessionFile, body, error)) {
      // A failed read without an error text is passed over in silence; only one that gives a
      // reason is logged.
      if (!error.empty()) engine::log("social: %s", error.c_str());
      return;
    }
    rapidjson::Document d;
    // The object check must come before the lookups below, since rapidjson's HasMember may only be
    // called on an object. Text that parses but is, say, an array ends here.
    if (!wire::parseReply(body, options.sessionFile, d, error) || !d.IsObject()) {
      engine::log("social: %s; logged out", error.empty() ? (options.sessionFile + ": not an object").c_str() : error.c_str());
      return;
    }
    // A missing or non-numeric expiry becomes 0, which loggedIn() reads as no known end.
    const double expiry = d.HasMember("expiresAt") && d["expiresAt"].IsNumber() ? d["expiresAt"].GetDouble() : 0;
    if (wire::stringMember(d, "accessToken").empty() || wire::stringMember(d, "id").empty()) {
      engine::log("social: %s: no access token or user id; logged out", options.sessionFile.c_str());
      return;
    }
    token = wire::stringMember(d, "accessToken");
    expiresAt = expiry;
    me = {wire::stringMember(d, "id"), wire::stringMember(d, "name")};
    granted.clear();
    if (d.HasMember("permissions") && d["permissions"].IsArray())
      for (const auto& p : d["permissions"].GetArray())
        if (p.IsString()) granted.push_back(p.GetString());
  }

  // A failed write is only logged: the session goes on in memory but will not be there for the
  // next start. Without a session file nothing is stored at all.
  void save() {
    if (options.sessionFile.empty()) return;
    rapidjson::Document d;
    d.SetObject();
    auto& a = d.GetAllocator();
    d.AddMember("accessToken", text(token, a), a);
    d.AddMember("expiresAt", expiresAt, a);
    d.AddMember("id", text(me.id, a), a);
    d.AddMember("name", text(me.name, a), a);
    rapidjson::Value list(rapidjson::kArrayType);
    for (const std::string& p : granted) list.PushBack(text(p, a), a);
    d.AddMember("permissions", list, a);
    std::string error;
    if (!privatefile::write(options.sessionFile, wire::toJson(d), error)) engine::log("social: %s", error.c_str());
  }

  // With the clock at 1000, an expiry of 1001 is still logged in and one of 1000 is not. An expiry
  // of 0 never runs out.
  bool loggedIn() const { return !token.empty() && (expiresAt <= 0 || expiresAt > wire::wallSeconds()); }

  void tell(std::function<void(SocialListener&)> call) {
    if (listener) call(*listener);
  }

  // Told on a later turn of the main thread, never inside the caller's own call.
  void tellLater(std::function<void(SocialListener&)> call) {
    // The listener is looked up when the queued call runs, not now, so one set in between gets the
    // message, and none is sent if Impl has gone by then.
    std::weak_ptr<Impl> self = weak_from_this();
    engine::MainThreadQueue::shared().post([self, call] {
      if (auto s = self.lock()) s->tell(call);
    });
  }

  // Ends the waiting dialog without telling anyone; a caller that owes the listener an answer
  // gives it itself. Raising `flow` turns away callbacks of the old dialog that may still arrive.
  void endDialog() {
    loopback.reset();
    delays.cancel(giveUp);
    giveUp = 0;
    ++flow;
  }

  // Opens `url` (built with the redirect address) in the browser; the redirect's query goes to
  // `arrived`. False when it could not be opened; `failed` has then been told.
  void openDialog(Dialog kind, const std::function<std::string(const std::string& redirect)>& url,
                  std::function<void(const Loopback::Fields&)> arrived, std::function<void(const std::string&)> failed) {
    if (loopback) engine::log("social: a new dialog replaces the one waiting for the browser");
    endDialog();
    // Has to be read after endDialog has raised the count. If flow was 4, this dialog gets 5; the
    // next one makes it 6, and a late callback holding 5 finds the mismatch and returns.
    const unsigned long mine = flow;
    std::weak_ptr<Impl> self = weak_from_this();
    loopback = std::make_unique<Loopback>();
    std::string error;
    const bool listening = loopback->start(
        [self, mine, arrived](const Loopback::Fields& query) {
          auto s = self.lock();
          if (!s || s->flow != mine) return;
          s->endDialog();
          arrived(query);
        },
        error);
    if (!listening) {
      // No timer has been set at this point, so the listener is all there is to take down.
      loopback.reset();
      failed(error);
      return;
    }
    // Loopback is started before this because the dialog's address must contain its redirect
    // address. An unset openBrowser counts as a browser that could not be opened.
    if (!options.openBrowser || !options.openBrowser(url(loopback->redirectUri()))) {
      endDialog();
      failed("cannot open the browser");
      return;
    }
    const char* what = kind == Dialog::Login ? "login" : kind == Dialog::Invite ? "invite" : "share";
    engine::log("social: the %s dialog is open in the browser", what);
    // Without this limit a player who just closes the browser tab would leave the dialog waiting
    // forever, as no redirect then comes.
    giveUp = delays.after(options.dialogWaitSeconds, [self, mine, failed] {
      auto s = self.lock();
      if (!s || s->flow != mine) return;
      s->endDialog();
      failed(noAnswerFromTheBrowser);
    });
  }

  void login(const std::vector<std::string>& permissions) {
    // A reply still due to an earlier login must not complete after this one has begun. The
    // current session is left alone, so the player stays logged in if the new attempt fails.
    exchange.reset();
    profile.reset();
    state = wire::randomToken(24);
    verifier = wire::randomToken(48);
    asked = permissions;
    std::weak_ptr<Impl> self = weak_from_this();
    auto failed = [self](const std::string& why) {
      if (auto s = self.lock()) s->loginFailed(why);
    };
    // randomToken gives an empty string when it cannot read random bytes. Going on would send a
    // state and a challenge that anyone could predict.
    if (state.empty() || verifier.empty()) {
      tellLater([](SocialListener& l) { l.onLogin(false, "no random source for the login"); });
      return;
    }
    const std::string challenge = wire::pkceChallenge(verifier);
    // The answer is compared with this copy, because the member is overwritten by the next login.
    const std::string sent = state;
    openDialog(
        Dialog::Login,
        [this, challenge](const std::string& redirect) {
          // The address is known only once Loopback is listening, so it is noted here for
          // exchangeCode to repeat.
          redirectOfLogin = redirect;
          return address("/dialog/oauth?") + wire::formBody({{"client_id", options.appId},
                                                             {"redirect_uri", redirect},
                                                             {"state", state},
                                                             {"scope", joined(asked)},
                                                             {"response_type", "code"},
                                                             {"code_challenge", challenge},
                                                             {"code_challenge_method", "S256"}});
        },
        [self, sent, failed](const Loopback::Fields& query) {
          auto s = self.lock();
          if (!s) return;
          // An answer that does not carry our state was not started by this game.
          if (field(query, "state") != sent) return failed("the login's answer does not carry the state it was sent with");
          if (field(query, "code").empty()) {
            // The readable description is preferred to the short error. With only
            // error=access_denied the listener hears "the login was refused: access_denied"; with
            // neither field the login counts as cancelled.
            const std::string reason = field(query, "error_description").empty() ? field(query, "error") : field(query, "error_description");
            return failed(reason.empty() ? "the login was cancelled" : "the login was refused: " + reason);
          }
          s->exchangeCode(field(query, "code"));
        },
        failed);
  }

  void loginFailed(const std::string& why) {
    engine::log("social: login failed: %s", why.c_str());
    tell([why](SocialListener& l) { l.onLogin(false, why); });
  }

  std::string redirectOfLogin;  // the exchange must name the address the code was sent to

  // Trades the one-time code for an access token. The token is handed on to fetchProfile rather
  // than stored, since the login is not complete until the player's id is known.
  void exchangeCode(const std::string& code) {
    std::weak_ptr<Impl> self = weak_from_this();
    const std::string url = address("/oauth/access_token?") + wire::formBody({{"client_id", options.appId},
                                                                              {"redirect_uri", redirectOfLogin},
                                                                              {"code", code},
                                                                              {"code_verifier", verifier}});
    exchange = engine::HttpClient::shared().get(
        url,
        [self](const engine::HttpResponse& r) {
          auto s = self.lock();
          if (!s) return;
          if (!r.succeeded()) return s->loginFailed(graphFailure(r, "exchanging the login's code"));
          rapidjson::Document d;
          std::string error;
          if (!wire::parseReply(r.body, "access token reply", d, error)) return s->loginFailed(error);
          const std::string accessToken = wire::stringMember(d, "access_token");
          if (accessToken.empty()) return s->loginFailed("access token reply: no access_token");
          double expiresIn = 0;
          // Accepts the lifetime as a number or as a string such as "3600". A missing one gives
          // strtod an empty string and so 0. The lookup is allowed because a non-empty
          // access_token has already shown that the reply is an object.
          if (d.HasMember("expires_in") && d["expires_in"].IsNumber()) expiresIn = d["expires_in"].GetDouble();
          else expiresIn = std::strtod(wire::stringMember(d, "expires_in").c_str(), nullptr);
          // "1e999" is no lifetime the session file could keep: taken as none given, like "nan".
          const bool lasts = std::isfinite(expiresIn) && expiresIn > 0;
          // The lifetime is relative and the stored expiry absolute: 3600 received at clock 1000
          // becomes 4600. No usable lifetime is passed on as 0.
          s->fetchProfile(accessToken, lasts ? wire::wallSeconds() + expiresIn : 0);
        },
        options.timeoutSeconds);
  }

  engine::HttpRequest graphRequest(const std::string& path, const std::string& fields, const std::string& withToken) const {
    engine::HttpRequest r;
    // "id, name" and "id,name" ask for the same fields; the blanks are not sent.
    std::string list;
    // For "/me" and "id, name" the address ends in "/me?fields=id%2Cname", as percentEncode
    // escapes the comma too. With no fields the query is left out altogether.
    for (char c : fields)
      if (c != ' ') list += c;
    r.url = address(path) + (list.empty() ? "" : "?fields=" + wire::percentEncode(list));
    // The token is an argument because fetchProfile has to use one that is not yet stored in the
    // session. It goes in a header and so stays out of the address.
    r.headers.push_back({"Authorization", "Bearer " + withToken});
    r.timeoutSeconds = options.timeoutSeconds;
    return r;
  }

  // The player's id and name, the last step of a login.
  void fetchProfile(const std::string& accessToken, double expiry) {
    std::weak_ptr<Impl> self = weak_from_this();
    profile = engine::HttpClient::shared().send(graphRequest("/me", "id,name", accessToken), [self, accessToken, expiry](const engine::HttpResponse& r) {
      auto s = self.lock();
      if (!s) return;
      if (!r.succeeded()) return s->loginFailed(graphFailure(r, "reading the player's profile"));
      rapidjson::Document d;
      std::string error;
      if (!wire::parseReply(r.body, "profile reply", d, error)) return s->loginFailed(error);
      if (wire::stringMember(d, "id").empty()) return s->loginFailed("profile reply: no id");
      // Every check has passed by here. Any earlier failure returned before this line and left the
      // previous session as it was.
      s->token = accessToken;
      s->expiresAt = expiry;
      s->me = {wire::stringMember(d, "id"), wire::stringMember(d, "name")};
      s->granted = s->asked;
      // The list may belong to the player logged in before; it stays empty until fetchFriends
      // succeeds.
      s->friendList.clear();
      s->save();
      engine::log("social: logged in as %s", s->me.id.c_str());
      s->tell([](SocialListener& l) { l.onLogin(true, ""); });
    });
  }

  // The dialog and the requests are dropped first so that no late reply can bring the session
  // back. The listener is told last, when loggedIn() is already false, and it is told even if
  // nobody was logged in.
  void logout() {
    endDialog();
    exchange.reset();
    profile.reset();
    requests.clear();
    token.clear();
    expiresAt = 0;
    me = {};
    granted.clear();
    friendList.clear();
    if (!options.sessionFile.empty()) privatefile::remove(options.sessionFile);
    tell([](SocialListener& l) { l.onLogout(); });
  }

  void get(const std::string& path, const std::string& fields, std::function<void(const engine::HttpResponse&)> done) {
    // Finished requests' handles are spent; keep only those under way.
    requests.erase(std::remove_if(requests.begin(), requests.end(), [](const engine::HttpHandle& h) { return !h.active(); }),
                   requests.end());
    // The handle must be kept, or the reply would be silenced as soon as this returns. The token
    // is the one held now, so callers check loggedIn() first.
    requests.push_back(engine::HttpClient::shared().send(graphRequest(path, fields, token), std::move(done)));
  }
};

// A stored session is restored before the constructor returns and the listener hears nothing of
// it, so the owner has to ask loggedIn().
Social::Social(SocialOptions options, SocialListener* listener) : impl(std::make_shared<Impl>()) {
  impl->options = std::move(options);
  impl->listener = listener;
  impl->load();
}

// Lets go of Impl, after which pending callbacks fail to lock it. One that is already running
// holds its own shared_ptr, so Impl lasts until it returns.
Social::~Social() = default;

// Applies to requests already under way as well, since tell reads the pointer at the moment of the
// result. Null silences them.
void Social::setListener(SocialListener* listener) { impl->listener = listener; }

bool Social::loggedIn() const { return impl->loggedIn(); }

// An expired token is given out as an empty string. The static gives that case something lasting
// to refer to.
const std::string& Social::accessToken() const {
  static const std::string none;
  return impl->loggedIn() ? impl->token : none;
}

// Does not look at the expiry: the last user is still named after the token has run out, until a
// logout or another login.
const SocialUser& Social::user() const { return impl->me; }

const std::vector<std::string>& Social::permissions() const { return impl->granted; }

void Social::login(const std::vector<std::string>& permissions) { impl->login(permissions); }

void Social::logout() { impl->logout(); }

void Social::graph(const std::string& path, const std::string& fields, const std::string& tag) {
  if (!impl->loggedIn()) {
    impl->tellLater([tag](SocialListener& l) { l.onAPI(tag, false, "not logged in"); });
    return;
  }
  std::weak_ptr<Impl> self = impl;
  const std::string shown = path;
  impl->get(path, fields, [self, tag, shown](const engine::HttpResponse& r) {
    auto s = self.lock();
    if (!s) return;
    rapidjson::Document d;
    std::string error;
    // The reply is parsed only to make sure that it is usable JSON. The document is then discarded
    // and the listener gets the body's original text.
    if (r.succeeded() && !wire::parseReply(r.body, "Graph reply to " + shown, d, error)) {
      s->tell([tag, error](SocialListener& l) { l.onAPI(tag, false, error); });
      return;
    }
    const bool ok = r.succeeded();
    const std::string result = ok ? r.body : graphFailure(r, "Graph request " + shown);
    s->tell([tag, ok, result](SocialListener& l) { l.onAPI(tag, ok, result); });
  });
}

void Social::fetchFriends() {
  if (!impl->loggedIn()) {
    impl->tellLater([](SocialListener& l) { l.onFetchFriends(false, "not logged in"); });
    return;
  }
  std::weak_ptr<Impl> self = impl;
  // Empty fields mean that no "?fields=" is sent, which leaves the choice of fields to the
  // network.
  impl->get("/me/friends", "", [self](const engine::HttpResponse& r) {
    auto s = self.lock();
    if (!s) return;
    std::string problem;
    rapidjson::Document d;
    // Exactly one reason ends up in `problem`: the failed request, the parser's error, which
    // parseReply writes there itself, or the missing list. Empty afterwards means success, and
    // `data` is then known to be an array.
    if (!r.succeeded()) problem = graphFailure(r, "reading the friends");
    else if (!wire::parseReply(r.body, "friends reply", d, problem)) {
    } else if (!d.IsObject() || !d.HasMember("data") || !d["data"].IsArray()) {
      problem = "friends reply: no data list";
    }
    if (problem.empty()) {
      std::vector<SocialUser> found;
      // An entry without an id is skipped rather than failing the whole list; one without a name
      // is kept with an empty name.
      for (const auto& f : d["data"].GetArray())
        if (!wire::stringMember(f, "id").empty()) found.push_back({wire::stringMember(f, "id"), wire::stringMember(f, "name")});
      // Reached only on success, so a failed refresh leaves the earlier friends in place.
      s->friendList = std::move(found);
    }
    s->tell([problem](SocialListener& l) { l.onFetchFriends(problem.empty(), problem); });
  });
}

const std::vector<SocialUser>& Social::friends() const { return impl->friendList; }

std::string Social::pictureUrl(const std::string& userId) const {
  // Needs no login and sends nothing. The id is encoded so that it stays one path segment: "a/b"
  // gives "/a%2Fb/picture?type=large".
  return impl->address("/" + wire::percentEncode(userId) + "/picture?type=large");
}

void Social::openInviteDialog(const std::string& message, const std::string& appLinkUrl, const std::string& previewImageUrl) {
  std::weak_ptr<Impl> self = impl;
  auto failed = [self](const std::string& why) {
    if (auto s = self.lock()) s->tell([why](SocialListener& l) { l.onInviteFriendsResult(false, why, {}); });
  };
  // Checked before openDialog, so a refused invite does not close a dialog that is still waiting.
  if (!impl->loggedIn()) return impl->tellLater([](SocialListener& l) { l.onInviteFriendsResult(false, "not logged in", {}); });
  impl->openDialog(
      Dialog::Invite,
      [this, message, appLinkUrl, previewImageUrl](const std::string& redirect) {
        // Capturing the raw `this` works because openDialog calls this function before it returns
        // and does not keep it. The answer's callback runs later and so holds a weak pointer
        // instead.
        return impl->address("/dialog/apprequests?") + wire::formBody(given({{"app_id", impl->options.appId},
                                                                              {"message", message},
                                                                              {"app_link_url", appLinkUrl},
                                                                              {"preview_image_url", previewImageUrl},
                                                                              {"redirect_uri", redirect}}));
      },
      [self, failed](const Loopback::Fields& query) {
        auto s = self.lock();
        if (!s) return;
        // The request id is what proves that the invite went out. A cancelled invite has no
        // callback of its own and is reported as a failure with the text "cancelled".
        if (field(query, "request").empty()) return failed(field(query, "error_code") == "4201" ? "cancelled" : "the invite was not sent");
        std::vector<std::string> to;
        // The recipients come as to[0], to[1] and so on, and the first index without a value ends
        // the list: with to[0], to[1] and to[3] present, two ids are reported.
        for (int i = 0;; ++i) {
          const std::string id = field(query, "to[" + std::to_string(i) + "]");
          if (id.empty()) break;
          to.push_back(id);
        }
        const std::string request = field(query, "request");
        s->tell([request, to](SocialListener& l) { l.onInviteFriendsResult(true, request, to); });
      },
      failed);
}

void Social::share(const std::string& href, const std::string& quote, const std::string& title, const std::string& picture) {
  std::weak_ptr<Impl> self = impl;
  auto failed = [self](const std::string& why) {
    if (auto s = self.lock()) s->tell([why](SocialListener& l) { l.onSharedFailed(why); });
  };
  if (!impl->loggedIn()) return impl->tellLater([](SocialListener& l) { l.onSharedFailed("not logged in"); });
  impl->openDialog(
      Dialog::Share,
      [this, href, quote, title, picture](const std::string& redirect) {
        return impl->address("/dialog/share?") + wire::formBody(given({{"app_id", impl->options.appId},
                                                                        {"href", href},
                                                                        {"quote", quote},
                                                                        {"title", title},
                                                                        {"picture", picture},
                                                                        {"redirect_uri", redirect}}));
      },
      [self, failed](const Loopback::Fields& query) {
        auto s = self.lock();
        if (!s) return;
        const std::string post = field(query, "post_id");
        // A post id decides for success whatever else the answer holds. Only without one is the
        // error code read, and unlike an invite, a cancelled share has its own callback.
        if (!post.empty()) return s->tell([post](SocialListener& l) { l.onSharedSuccess(post); });
        if (field(query, "error_code") == "4201") return s->tell([](SocialListener& l) { l.onSharedCancel(); });
        failed("the post was not shared");
      },
      failed);
}

}  // namespace services
