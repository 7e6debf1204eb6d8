/*
 * Keeps one user's session with the sign-in service: two requests in a row obtain it, a file
 * carries it between runs, and a refresh renews its id token on demand. SignIn forwards to a
 * shared Impl, which holds the session and the request handles. Reply handlers that touch Impl
 * hold weak pointers to it, so a late reply cannot keep it alive. Callers that want a token during
 * a refresh queue up and are answered together by its one reply.
 */
#include "services/SignIn.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "PrivateFile.h"
#include "Wire.h"
#include "engine/Http.h"
#include "engine/Log.h"

namespace services {

namespace {

// "3600" as the services send it, or a number; 0 when neither. "nan" and "1e999" are no
// number of seconds: the session file could not keep them.
double secondsMember(const rapidjson::Value& object, const char* name) {
  // FindMember may only be called on an object, and a parsed reply can be any JSON value.
  if (!object.IsObject()) return 0;
  auto m = object.FindMember(name);
  if (m == object.MemberEnd()) return 0;
  double seconds = 0;
  if (m->value.IsNumber()) seconds = m->value.GetDouble();
  else if (m->value.IsString()) seconds = std::strtod(m->value.GetString(), nullptr);
  return std::isfinite(seconds) ? seconds : 0;
}

struct Session {
  CloudUser user;
  std::string idToken;
  std::string refreshToken;
  // Wall-clock time, not time since the program started, because the value is saved and compared
  // again in a later run.
  double expiresAt = 0;  // seconds since 1970
  double lifetime = 0;   // seconds the token was given for
  // The id token is left out on purpose of the test: a session without a usable one can still get
  // another with its refresh token.
  bool valid() const { return !user.localId.empty() && !refreshToken.empty(); }
};

}  // namespace

// Must be owned by a shared_ptr before a request is sent, because the handlers are built with
// weak_from_this().
struct SignIn::Impl : std::enable_shared_from_this<SignIn::Impl> {
  SignInOptions options;
  Session session;
  // Also the sign of a refresh under way: the first entry starts the request, and the list is
  // emptied when the reply comes or the user signs out.
  std::vector<Use> waiting;  // callers of a refresh under way
  engine::HttpHandle refreshing;
  // Holds the token exchange and then the profile look-up, so signOut has one handle to reset
  // whichever step is running.
  engine::HttpHandle signingIn;
  std::vector<engine::HttpHandle> revoking;  // refresh tokens being given back after a sign-out

  // The game server serves the hosted hosts' paths below its root; with no root the hosted
  // hosts themselves are asked.
  std::string address(const std::string& host, const std::string& method) const {
    const std::string root = wire::trimBase(options.signInUrl);
    return (root.empty() ? "https:/" : root) + "/" + host + method + "?key=" + wire::percentEncode(options.apiKey);
  }

  // Refreshed this long before expiry: a quarter of its life, at most five minutes.
  double margin() const { return std::min(300.0, session.lifetime * 0.25); }

  void load() {
    if (options.sessionFile.empty()) return;
    std::string text;
    std::string error;
    if (!privatefile::read(options.sessionFile, text, error)) {
      // A missing file comes back with no error text, so a first run starts signed out without a
      // log line.
      if (!error.empty()) engine::log("sign-in: %s", error.c_str());
      return;
    }
    rapidjson::Document d;
    if (!wire::parseReply(text, options.sessionFile, d, error) || !d.IsObject()) {
      engine::log("sign-in: %s; signed out", error.empty() ? (options.sessionFile + ": not an object").c_str() : error.c_str());
      return;
    }
    // Filled aside and assigned only once it proves valid, so a damaged file leaves the empty
    // session in place, never a partly read one.
    Session s;
    s.user.localId = wire::stringMember(d, "localId");
    s.user.displayName = wire::stringMember(d, "displayName");
    s.user.photoUrl = wire::stringMember(d, "photoUrl");
    s.idToken = wire::stringMember(d, "idToken");
    s.refreshToken = wire::stringMember(d, "refreshToken");
    s.expiresAt = secondsMember(d, "expiresAt");
    s.lifetime = secondsMember(d, "lifetime");
    if (!s.valid()) {
      engine::log("sign-in: %s: no user id or refresh token; signed out", options.sessionFile.c_str());
      return;
    }
    session = s;
  }

