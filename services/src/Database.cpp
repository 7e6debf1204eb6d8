/*
 * Turns database calls into HTTP requests whose replies fill a Future, and keeps an event stream
 * open for each active listener. A one-off call goes from Impl::request through the token source
 * to finish, which settles the shared state. A listener moves through connect, openStream and
 * handle; ended and retryLater lead back to connect after a failure, and cancel ends it for good.
 * Asynchronous callbacks hold weak pointers, so they do nothing once their client, listener or
 * future is gone.
 */
#include "services/Database.h"

#include <algorithm>
#include <map>
#include <utility>

#include "Delays.h"
#include "EventStream.h"
#include "Wire.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"

namespace services {

namespace {

const char* verb(engine::HttpMethod method) {
  switch (method) {
    case engine::HttpMethod::Get: return "GET";
    case engine::HttpMethod::Put: return "PUT";
    case engine::HttpMethod::Patch: return "PATCH";
    case engine::HttpMethod::Post: return "POST";
    case engine::HttpMethod::Delete: return "DELETE";
  }
  return "GET";
}

void complete(Future::State& state, ServiceError error, std::string message) {
  state.done = true;
  state.error = error;
  state.message = std::move(message);
  state.value.SetNull();
}

std::string shownPath(const std::string& path) { return wire::encodedPath(path).empty() ? "/" : wire::encodedPath(path); }

// What a refusal by the database means for the caller.
ServiceError refusalKind(const engine::HttpResponse& response) {
  if (response.status == 401 || response.status == 403) return ServiceError::PermissionDenied;
  // rfind with position 0 tests only the start of the text, so a message that mentions an invalid
  // path further on counts as Failed.
  if (response.status == 400 && wire::databaseErrorText(response.body).rfind("Invalid path", 0) == 0)
    return ServiceError::InvalidPath;
  return ServiceError::Failed;
}

// Sorts a reply in order: no answer is Disconnected, a non-success status goes through
// refusalKind, an empty success is a null value, and a body that does not parse is BadReply.
void finish(Future::State& state, const engine::HttpResponse& response, const std::string& what) {
  if (!response.error.empty()) {
    complete(state, ServiceError::Disconnected, what + ": no answer from the database (" + response.error + ")");
    return;
  }
  if (!response.succeeded()) {
    complete(state, refusalKind(response), what + ": " + wire::describeFailure(response));
    return;
  }
  state.done = true;
  if (response.status == 204 || response.body.empty()) {
    state.value.SetNull();
    return;
  }
  std::string error;
  if (!wire::parseReply(response.body, what, state.value, error)) complete(state, ServiceError::BadReply, error);
}

}  // namespace

// orderBy stays plain text, which address() turns into JSON, while equalTo must be JSON already:
// for "code" and "1234" it stores code without quotes and "1234" with them. The rapidjson value
// only points into `value`, so it is serialised before returning.
Query Query::childEquals(const std::string& child, const std::string& value) {
  rapidjson::Value text(value.c_str(), rapidjson::SizeType(value.size()));
  Query q;
  q.orderBy = child;
  q.equalTo = wire::toJson(text);
  return q;
}

struct Listener {
  Database::ListenerId id = 0;
  std::string path;
  ValueListener callbacks;
  // The value as built up from stream events, kept across reconnections so that a repeated first
  // value can be recognised.
  rapidjson::Document local;
  bool heard = false;         // onValue was called at least once
  bool openedValue = false;   // the current stream's first put has come
  bool stopped = false;
  // Set when a refresh is forced and cleared by the next event that applies, which allows one
  // forced refresh between two working events.
  bool triedFreshToken = false;
  double nextRetrySeconds = 0;
  engine::HttpHandle stream;
  stream::Parser parser;
  Delays::Id retry = 0;
  Delays::Id renew = 0;
};

struct Database::Impl : std::enable_shared_from_this<Database::Impl> {
  DatabaseOptions options;
  IdTokens* tokens = nullptr;
  Delays delays;
  std::map<ListenerId, std::shared_ptr<Listener>> listeners;
  ListenerId nextListener = 1;

  // Empty query fields and limits of zero or below add no parameter, so a default Query leaves
  // only auth, or no question mark at all without a token.
  std::string address(const std::string& path, const std::string& token, const Query& query) const {
    std::string url = wire::trimBase(options.baseUrl) + shownPath(path) + ".json";
    std::vector<std::string> parameters;
    if (!token.empty()) parameters.push_back("auth=" + wire::percentEncode(token));
    if (!query.orderBy.empty()) {
      rapidjson::Value child(query.orderBy.c_str(), rapidjson::SizeType(query.orderBy.size()));
      parameters.push_back("orderBy=" + wire::percentEncode(wire::toJson(child)));
    }
    if (!query.equalTo.empty()) parameters.push_back("equalTo=" + wire::percentEncode(query.equalTo));
    if (query.limitToFirst > 0) parameters.push_back("limitToFirst=" + std::to_string(query.limitToFirst));
    if (query.limitToLast > 0) parameters.push_back("limitToLast=" + std::to_string(query.limitToLast));
    for (std::size_t i = 0; i < parameters.size(); ++i) url += (i ? "&" : "?") + parameters[i];
    return url;
  }

