#pragma once
// The game's client of the realtime database, over its REST protocol: reads, writes, multi-path
// updates and removals of `/<path>.json` as futures the main thread polls, and value listeners
// over the event stream.
//
// A listener hears the value at its path at once (when the stream opens) and again after each
// change; a dropped stream reconnects with a growing wait, a token the server revokes is
// refreshed before the stream reconnects, and a stream whose token is about to expire reconnects
// with a fresh one. A listener that loses its read permission is told once and stops.
//
// Paths are checked before anything is sent: a key holding . # $ [ ] or a control character is
// an InvalidPath error. Tokens travel only in the request, never in a log line.

#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <string>

#include "services/Future.h"
#include "services/IdTokens.h"

namespace services {

struct Query {
  std::string orderBy;  // a child's name, or "$key"; empty for no query
  std::string equalTo;  // a JSON value ("\"1234\"", "7", "true"); empty for none
  int limitToFirst = 0;
  int limitToLast = 0;

  // The records whose child `child` is the text `value` (how the game finds a player by their
  // social id).
  static Query childEquals(const std::string& child, const std::string& value);
};

struct ValueListener {
  // The whole value at the path, after each change (null when nothing is there).
  std::function<void(const rapidjson::Value& value)> onValue;
  // The listener stopped for good: its read permission is gone, or its path cannot be used.
  std::function<void(ServiceError error, const std::string& message)> onCancelled;
};

struct DatabaseOptions {
  std::string baseUrl;           // the database's root
  double timeoutSeconds = 15;    // a request with no answer by then fails as Disconnected
  double streamIdleSeconds = 90; // a stream quiet this long (the server's keep-alives stopped) reconnects
  double firstRetrySeconds = 0.25;
  double longestRetrySeconds = 30;
};

class Database {
 public:
  using ListenerId = unsigned long;

  // `tokens` signs the requests in (auth=); null sends them unauthenticated. It must outlive
  // the database client.
  Database(DatabaseOptions options, IdTokens* tokens);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Future get(const std::string& path, const Query& query = {});
  Future put(const std::string& path, const rapidjson::Value& value);
  // Updates each named child of `path`; the names may be paths themselves ("a/b/c"). The
  // server applies all of them or none.
  Future patch(const std::string& path, const rapidjson::Value& children);
  Future remove(const std::string& path);

  ListenerId listen(const std::string& path, ValueListener listener);
  void stopListening(ListenerId id);
  // Every listener's stream reconnects at once (with a fresh token): after a sign-in changed
  // the user, for instance.
  void reconnectListeners();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl;
};

}  // namespace services