  void save() {
    if (options.sessionFile.empty()) return;
    rapidjson::Document d;
    d.SetObject();
    auto& a = d.GetAllocator();
    auto put = [&](const char* name, const std::string& value) {
      // The member name is referenced, not copied, so it must outlive the document, as the
      // literals below do. The value is copied with its explicit size.
      d.AddMember(rapidjson::StringRef(name), rapidjson::Value(value.c_str(), rapidjson::SizeType(value.size()), a), a);
    };
    put("localId", session.user.localId);
    put("displayName", session.user.displayName);
    put("photoUrl", session.user.photoUrl);
    put("idToken", session.idToken);
    put("refreshToken", session.refreshToken);
    d.AddMember("expiresAt", session.expiresAt, a);
    d.AddMember("lifetime", session.lifetime, a);
    std::string error;
    // A failed write is only logged: the session goes on in memory, but the file does not have the
    // change.
    if (!privatefile::write(options.sessionFile, wire::toJson(d), error)) engine::log("sign-in: %s", error.c_str());
  }

  void post(const std::string& url, const std::string& body, const std::string& type, engine::HttpHandle& handle,
            std::function<void(const engine::HttpResponse&)> done) {
    engine::HttpRequest r;
    r.method = engine::HttpMethod::Post;
    r.url = url;
    r.body = body;
    r.headers.push_back({"Content-Type", type});
    r.timeoutSeconds = options.timeoutSeconds;
    handle = engine::HttpClient::shared().send(std::move(r), std::move(done));
  }

  // What a failed exchange with the sign-in service means, and its one-line message.
  static std::pair<ServiceError, std::string> failure(const engine::HttpResponse& r, const std::string& what) {
    // The checks go from no answer, to an answer without an error code, to a real error. With a
    // code, status 400 becomes PermissionDenied and 500 becomes Failed; refreshed() relies on
    // this, as only PermissionDenied ends the session.
    if (!r.error.empty()) return {ServiceError::Disconnected, what + ": no answer from the sign-in service (" + r.error + ")"};
    const std::string code = wire::signInErrorCode(r.body);
    // A body that is not the service's error shape is a broken answer, not a refusal.
    if (code.empty()) return {ServiceError::BadReply, what + ": status " + std::to_string(r.status) + " without the service's error"};
    const bool refused = r.status == 400 || r.status == 401 || r.status == 403;
    return {refused ? ServiceError::PermissionDenied : ServiceError::Failed, what + ": " + code};
  }

  void signInWithSocialToken(const std::string& accessToken, Done done) {
    rapidjson::Document body;
    body.SetObject();
    auto& a = body.GetAllocator();
    // This is a form-encoded string carried inside the JSON body, so the token is percent-encoded
    // to keep a & or = in it from splitting the fields.
    const std::string postBody = "access_token=" + wire::percentEncode(accessToken) + "&providerId=facebook.com";
    body.AddMember("postBody", rapidjson::Value(postBody.c_str(), rapidjson::SizeType(postBody.size()), a), a);
    body.AddMember("requestUri", "http://localhost", a);
    body.AddMember("returnSecureToken", true, a);
    // If the client is gone when the reply comes, the handler returns without calling done.
    std::weak_ptr<Impl> self = weak_from_this();
    post(address("identitytoolkit.googleapis.com/v1/", "accounts:signInWithIdp"), wire::toJson(body), "application/json",
         signingIn, [self, done](const engine::HttpResponse& r) {
           auto me = self.lock();
           if (!me) return;
           if (!r.succeeded()) {
             auto [error, message] = failure(r, "signing in");
             done(error, message);
             return;
           }
           rapidjson::Document d;
           std::string error;
           if (!wire::parseReply(r.body, "sign-in reply", d, error)) {
             done(ServiceError::BadReply, error);
             return;
           }
           Session s;
           s.user.localId = wire::stringMember(d, "localId");
           s.idToken = wire::stringMember(d, "idToken");
           s.refreshToken = wire::stringMember(d, "refreshToken");
           s.lifetime = secondsMember(d, "expiresIn");
           s.expiresAt = wire::wallSeconds() + s.lifetime;
           // A missing or unreadable expiresIn was read as 0, so the lifetime test covers it too.
           if (s.user.localId.empty() || s.idToken.empty() || s.refreshToken.empty() || s.lifetime <= 0) {
             done(ServiceError::BadReply, "sign-in reply: no localId, idToken, refreshToken or expiresIn");
             return;
           }
           // The new session is not installed yet: until the look-up succeeds, signedIn() and
           // user() still report the earlier state. The look-up's handle replaces the one whose
           // reply is being handled, so this is the handler's last step.
           me->lookUp(std::move(s), done);
         });
  }