  // A caller's `problem` takes the place of the path check and, like a bad path, completes the
  // future at once as InvalidPath without asking for a token.
  Future request(engine::HttpMethod method, const std::string& path, std::string body, const Query& query,
                 const std::string& problem = "") {
    auto state = std::make_shared<Future::State>();
    const std::string what = std::string(verb(method)) + " " + shownPath(path);
    std::string why = problem.empty() ? wire::pathProblem(path) : problem;
    if (!why.empty()) {
      complete(*state, ServiceError::InvalidPath, what + ": " + why);
      return Future(state);
    }
    // The state will own the transfer, so the callbacks hold it weakly; a strong pointer could
    // keep the request going after the last Future copy is gone.
    std::weak_ptr<Future::State> weakState = state;
    std::weak_ptr<Impl> self = weak_from_this();
    auto send = [weakState, self, method, path, body = std::move(body), query, what](const std::string& token,
                                                                                    const std::string& tokenProblem) {
      auto s = weakState.lock();
      auto me = self.lock();
      if (!s || !me) return;
      if (me->tokens && token.empty()) {
        complete(*s, ServiceError::NotSignedIn, what + ": " + (tokenProblem.empty() ? "no user is signed in" : tokenProblem));
        return;
      }
      engine::HttpRequest r;
      r.method = method;
      r.url = me->address(path, token, query);
      r.body = body;
      r.timeoutSeconds = me->options.timeoutSeconds;
      if (!body.empty()) r.headers.push_back({"Content-Type", "application/json"});
      s->transfer = engine::HttpClient::shared().send(std::move(r), [weakState, what](const engine::HttpResponse& response) {
        if (auto done = weakState.lock()) finish(*done, response, what);
      });
    };
    if (tokens) tokens->withIdToken(std::move(send));
    else send("", "");
    return Future(state);
  }

  // Replaces whatever the listener has running. The old stream and both timers go first, or a
  // leftover timer would later tear down the new stream. `freshToken` forces a refresh after the
  // server refused the credential.
  void connect(const std::shared_ptr<Listener>& l, bool freshToken) {
    if (l->stopped) return;
    l->stream.reset();
    delays.cancel(l->retry);
    delays.cancel(l->renew);
    l->retry = l->renew = 0;
    std::weak_ptr<Impl> self = weak_from_this();
    std::weak_ptr<Listener> weakListener = l;
    auto open = [self, weakListener](const std::string& token, const std::string& problem) {
      auto me = self.lock();
      auto listener = weakListener.lock();
      if (!me || !listener || listener->stopped) return;
      if (me->tokens && token.empty()) {
        // Being signed out is treated as temporary: the listener keeps retrying instead of being
        // cancelled.
        me->retryLater(listener, problem.empty() ? "no user is signed in" : problem);
        return;
      }
      me->openStream(listener, token);
    };
    if (!tokens) open("", "");
    else if (freshToken) tokens->refreshIdToken(std::move(open));
    else tokens->withIdToken(std::move(open));
  }

  void openStream(const std::shared_ptr<Listener>& l, const std::string& token) {
    engine::HttpStreamRequest r;
    r.url = address(l->path, token, {});
    r.headers.push_back({"Accept", "text/event-stream"});
    r.idleSeconds = options.streamIdleSeconds;
    // Leftovers of a half-read event must not join the new stream, and clearing openedValue makes
    // handle demand the whole value at / first.
    l->parser = {};
    l->openedValue = false;
    std::weak_ptr<Impl> self = weak_from_this();
    std::weak_ptr<Listener> weakListener = l;
    engine::HttpClient::StreamCallbacks callbacks;
    callbacks.onOpen = [self, weakListener](const engine::HttpResponse& response) {
      auto me = self.lock();
      auto listener = weakListener.lock();
      if (!me || !listener) return;
      const bool ok = response.status >= 200 && response.status < 300;
      // Only a 2xx with the wrong content type is dealt with here; error statuses are left to
      // `ended`.
      if (ok && response.header("content-type").rfind("text/event-stream", 0) != 0) {
        listener->stream.reset();
        me->retryLater(listener, "the answer is not an event stream (" + response.header("content-type") + ")");
      }
    };
    callbacks.onLine = [self, weakListener](const std::string& line) {
      auto me = self.lock();
      auto listener = weakListener.lock();
      stream::Event event;
      if (me && listener && listener->parser.line(line, event)) me->handle(listener, event);
    };
    callbacks.onEnd = [self, weakListener](const engine::HttpResponse& response) {
      auto me = self.lock();
      auto listener = weakListener.lock();
      if (me && listener) me->ended(listener, response);
    };
    l->stream = engine::HttpClient::shared().openStream(std::move(r), std::move(callbacks));
    if (tokens && tokens->secondsUntilRefresh() >= 0) {
      // Reconnect with a fresh token before the server has to revoke this one.
      std::weak_ptr<Listener> again = l;
      // The extra 0.05 s lets the token reach its refresh point before connect asks for one: 300 s
      // left sets the timer at 300.05 s.
      l->renew = delays.after(tokens->secondsUntilRefresh() + 0.05, [self, again] {
        auto me = self.lock();
        auto listener = again.lock();
        if (me && listener) {
          listener->renew = 0;
          me->connect(listener, false);
        }
      });
    }
  }

