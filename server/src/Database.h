#pragma once
// The realtime database over REST: the tree kept as leaves in the store, reads, writes and
// queries of `/<path>.json`, the security rules, and event streams of changes.

#include <atomic>
#include <chrono>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Store.h"
#include "Tree.h"
#include "Web.h"

#include "Http.h"

namespace nibblebox::server {

struct Identity {
  std::string uid;       // the cloud user id the token was given to
  std::string socialId;  // the social player the account signed in as; empty when unknown
  int64_t expires = 0;   // seconds since the epoch
  bool admin = false;    // the operator's token: every record may be read and written
};

// Checks an id token; false when its signature or its expiry fails.
using VerifyToken = std::function<bool(const std::string& token, Identity& who)>;

struct Query {
  enum class Order { None, Key, Child };
  Order order = Order::None;
  std::string child;
  bool hasStart = false, hasEnd = false;
  Node start, end;  // equalTo sets both
  long long limitFirst = -1, limitLast = -1;
  // A userFBid query asked by the operator or by the server itself: every record that matches,
  // also one whose userFBid is not its owner's own social id (those are never served as friends).
  bool everyRecord = false;
  bool any() const { return order != Order::None || limitFirst >= 0 || limitLast >= 0; }
  bool isEquality() const { return hasStart && hasEnd && compareValues(start, end) == 0; }
};

struct Change {
  Path at;
  Node value;  // null removes
};

class Database {
 public:
  Database(Store& store, std::function<void(const std::string&)> log);
  ~Database();

  void install(http::Router& routes, VerifyToken verify, std::chrono::milliseconds keepAlive,
               size_t maxBodyBytes);
  // The operator's bearer token (empty: none), to be set before serving; only its hash is kept.
  void setAdminToken(const std::string& token);
  // The clock id tokens expire by (seconds since the epoch); the system's unless set.
  void setClock(std::function<int64_t()> seconds) { clock = std::move(seconds); }
  // Ends every open stream; their connections close.
  void shutdown();

  // The tree as the store holds it (no rules): for the server's own seeding and for benchmarks.
  Node read(const Path& path);
  bool write(const std::vector<Change>& changes);
  // users by userFBid, through the index.
  Node findUsers(const Node& userFBid);
  size_t openStreams();
  // After the store carried rows over from a damaged file.
  void rebuildIndex();

 private:
  struct Subscription {
    Path path;
    Query query;
    bool isQuery = false;
    std::string lastSent;          // a query stream's last result, sent again only when it changes
    std::set<std::string> uids;    // the records that result held
    std::string fbid;              // the userFBid a query stream asks for, as the index keeps it
    std::shared_ptr<http::Stream> out;
  };

  struct Outcome {
    int status = 200;
    std::string body;
  };

  void handle(const http::Request& request, http::Response& response, const std::string& method);
  void stream(const http::Request& request, http::Response& response, const Path& path, const Query& query,
              const Identity& who);
  // Writes in one transaction and tells the streams; false when the store refused.
  bool commit(const std::vector<Change>& changes, const Path& patchBase, const Node* patchBody);
  bool commitLocked(const std::vector<Change>& changes, const Path& patchBase, const Node* patchBody);
  // True when the changes would leave a level's entry in a record with fewer stars than it
  // holds (or with none): a record keeps each level's best. Called with the store locked.
  bool lowersStars(const std::vector<Change>& changes);
  bool writeLeaves(sqlite3* db, const Change& change);
  void reindex(sqlite3* db, const std::vector<Change>& changes);
  Node readLocked(const Path& path);
  Node runQuery(const Path& path, const Query& query);
  void announce(const std::vector<Change>& changes, const Path& patchBase, const Node* patchBody);
  // Whether a write of these records can change what a query stream shows.
  static bool touches(const Subscription& query, const std::vector<Change>& changes,
                      const std::map<std::string, std::string>& fbidNow);
  // The events a stream of `at` hears of a write.
  std::vector<std::string> eventsFor(const Path& at, const std::vector<Change>& changes, const Path& patchBase,
                                     const Node* patchBody);
  void push(Subscription& to, const std::string& event, std::vector<std::shared_ptr<http::Stream>>& told);
  std::string etagOf(const Node& value) const;

  Store& store;
  std::function<void(const std::string&)> log;
  VerifyToken verify;
  std::function<int64_t()> clock = nowSeconds;
  std::string adminTokenHash;  // SHA-256 of the operator's token; empty when there is none
  std::chrono::milliseconds keepAlive{30000};
  size_t maxBodyBytes = 1 << 20;
  std::mutex subscriptionsMutex;
  std::set<std::shared_ptr<Subscription>> subscriptions;
  // The same streams by the record they listen to (the first two keys of their path, fewer for
  // a stream above the records), so a write looks only at the streams of what it writes;
  // query streams apart.
  std::map<std::string, std::set<Subscription*>> byPlace;
  std::set<Subscription*> queryStreams;
  void list(const std::shared_ptr<Subscription>& subscription);
  void unlist(const std::shared_ptr<Subscription>& subscription);
  std::atomic<bool> stopping{false};
  std::mutex pushIdMutex;
  int64_t lastPushTime = 0;
  std::string lastPushRandom;
};

}  // namespace nibblebox::server