  // The signed-in user's profile, as the service keeps it; a sign-in without it fails.
  void lookUp(Session s, Done done) {
    rapidjson::Document body;
    body.SetObject();
    body.AddMember("idToken", rapidjson::Value(s.idToken.c_str(), rapidjson::SizeType(s.idToken.size()), body.GetAllocator()),
                   body.GetAllocator());
    std::weak_ptr<Impl> self = weak_from_this();
    post(address("identitytoolkit.googleapis.com/v1/", "accounts:lookup"), wire::toJson(body), "application/json",
         signingIn, [self, s, done](const engine::HttpResponse& r) mutable {
           auto me = self.lock();
           if (!me) return;
           if (!r.succeeded()) {
             auto [error, message] = failure(r, "looking the user up");
             done(error, message);
             return;
           }
           rapidjson::Document d;
           std::string error;
           if (!wire::parseReply(r.body, "user look-up reply", d, error)) {
             done(ServiceError::BadReply, error);
             return;
           }
           // The order matters: each test makes the next access valid, since HasMember needs an
           // object and indexing needs an array that is not empty.
           if (!d.IsObject() || !d.HasMember("users") || !d["users"].IsArray() || d["users"].Empty() ||
               wire::stringMember(d["users"][0], "localId") != s.user.localId) {
             done(ServiceError::BadReply, "user look-up reply: not the user who signed in");
             return;
           }
           s.user.displayName = wire::stringMember(d["users"][0], "displayName");
           s.user.photoUrl = wire::stringMember(d["users"][0], "photoUrl");
           // Installed and saved before done runs, so a callback that asks for the user or a token
           // finds the new session.
           me->session = std::move(s);
           me->save();
           engine::log("sign-in: signed in as cloud user %s", me->session.user.localId.c_str());
           done(ServiceError::None, "");
         });
  }

  // Gives the refresh token back to the game server, so a copy of the session file left behind
  // signs nobody in. Nothing waits for the answer: a server out of reach leaves the token to
  // expire unused, and the player is signed out here all the same. The hosted service has no
  // such method and answers 404, which changes nothing either.
  void revoke(const std::string& refreshToken) {
    // Finished requests are dropped here, which keeps the list from growing with every sign-out.
    revoking.erase(std::remove_if(revoking.begin(), revoking.end(), [](const engine::HttpHandle& h) { return !h.active(); }),
                   revoking.end());
    // The slot must exist before post() assigns the handle to it. The reference is used only
    // during that call, so later growth of the list does no harm.
    revoking.emplace_back();
    post(address("securetoken.googleapis.com/v1/", "token:revoke"), wire::formBody({{"refresh_token", refreshToken}}),
         "application/x-www-form-urlencoded", revoking.back(), [](const engine::HttpResponse& r) {
           if (!r.succeeded()) {
             engine::log("sign-in: the refresh token of the signed-out session was not given back (%s)",
                         r.error.empty() ? ("status " + std::to_string(r.status)).c_str() : r.error.c_str());
           }
         });
  }

  void refresh(Use use) {
    if (!session.valid()) {
      use("", "no user is signed in");
      return;
    }
    waiting.push_back(std::move(use));
    // Three calls in a row send one request: the first finds a list of one and goes on, the others
    // only wait for its reply.
    if (waiting.size() > 1) return;
    const std::string body = wire::formBody({{"grant_type", "refresh_token"}, {"refresh_token", session.refreshToken}});
    std::weak_ptr<Impl> self = weak_from_this();
    post(address("securetoken.googleapis.com/v1/", "token"), body, "application/x-www-form-urlencoded", refreshing,
         [self](const engine::HttpResponse& r) {
           if (auto me = self.lock()) me->refreshed(r);
         });
  }