  // Decides what an ended stream means. 401 and 403 get one forced refresh and then cancel the
  // listener, or cancel it at once without a token source; 400 also cancels. Other endings, such
  // as a normal close, a 500 or a transport error, go to retryLater.
  void ended(const std::shared_ptr<Listener>& l, const engine::HttpResponse& response) {
    if (l->stopped) return;
    if (response.error.empty() && (response.status == 401 || response.status == 403)) {
      if (tokens && !l->triedFreshToken) {
        l->triedFreshToken = true;
        connect(l, true);
      } else {
        cancel(l, ServiceError::PermissionDenied, wire::describeFailure(response));
      }
      return;
    }
    if (response.error.empty() && response.status == 400) {
      cancel(l, refusalKind(response), wire::describeFailure(response));
      return;
    }
    retryLater(l, response.error.empty() ? (response.succeeded() ? "the server closed the stream" : wire::describeFailure(response))
                                         : response.error);
  }

  // Doubles the wait with each failure: by default 0.25, 0.5, 1, 2, 4, 8, 16, then 30, where 32 is
  // capped. Only an applied event in handle resets it, so a stream that opens but delivers nothing
  // usable keeps backing off.
  void retryLater(const std::shared_ptr<Listener>& l, const std::string& why) {
    l->stream.reset();
    delays.cancel(l->retry);
    delays.cancel(l->renew);
    l->renew = 0;
    l->nextRetrySeconds = l->nextRetrySeconds <= 0 ? options.firstRetrySeconds
                                                   : std::min(l->nextRetrySeconds * 2, options.longestRetrySeconds);
    engine::log("database: listener on %s reconnects in %g s: %s", shownPath(l->path).c_str(), l->nextRetrySeconds, why.c_str());
    std::weak_ptr<Impl> self = weak_from_this();
    std::weak_ptr<Listener> weakListener = l;
    l->retry = delays.after(l->nextRetrySeconds, [self, weakListener] {
      auto me = self.lock();
      auto listener = weakListener.lock();
      if (!me || !listener) return;
      listener->retry = 0;
      me->connect(listener, false);
    });
  }

  // Leaves the listener in the map, where `stopped` makes later connect calls return at once until
  // stopListening removes the entry. onCancelled runs last, after the stream and timers are gone.
  void cancel(const std::shared_ptr<Listener>& l, ServiceError error, const std::string& message) {
    l->stopped = true;
    l->stream.reset();
    delays.cancel(l->retry);
    delays.cancel(l->renew);
    engine::log("database: listener on %s cancelled: %s", shownPath(l->path).c_str(), message.c_str());
    if (l->callbacks.onCancelled) l->callbacks.onCancelled(error, message);
  }

  // Applies one event to the local copy and passes the result on. A message that cannot be read or
  // applied leads to a reconnection, which starts again from the whole value.
  void handle(const std::shared_ptr<Listener>& l, const stream::Event& event) {
    if (event.name == "keep-alive") return;
    if (event.name == "cancel") {
      cancel(l, ServiceError::PermissionDenied, "the database cancelled the listener: " + (event.data.empty() ? std::string("null") : event.data));
      return;
    }
    if (event.name == "auth_revoked") {
      if (l->triedFreshToken) {
        // Revoked again before the fresh token brought anything: waits as after any failure,
        // or a server that revokes every token would have the game reconnect without pause.
        retryLater(l, "its credential was revoked again before anything came");
        return;
      }
      engine::log("database: listener on %s: its credential was revoked; refreshing it", shownPath(l->path).c_str());
      l->triedFreshToken = true;
      connect(l, true);
      return;
    }
    if (event.name != "put" && event.name != "patch") return;
    rapidjson::Document message;
    std::string error;
    const std::string what = "database stream on " + shownPath(l->path) + ", " + event.name + " event";
    if (!wire::parseReply(event.data, what, message, error) || !message.IsObject() || !message.HasMember("path") ||
        !message["path"].IsString() || !message.HasMember("data")) {
      retryLater(l, error.empty() ? what + ": not {\"path\", \"data\"}" : error);
      return;
    }
    const std::string at = message["path"].GetString();
    const bool first = !l->openedValue;
    // `local` may still hold the previous stream's value, which can have missed changes, so a
    // partial change is not applied until this stream has delivered the root.
    if (first && at != "/") {
      retryLater(l, what + ": the stream did not start with the whole value");
      return;
    }
    rapidjson::Document before;
    before.CopyFrom(l->local, before.GetAllocator());
    const std::string refused = event.name == "put" ? stream::applyPut(l->local, at, message["data"])
                                                    : stream::applyPatch(l->local, at, message["data"]);
    if (!refused.empty()) {
      retryLater(l, what + ": " + refused);
      return;
    }
    // An applied event shows that stream and token work, so the wait starts over and a forced
    // refresh is allowed again.
    l->openedValue = true;
    l->nextRetrySeconds = 0;
    l->triedFreshToken = false;
    // A reconnection's first event repeats what the listener already holds.
    if (first && l->heard && before == l->local) return;
    l->heard = true;
    // The callback gets a reference to the listener's own copy, which later events change; to keep
    // the value it must copy it.
    if (l->callbacks.onValue) l->callbacks.onValue(l->local);
  }
};

Database::Database(DatabaseOptions options, IdTokens* tokens) : impl(std::make_shared<Impl>()) {
  impl->options = std::move(options);
  impl->tokens = tokens;
}

Database::~Database() = default;

Future Database::get(const std::string& path, const Query& query) {
  return impl->request(engine::HttpMethod::Get, path, "", query);
}

Future Database::put(const std::string& path, const rapidjson::Value& value) {
  return impl->request(engine::HttpMethod::Put, path, wire::toJson(value), {});
}

Future Database::patch(const std::string& path, const rapidjson::Value& children) {
  std::string problem;
  if (!children.IsObject()) problem = "an update names its children in an object";
  for (auto m = children.IsObject() ? children.MemberBegin() : children.MemberEnd(); m != children.MemberEnd() && problem.empty(); ++m) {
    const std::string key(m->name.GetString(), m->name.GetStringLength());
    // Child names may be paths, so they get the same check as one. The loop stops at the first
    // problem, and request then completes the future with it instead of sending.
    if (wire::pathKeys(key).empty()) problem = "an update may not name an empty child";
    else if (!wire::pathProblem(key).empty()) problem = "child \"" + key + "\": " + wire::pathProblem(key);
  }
  return impl->request(engine::HttpMethod::Patch, path, wire::toJson(children), {}, problem);
}

Future Database::remove(const std::string& path) { return impl->request(engine::HttpMethod::Delete, path, "", {}); }

// The map holds the lasting reference to the listener, while the stream and timer callbacks hold
// it weakly. An id is returned even for an unusable path; the refusal follows through onCancelled.
Database::ListenerId Database::listen(const std::string& path, ValueListener callbacks) {
  auto l = std::make_shared<Listener>();
  l->id = impl->nextListener++;
  l->path = path;
  l->callbacks = std::move(callbacks);
  impl->listeners[l->id] = l;
  const std::string problem = wire::pathProblem(path);
  if (!problem.empty()) {
    // Told on the main thread's next turn, as every listener call is, never inside listen().
    std::weak_ptr<Listener> weakListener = l;
    std::weak_ptr<Impl> self = impl;
    engine::MainThreadQueue::shared().post([self, weakListener, problem] {
      auto me = self.lock();
      auto listener = weakListener.lock();
      if (me && listener && !listener->stopped) me->cancel(listener, ServiceError::InvalidPath, shownPath(listener->path) + ": " + problem);
    });
    return l->id;
  }
  impl->connect(l, false);
  return l->id;
}

// An unknown id is ignored, so a second call for the same listener does nothing. `stopped` also
// keeps a late token callback from opening a stream.
void Database::stopListening(ListenerId id) {
  auto it = impl->listeners.find(id);
  if (it == impl->listeners.end()) return;
  const std::shared_ptr<Listener> l = it->second;
  l->stopped = true;
  l->stream.reset();
  impl->delays.cancel(l->retry);
  impl->delays.cancel(l->renew);
  impl->listeners.erase(it);
}

// Cuts short a retry wait in progress, and connect skips cancelled listeners. The backoff itself
// is not reset until an event applies.
void Database::reconnectListeners() {
  for (auto& [id, l] : impl->listeners) impl->connect(l, false);
}

}  // namespace services