  void refreshed(const engine::HttpResponse& r) {
    // Stays empty on success; further down it decides whether the callers get the token or the
    // reason.
    std::string problem;
    if (!r.succeeded()) {
      auto [error, message] = failure(r, "refreshing the id token");
      problem = message;
      // A refresh token the service no longer takes ends the session; a network fault does not.
      if (error == ServiceError::PermissionDenied) {
        engine::log("sign-in: %s; signed out", message.c_str());
        session = {};
        if (!options.sessionFile.empty()) privatefile::remove(options.sessionFile);
      }
    } else {
      rapidjson::Document d;
      std::string error;
      if (!wire::parseReply(r.body, "token refresh reply", d, error)) {
        problem = error;
      } else if (wire::stringMember(d, "id_token").empty() || secondsMember(d, "expires_in") <= 0 ||
                 (!wire::stringMember(d, "user_id").empty() && wire::stringMember(d, "user_id") != session.user.localId)) {
        // A reply that names no user is accepted, but one naming a different user leaves the
        // session as it was.
        problem = "token refresh reply: no id_token or expires_in, or another user's";
      } else {
        session.idToken = wire::stringMember(d, "id_token");
        // The reply may leave the refresh token out, in which case the present one stays in use.
        if (!wire::stringMember(d, "refresh_token").empty()) session.refreshToken = wire::stringMember(d, "refresh_token");
        session.lifetime = secondsMember(d, "expires_in");
        session.expiresAt = wire::wallSeconds() + session.lifetime;
        save();
      }
    }
    if (!problem.empty()) engine::log("sign-in: %s", problem.c_str());
    std::vector<Use> callers;
    // Emptied before anyone is called: a caller that asks for another refresh then starts a new
    // request and does not alter the list being walked.
    callers.swap(waiting);
    // A caller may be gone with this client by the time the next one is told.
    std::weak_ptr<Impl> self = weak_from_this();
    for (Use& use : callers) {
      auto me = self.lock();
      if (!me) return;
      use(problem.empty() ? session.idToken : "", problem);
    }
  }
};

SignIn::SignIn(SignInOptions options) : impl(std::make_shared<Impl>()) {
  impl->options = std::move(options);
  // Must follow the options, since load() takes the file's path from them.
  impl->load();
}

SignIn::~SignIn() = default;

bool SignIn::signedIn() const { return impl->session.valid(); }

// The reference is into the live session, so its content changes with a sign-in or sign-out; copy
// what must outlast one.
const CloudUser& SignIn::user() const { return impl->session.user; }

void SignIn::signInWithSocialToken(const std::string& accessToken, Done done) {
  impl->signInWithSocialToken(accessToken, std::move(done));
}

void SignIn::signOut() {
  impl->signingIn.reset();
  impl->refreshing.reset();
  // Must come before the session is cleared, because revoke() takes the token by reference from
  // that session and copies it into the request body.
  if (!impl->session.refreshToken.empty()) impl->revoke(impl->session.refreshToken);
  impl->session = {};
  std::vector<Use> callers;
  callers.swap(impl->waiting);
  if (!impl->options.sessionFile.empty()) privatefile::remove(impl->options.sessionFile);
  // Told last, when the session, the waiting list and the file are already cleared, so a caller
  // that comes back in finds the user signed out.
  for (Use& use : callers) use("", "signed out");
}

void SignIn::withIdToken(Use use) {
  // Requiring an empty waiting list makes callers during a refresh wait for the new token even if
  // the old one has time left. When a token is at hand, use runs before this method returns.
  if (impl->session.valid() && !impl->session.idToken.empty() && secondsUntilRefresh() > 0 && impl->waiting.empty()) {
    use(impl->session.idToken, "");
    return;
  }
  // Also the way out with nobody signed in: refresh() then answers at once with the reason.
  impl->refresh(std::move(use));
}

// Renews even a token with time left, though a call during a running refresh joins that one.
void SignIn::refreshIdToken(Use use) { impl->refresh(std::move(use)); }

double SignIn::secondsUntilRefresh() const {
  // Negative means there is no session, while 0 means a refresh is due now.
  if (!impl->session.valid()) return -1;
  // A token just given for 3600 seconds has a margin of 300 and yields 3300; one given for 600 has
  // a margin of 150 and yields 450.
  return std::max(0.0, impl->session.expiresAt - impl->margin() - wire::wallSeconds());
}

}  // namespace services
