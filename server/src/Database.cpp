/*
 * Serves a tree of JSON values over REST with live event streams, and keeps it in SQLite as one
 * row per leaf, keyed by the leaf's slash-joined path. A request passes from install's routes to
 * handle, which identifies the caller, checks path, rights and body, then reads through readLocked
 * or runQuery or writes through commitLocked. A write replaces leaves, updates the userFBid index
 * in the same transaction and is then announced to the streams it concerns. The store's lock
 * guards the data and is taken before subscriptionsMutex, which guards the subscription lists.
 * Admins skip the rights checks; a player writes only inside the player's own record.
 */
#include "Database.h"

#include "Http.h"

#include <algorithm>
#include <map>
#include <random>

#include "Crypto.h"
#include "Web.h"

namespace nibblebox::server {
namespace {

const char jsonType[] = "application/json; charset=utf-8";
const char eventType[] = "text/event-stream";

// The message goes through quoteJson because it may repeat text from the request, such as a bad
// key.
std::string errorBody(const std::string& message) { return "{\"error\" : " + quoteJson(message) + "}"; }

void reply(http::Response& response, int status, const std::string& body) {
  response.status = status;
  response.setContent(body, jsonType);
}

void refuse(http::Response& response, int status, const std::string& message) {
  reply(response, status, errorBody(message));
}

// Whole keys are compared, so users/u1 is no prefix of users/u10. A path is a prefix of itself,
// and the empty path is a prefix of every path.
bool isPrefix(const Path& prefix, const Path& path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Stored paths were checked when written: split without checking again.
Path splitStored(const std::string& text, size_t from) {
  // Starting at from = 6, "users/u1/name" gives {u1, name}. Empty pieces are dropped, and a start
  // at or past the end gives the empty path.
  Path out;
  size_t start = from;
  while (start < text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Covers the record and everything below it, but not /users itself. An identity without a uid owns
// nothing, so an empty key can never match it.
bool ownsRecord(const Identity& who, const Path& path) {
  return !who.uid.empty() && path.size() >= 2 && path[0] == "users" && path[1] == who.uid;
}

bool mayWrite(const Identity& who, const Path& path) { return who.admin || ownsRecord(who, path); }

// Others find a record only by asking for the one whose userFBid equals a value.
bool mayRead(const Identity& who, const Path& path, const Query& query) {
  // The equality query lets a signed-in player look at others' records, but not at all of them:
  // everyRecord stays false for players, and runQuery then drops records that don't name their
  // owner.
  if (who.admin || ownsRecord(who, path)) return true;
  return !who.uid.empty() && path.size() == 1 && path[0] == "users" && query.order == Query::Order::Child &&
         query.child == "userFBid" && query.isEquality();
}

// The userFBid each record a change writes would hold, for the records where it is set (a
// record that loses its userFBid is not listed).
std::vector<Node> userFBidsSet(const Change& change) {
  // The place of the userFBid depends on how deep the change starts: under users for a write at
  // the root, under each record for a write at /users, directly in the value for a write of one
  // record, or the value itself for a write at or below the field.
  std::vector<Node> out;
  const Path& at = change.at;
  const auto fromRecords = [&out](const Node* users) {
    if (!users || !users->isObject()) return;
    for (const auto& entry : users->children) {
      if (const Node* fbid = find(entry.second, {"userFBid"})) out.push_back(*fbid);
    }
  };
  if (at.empty()) {
    fromRecords(find(change.value, {"users"}));
  } else if (at[0] != "users") {
  } else if (at.size() == 1) {
    fromRecords(&change.value);
  } else if (at.size() == 2) {
    if (const Node* fbid = find(change.value, {"userFBid"})) out.push_back(*fbid);
  } else if (at[2] == "userFBid" && !change.value.isNull()) {
    // A value written below userFBid turns it into an object.
    Node whole;
    // Writing "x" at users/u1/userFBid/a makes whole {"a": "x"}. That is not a string, so
    // claimsAnotherPlayer refuses it.
    setAt(whole, Path(at.begin() + 3, at.end()), change.value);
    out.push_back(std::move(whole));
  }
  return out;
}

// True when the changes give a record a userFBid other than the writer's own social id: a
// record says whose it is through its userFBid.
bool claimsAnotherPlayer(const Identity& who, const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    for (const Node& fbid : userFBidsSet(change)) {
      // Anything but a string is refused, and a writer without a social id can set no userFBid at
      // all.
      if (fbid.kind != Node::Kind::String || who.socialId.empty() || fbid.text != who.socialId) return true;
    }
  }
  return false;
}

// A record is its owner's when its userFBid is the social player the owner signed in as.
bool namesItsOwner(const Node& record, const std::string& ownerSocialId) {
  // The empty check matters: without it, a record with userFBid "" would match an owner who has no
  // social id.
  const Node* fbid = find(record, {"userFBid"});
  return fbid && fbid->kind == Node::Kind::String && !ownerSocialId.empty() && fbid->text == ownerSocialId;
}

// The keys of a place without what lies below them: object values read as true.
Node shallowOf(const Node& value) {
  // A scalar is returned as it is. {"a": {"b": 1}, "c": 2} becomes {"a": true, "c": 2}.
  if (!value.isObject()) return value;
  Node out;
  out.kind = Node::Kind::Object;
  for (const auto& [key, child] : value.children) {
    Node shown = child;
    if (child.isObject()) {
      shown = Node{};
      shown.kind = Node::Kind::Bool;
      shown.flag = true;
    }
    out.children.emplace(key, std::move(shown));
  }
  return out;
}

// limitToFirst and limitToLast of a query on a child count in the order of the child's value,
// then of the key.
void limitByChild(Node& found, const Query& query) {
  // A negative limit means the parameter was not given; 0 is a real limit and empties the result.
  if (!found.isObject() || (query.limitFirst < 0 && query.limitLast < 0)) return;
  static const Node none;
  const auto valueOf = [&found, &query](const std::string& key) {
    // A record without the child counts as null and stays in the sort. The pointers lead into
    // found, so nothing may be erased from it until the sorting is done.
    const Node* value = find(found.children.at(key), {query.child});
    return value ? value : &none;
  };
  std::vector<std::string> keys;
  for (const auto& entry : found.children) keys.push_back(entry.first);
  // The keys are collected in the map's own order and the sort is stable, so records with equal
  // values stay in key order.
  std::stable_sort(keys.begin(), keys.end(), [&valueOf](const std::string& a, const std::string& b) {
    return compareValues(*valueOf(a), *valueOf(b)) < 0;
  });
  // With both limits the second works on what the first left: of a, b, c, d, limitToFirst 3 and
  // limitToLast 2 keep b and c.
  if (query.limitFirst >= 0 && static_cast<long long>(keys.size()) > query.limitFirst) {
    keys.resize(static_cast<size_t>(query.limitFirst));
  }
  if (query.limitLast >= 0 && static_cast<long long>(keys.size()) > query.limitLast) {
    keys.erase(keys.begin(), keys.end() - query.limitLast);
  }
  // The sorted order differs from the map's, so the survivors are looked up by key while the map
  // is walked once.
  const std::set<std::string> kept(keys.begin(), keys.end());
  for (auto child = found.children.begin(); child != found.children.end();) {
    child = kept.count(child->first) ? std::next(child) : found.children.erase(child);
  }
}

// Surrounding whitespace is ignored. A blank body is not null: first is npos then, and the
// comparison is not reached.
bool isNullBody(const std::string& body) {
  const size_t first = body.find_first_not_of(" \t\r\n");
  const size_t last = body.find_last_not_of(" \t\r\n");
  return first != std::string::npos && body.compare(first, last - first + 1, "null") == 0;
}

int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The auth parameter wins over the header, even when it is empty. A header with nothing after
// "Bearer " counts as no token.
std::string tokenOf(const http::Request& request) {
  if (request.hasParam("auth")) return request.param("auth");
  const std::string header = request.header("Authorization");
  if (header.size() > 7 && (header.compare(0, 7, "Bearer ") == 0 || header.compare(0, 7, "bearer ") == 0)) {
    return header.substr(7);
  }
  return "";
}

// Nine digits at most keep std::stoll from overflowing; signs, spaces and fractions are refused. 0
// passes, and runQuery answers it with nothing.
bool parseLimit(const std::string& text, long long& out) {
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
  out = std::stoll(text);
  return true;
}

// The query of the request's parameters; false with a message when one cannot be understood.
bool parseQuery(const http::Request& request, Query& query, std::string& error) {
  // The parameters are JSON text, so a string bound must carry its own quotes. out is set only on
  // success; on failure error holds the message for the client.
  const auto scalarParam = [&](const char* name, Node& out) {
    Node value;
    if (parseJson(request.param(name), 0, value).fault != ParseResult::Fault::None || value.isObject()) {
      error = "Constraint index field must be a JSON primitive";
      return false;
    }
    out = std::move(value);
    return true;
  };
  if (request.hasParam("orderBy")) {
    Node order;
    if (parseJson(request.param("orderBy"), 0, order).fault != ParseResult::Fault::None ||
        order.kind != Node::Kind::String || order.text.empty()) {
      error = "orderBy must be a valid JSON encoded path";
      return false;
    }
    // Any other name, "$value" included, becomes a child query here; handle then refuses those
    // that have no index.
    if (order.text == "$key") {
      query.order = Query::Order::Key;
    } else {
      query.order = Query::Order::Child;
      query.child = order.text;
    }
  }
  if (request.hasParam("equalTo")) {
    // An equality is a range whose two ends are the same. startAt or endAt, read afterwards,
    // replaces its end if given too.
    if (!scalarParam("equalTo", query.start)) return false;
    query.end = query.start;
    query.hasStart = query.hasEnd = true;
  }
  if (request.hasParam("startAt")) {
    if (!scalarParam("startAt", query.start)) return false;
    query.hasStart = true;
  }
  if (request.hasParam("endAt")) {
    if (!scalarParam("endAt", query.end)) return false;
    query.hasEnd = true;
  }
  if (request.hasParam("limitToFirst") && !parseLimit(request.param("limitToFirst"), query.limitFirst)) {
    error = "limitToFirst must be a positive integer";
    return false;
  }
  if (request.hasParam("limitToLast") && !parseLimit(request.param("limitToLast"), query.limitLast)) {
    error = "limitToLast must be a positive integer";
    return false;
  }
  if (query.order == Query::Order::None && (query.hasStart || query.hasEnd || query.limitFirst >= 0 || query.limitLast >= 0)) {
    error = "orderBy must be defined when other query parameters are defined";
    return false;
  }
  // runQuery compares only the text of a key query's bounds, so a number or a boolean has to be
  // stopped here.
  if (query.order == Query::Order::Key && ((query.hasStart && query.start.kind != Node::Kind::String) ||
                                           (query.hasEnd && query.end.kind != Node::Kind::String))) {
    error = "Provided key index type is invalid, must be string";
    return false;
  }
  return true;
}

std::string pathText(const Path& path) { return "/" + joinPath(path); }

// The record a path lies in: its first two keys (fewer for a path above the records).
std::string placeOf(const Path& path) {
  // users/u1/levelCompleted/3 gives "users/u1", and the root gives "". list and announce must both
  // use this, since it is the key under which streams are filed in byPlace.
  return joinPath(Path(path.begin(), path.begin() + static_cast<long>(std::min<size_t>(path.size(), 2))));
}

// The blank line ends an event in the text/event-stream format. data must be a single line,
// because a line break in it would end the data field early.
std::string event(const char* name, const std::string& data) {
  return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

// The path is relative to the place the stream listens at: "/" means that whole place.
std::string putOrPatch(const char* name, const Path& relative, const std::string& data) {
  return event(name, "{\"path\":" + quoteJson(pathText(relative)) + ",\"data\":" + data + "}");
}

// The write refusals a body can earn, in the protocol's words.
bool refuseBody(http::Response& response, const ParseResult& parsed) {
  // True means the response is already filled in, and the caller must return without writing.
  switch (parsed.fault) {
    case ParseResult::Fault::None: return false;
    case ParseResult::Fault::Syntax:
      refuse(response, 400, "Invalid data; couldn't parse JSON object, array, or value.");
      return true;
    case ParseResult::Fault::BadKey:
      refuse(response, 400, "Invalid data; key " + quoteJson(parsed.detail) +
                                " is empty, too long or holds one of . # $ [ ] / or a control character");
      return true;
    case ParseResult::Fault::TooDeep:
      refuse(response, 400, "Data to write exceeds the maximum depth of " + std::to_string(maxDepth) + " levels");
      return true;
    case ParseResult::Fault::BadServerValue:
      refuse(response, 400, "Invalid data; {\".sv\": " + parsed.detail +
                                "} is not a server value this database knows (it knows {\".sv\": \"timestamp\"})");
      return true;
  }
  return false;
}

// A level's entries below a place watched for its stars: the place is a record's
// levelCompleted (its children are the entries) or one entry.
std::map<std::string, const Node*> levelEntries(const Node& value, const Path& place) {
  // The result points into value, which must outlive it. Four keys, as in
  // users/u1/levelCompleted/3, name one entry, listed under its last key, so that both forms can
  // be compared in the same way.
  std::map<std::string, const Node*> out;
  if (place.size() == 4) {
    if (!value.isNull()) out[place[3]] = &value;
  } else if (value.isObject()) {
    for (const auto& [key, entry] : value.children) out[key] = &entry;
  }
  return out;
}

}  // namespace

Database::Database(Store& store, std::function<void(const std::string&)> log) : store(store), log(std::move(log)) {}

Database::~Database() { shutdown(); }

void Database::install(http::Router& routes, VerifyToken verifier, std::chrono::milliseconds keepAliveEvery,
                       size_t maxBody) {
  // The routes capture this, so the Database must live as long as the router can call them. The
  // pattern captures what comes before .json: /users/u1.json gives /users/u1 in matches[1].
  verify = std::move(verifier);
  keepAlive = keepAliveEvery;
  maxBodyBytes = maxBody;
  const char* pattern = R"((/.*)\.json)";
  routes.get(pattern, [this](const http::Request& q, http::Response& r) { handle(q, r, "GET"); });
  routes.put(pattern, [this](const http::Request& q, http::Response& r) { handle(q, r, "PUT"); });
  routes.patch(pattern, [this](const http::Request& q, http::Response& r) { handle(q, r, "PATCH"); });
  routes.post(pattern, [this](const http::Request& q, http::Response& r) { handle(q, r, "POST"); });
  routes.remove(pattern, [this](const http::Request& q, http::Response& r) { handle(q, r, "DELETE"); });
}

void Database::shutdown() {
  // Set before the mutex is taken, while stream looks at it under the mutex: a new subscription is
  // either in the set swapped out below or sees stopping and is refused.
  stopping = true;
  std::set<std::shared_ptr<Subscription>> open;
  {
    std::lock_guard<std::mutex> lock(subscriptionsMutex);
    open.swap(subscriptions);
    byPlace.clear();
    queryStreams.clear();
  }
  // The streams are ended once the mutex is free, because the close callback that stream installs
  // takes it too. Until then open keeps the subscriptions alive.
  for (const auto& subscription : open) subscription->out->end(false);
}

size_t Database::openStreams() {
  std::lock_guard<std::mutex> lock(subscriptionsMutex);
  return subscriptions.size();
}

// The tag is a hash of the value's JSON text. GET and the if-match check must both take it from
// here, or a client's tag would never match. An empty place has a tag as well, so a client can
// demand that it still be empty.
std::string Database::etagOf(const Node& value) const { return base64Url(sha256(toJson(value))); }

// Only the hash is kept. An empty token is stored as an empty string instead of its hash, which is
// how handle knows that no operator token is set.
void Database::setAdminToken(const std::string& token) { adminTokenHash = token.empty() ? "" : sha256(token); }

void Database::handle(const http::Request& request, http::Response& response, const std::string& requested) {
  Path path;
  if (!parsePath(request.matches[1], path)) {
    refuse(response, 400, "Invalid path: Invalid token in path");
    return;
  }
  Identity who;
  const std::string token = tokenOf(request);
  // Hashed first, so the comparison takes the same time whatever the token's length.
  if (!adminTokenHash.empty() && !token.empty() && sameBytes(sha256(token), adminTokenHash)) {
    who.admin = true;
    // The operator's token does not expire; a stream on it is asked to reconnect once a day.
    who.expires = clock() + 24 * 3600;
  } else if (token.empty() || !verify || !verify(token, who)) {
    refuse(response, 401, "Permission denied");
    return;
  }
  std::string method = requested;
  // For clients that can send only GET and POST.
  if (method == "POST" && request.hasHeader("X-HTTP-Method-Override")) {
    // The override is honoured on POST alone and only for these three methods. It comes before the
    // rights checks, so those see the method that will really run.
    method = request.header("X-HTTP-Method-Override");
    if (method != "PUT" && method != "PATCH" && method != "DELETE") {
      refuse(response, 400, "X-HTTP-Method-Override must be PUT, PATCH or DELETE");
      return;
    }
  }
  // The hosted command-line tool removes a place with a PATCH of null.
  if (method == "PATCH" && isNullBody(request.body)) method = "DELETE";
  // print=silent replaces only the answer of a success by an empty 204; refusals go through refuse
  // and keep their message.
  const bool silent = request.param("print") == "silent";
  const auto answer = [&](const std::string& body) {
    if (silent) {
      response.status = 204;
    } else {
      reply(response, 200, body);
    }
  };

  if (method == "GET") {
    Query query;
    std::string error;
    if (!parseQuery(request, query, error)) {
      refuse(response, 400, error);
      return;
    }
    // Must be set before the query reaches runQuery or stream, since it decides whether records
    // are filtered by owner.
    query.everyRecord = who.admin;
    if (!mayRead(who, path, query)) {
      refuse(response, 401, "Permission denied");
      return;
    }
    // The one child index is users by userFBid, so any other child query is refused, the admin's
    // too. runQuery relies on this.
    if (query.order == Query::Order::Child && !(path.size() == 1 && path[0] == "users" && query.child == "userFBid")) {
      const std::string rule = query.child == "$value" ? ".value" : query.child;
      refuse(response, 400, "Index not defined, add \".indexOn\": " + quoteJson(rule) + ", for path " +
                                quoteJson(pathText(path)) + ", to the rules");
      return;
    }
    // Streams branch off only here, after the same rights and query checks as a plain read.
    if (request.header("Accept").find(eventType) != std::string::npos) {
      stream(request, response, path, query, who);
      return;
    }
    Node value;
    {
      // The lock covers only the read; the hash and the JSON are made from the copy while other
      // requests go on.
      auto lock = store.lock();
      value = query.any() ? runQuery(path, query) : readLocked(path);
    }
    // The tag is that of the full value, even when the answer is shallow, because if-match is
    // later compared with the full value.
    if (request.header("X-Firebase-ETag") == "true") response.setHeader("ETag", etagOf(value));
    answer(toJson(request.param("shallow") == "true" ? shallowOf(value) : value));
    return;
  }

  if (method == "PATCH") {
    Node body;
    // One level looser than a PUT's limit. The exact check follows for each change, since a key
    // such as a/b adds two levels to the path but is one key in the body.
    const int room = maxDepth - static_cast<int>(path.size()) + 1;
    const ParseResult parsed = parseWrite(request.body, room, body, nowMillis(), true);
    if (refuseBody(response, parsed)) return;
    // An empty object can come out of the parser as null, so the first character of the text tells
    // it from other bodies. It is accepted, writes nothing and is answered with {}.
    const bool emptyObject = body.isNull() && request.body.find_first_not_of(" \t\r\n") != std::string::npos &&
                             request.body[request.body.find_first_not_of(" \t\r\n")] == '{';
    if (!body.isObject() && !emptyObject) {
      refuse(response, 400, "Invalid data; couldn't parse JSON object, array, or value.");
      return;
    }
    std::vector<Change> changes;
    // A key may be a path: a PATCH of users/u1 with the key stats/coins becomes a change at
    // users/u1/stats/coins. The changes are collected and checked before the first one is written,
    // so a refused update leaves nothing behind.
    for (auto& [key, value] : body.children) {
      Path below;
      if (!parsePath(key, below) || below.empty()) {
        refuse(response, 400, "Invalid data; key " + quoteJson(key) + " is not a valid path");
        return;
      }
      Change change{path, value};
      change.at.insert(change.at.end(), below.begin(), below.end());
      normalise(change.value);
      if (static_cast<int>(change.at.size()) + change.value.depth() > maxDepth) {
        refuse(response, 400, "Data to write exceeds the maximum depth of " + std::to_string(maxDepth) + " levels");
        return;
      }
      // Rights are checked at each final path and not at the request's path, so a player may PATCH
      // /users as long as each key leads into the player's own record.
      if (!mayWrite(who, change.at)) {
        refuse(response, 401, "Permission denied");
        return;
      }
      changes.push_back(std::move(change));
    }
    // Both orders of each pair are tried, as isPrefix looks one way only. Overlapping writes would
    // make the result depend on the order of the keys, and lowersStars counts on there being none.
    for (size_t i = 0; i < changes.size(); ++i) {
      for (size_t j = 0; j < changes.size(); ++j) {
        if (i != j && isPrefix(changes[i].at, changes[j].at)) {
          refuse(response, 400, "Invalid data; the paths " + quoteJson(pathText(changes[i].at)) + " and " +
                                    quoteJson(pathText(changes[j].at)) + " of a multi-path update overlap");
          return;
        }
      }
    }
    if (!who.admin && claimsAnotherPlayer(who, changes)) {
      refuse(response, 401, "Permission denied");
      return;
    }
    if (!changes.empty()) {
      // One lock spans the star check and the commit, so the stored stars can't change between the
      // two.
      auto lock = store.lock();
      if (!who.admin && lowersStars(changes)) {
        refuse(response, 401, "Permission denied");
        return;
      }
      // One event for the whole update, multi-path keys and all: a listener must never see a
      // record half written.
      if (!commitLocked(changes, path, &body)) {
        refuse(response, 500, "The write could not be saved");
        return;
      }
    }
    answer(emptyObject ? "{}" : toJson(body));
    return;
  }

  // PUT, POST and DELETE write one place.
  Change change{path, Node{}};
  if (method == "POST") {
    // The mutex guards lastPushTime and lastPushRandom. Without it, two requests in one
    // millisecond could count up from the same value and get the same id.
    std::lock_guard<std::mutex> lock(pushIdMutex);
    // Push ids sort by time of creation: 8 characters of milliseconds, then 12 random ones,
    // counted up when two ids share a millisecond.
    static const char digits[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    const int64_t now = nowMillis();
    if (now != lastPushTime || lastPushRandom.empty()) {
      lastPushRandom.clear();
      // 64 divides 256 evenly, so each of the 64 digits is equally likely.
      for (unsigned char c : randomBytes(12)) lastPushRandom += digits[c & 63];
    } else {
      // Adds one from the right: a z turns into - and carries to the left, so an id ending in Az
      // is followed by one ending in B-. The digits stand in ASCII order, which makes the later id
      // sort after the earlier one.
      for (int i = 11; i >= 0; --i) {
        const size_t at = std::string(digits).find(lastPushRandom[static_cast<size_t>(i)]);
        if (at < 63) {
          lastPushRandom[static_cast<size_t>(i)] = digits[at + 1];
          break;
        }
        lastPushRandom[static_cast<size_t>(i)] = digits[0];
      }
    }
    lastPushTime = now;
    std::string id(8, ' ');
    int64_t t = now;
    // Base 64 with the lowest digit last: 4160 is 1*64*64 + 1*64 + 0 and gives -----00-. The fixed
    // width of eight keeps text order equal to time order.
    for (int i = 7; i >= 0; --i, t /= 64) id[static_cast<size_t>(i)] = digits[t % 64];
    change.at.push_back(id + lastPushRandom);
  }
  // Checked after the new id is part of the path: a player may POST below the own record, but not
  // to /users, where the new id would be someone else's record.
  if (!mayWrite(who, change.at)) {
    refuse(response, 401, "Permission denied");
    return;
  }
  // A DELETE ignores its body and keeps the null value that change began with.
  if (method != "DELETE") {
    const ParseResult parsed = parseWrite(request.body, maxDepth - static_cast<int>(change.at.size()), change.value, nowMillis());
    if (refuseBody(response, parsed)) return;
  }
  if (!who.admin && claimsAnotherPlayer(who, {change})) {
    refuse(response, 401, "Permission denied");
    return;
  }
  {
    auto lock = store.lock();
    // The comparison runs under the lock that the commit also holds, which makes read, compare and
    // write one step. On a mismatch the client gets the current value and its tag, enough to try
    // again without another GET.
    if (request.hasHeader("if-match")) {
      const Node current = readLocked(change.at);
      const std::string etag = etagOf(current);
      if (request.header("if-match") != etag) {
        response.setHeader("ETag", etag);
        reply(response, 412, toJson(current));
        return;
      }
    }
    if (!who.admin && lowersStars({change})) {
      refuse(response, 401, "Permission denied");
      return;
    }
    // Without a patch body, listeners hear of the change as a put.
    if (!commitLocked({change}, {}, nullptr)) {
      refuse(response, 500, "The write could not be saved");
      return;
    }
  }
  if (method == "POST") {
    answer("{\"name\":" + quoteJson(change.at.back()) + "}");
  } else {
    answer(toJson(change.value));
  }
}

// Compares the stars stored before the changes with those that would be stored after them, and
// writes nothing. The caller must hold the store's lock until its commit.
bool Database::lowersStars(const std::vector<Change>& changes) {
  // Each write is seen from the places it can change stars at: a record's levelCompleted, or
  // one level's entry in it. Places of one update never overlap, so each is rebuilt from its
  // stored value and the changes that fall at, below or above it.
  std::map<Path, std::vector<const Change*>> places;
  for (const Change& change : changes) {
    // A change above the records is passed over; a player's was already refused by mayWrite, and
    // admins are not checked here.
    if (change.at.size() < 2 || change.at[0] != "users") continue;
    if (change.at.size() > 2 && change.at[2] != "levelCompleted") continue;
    // A write at users/u1/levelCompleted/3/starsAchieved is judged at users/u1/levelCompleted/3. A
    // write of the whole record users/u1 is judged at users/u1/levelCompleted.
    Path place(change.at.begin(), change.at.begin() + static_cast<long>(std::min<size_t>(change.at.size(), 4)));
    if (place.size() == 2) place.push_back("levelCompleted");
    places[place].push_back(&change);
  }
  for (const auto& [place, touching] : places) {
    const Node before = readLocked(place);
    if (before.isNull()) continue;
    Node after = before;
    for (const Change* change : touching) {
      // The change replaces the whole record, so what it holds at the place is all that remains
      // there. If it holds nothing, the entries are gone, which is allowed.
      if (change->at.size() < place.size()) {
        const Node* below = find(change->value, {place.begin() + static_cast<long>(change->at.size()), place.end()});
        after = below ? *below : Node{};
      } else {
        setAt(after, Path(change->at.begin() + static_cast<long>(place.size()), change->at.end()), change->value);
      }
    }
    const auto kept = levelEntries(after, place);
    for (const auto& [level, entry] : levelEntries(before, place)) {
      const Node* stars = find(*entry, {"starsAchieved"});
      // An entry without a numeric star count has nothing that could be lowered.
      if (!stars || stars->kind != Node::Kind::Number) continue;
      // Taking a level's entry away is the player's to do; keeping it with fewer stars is not.
      const auto now = kept.find(level);
      if (now == kept.end()) continue;
      const Node* starsNow = find(*now->second, {"starsAchieved"});
      // Dropping the count, or making it something other than a number, is treated like lowering
      // it. With 3 stored, 2 is refused, while 3 or more passes.
      if (!starsNow || starsNow->kind != Node::Kind::Number || compareValues(*starsNow, *stars) < 0) return true;
    }
  }
  return false;
}

// Takes the store's lock itself, so code that already holds it calls readLocked instead.
Node Database::read(const Path& path) {
  auto lock = store.lock();
  return readLocked(path);
}

// For the server's own writes: no rights or star checks are made here, but streams are told as for
// any other write.
bool Database::write(const std::vector<Change>& changes) { return commit(changes, {}, nullptr); }

// everyRecord is set, so records that do not name their owner are found here too, unlike in a
// player's query.
Node Database::findUsers(const Node& userFBid) {
  auto lock = store.lock();
  Query query;
  query.order = Query::Order::Child;
  query.child = "userFBid";
  query.start = query.end = userFBid;
  query.hasStart = query.hasEnd = true;
  query.everyRecord = true;
  return runQuery({"users"}, query);
}

// Builds the tree from the leaf rows at and below the path; the caller must hold the store's lock.
// No rows give null, and a row that doesn't parse is passed over.
Node Database::readLocked(const Path& path) {
  Node out;
  const std::string at = joinPath(path);
  Statement rows(store.handle(), path.empty() ? "SELECT path, value FROM leaves"
                                              : "SELECT path, value FROM leaves WHERE path = ?1 OR "
                                                "(path >= ?2 AND path < ?3)");
  // 0 is the character right after / in ASCII, so the range from users/u1/ up to users/u10 holds
  // exactly the paths below users/u1. The keys u10 and u1-x fall outside it.
  if (!path.empty()) rows.bind(1, at).bind(2, at + "/").bind(3, at + "0");
  // For users/u1 this is 9, so users/u1/name leaves name. A row stored at the path itself is no
  // longer than that and becomes the root of the result.
  const size_t skip = path.empty() ? 0 : at.size() + 1;
  while (rows.row()) {
    Node leaf;
    if (parseJson(rows.text(1), 0, leaf).fault != ParseResult::Fault::None) continue;
    const std::string stored = rows.text(0);
    setAt(out, stored.size() > skip ? splitStored(stored, skip) : Path{}, std::move(leaf));
  }
  return out;
}

// The caller must hold the store's lock. Filters come first and limits last, and an answer without
// children is null.
Node Database::runQuery(const Path& path, const Query& query) {
  Node found;
  if (query.order == Query::Order::Child) {
    // Only users by userFBid gets here.
    if (query.isEquality()) {
      // The index names the records.
      Statement uids(store.handle(), "SELECT uid FROM user_fbid WHERE fbid = ?1");
      // reindex writes the index with canonicalScalar too; both sides must spell a value the same
      // way to meet.
      uids.bind(1, canonicalScalar(query.start));
      found.kind = Node::Kind::Object;
      while (uids.row()) {
        Path record = path;
        record.push_back(uids.text(0));
        Node value = readLocked(record);
        if (!value.isNull()) found.children[record.back()] = std::move(value);
      }
    } else {
      // A range of values, which only the operator may ask for: every record is looked at.
      found = readLocked(path);
      if (!found.isObject()) return Node{};
      for (auto child = found.children.begin(); child != found.children.end();) {
        static const Node none;
        const Node* value = find(child->second, {query.child});
        // Both ends are included: only values strictly outside the range go. A record without the
        // child is compared as null.
        const bool early = query.hasStart && compareValues(value ? *value : none, query.start) < 0;
        const bool late = query.hasEnd && compareValues(value ? *value : none, query.end) > 0;
        child = early || late ? found.children.erase(child) : std::next(child);
      }
    }
    if (!query.everyRecord) {
      // Anyone may write anything into a record written before userFBid had to be its writer's
      // own social id: only a record that names the player its owner signed in as is served.
      Statement owner(store.handle(), "SELECT player_id FROM accounts WHERE local_id = ?1");
      for (auto record = found.children.begin(); record != found.children.end();) {
        // A record whose uid has no account row is dropped as well.
        const bool owned = owner.reset().bind(1, record->first).row() && namesItsOwner(record->second, owner.text(0));
        record = owned ? std::next(record) : found.children.erase(record);
      }
    }
    // Limits come after the owner filter, so records that are held back don't use up places in the
    // answer.
    limitByChild(found, query);
  } else {
    found = readLocked(path);
    // A scalar has no keys to filter and is returned whole, unless a limit of 0 asks for nothing.
    if (!found.isObject()) return query.limitFirst == 0 || query.limitLast == 0 ? Node{} : found;
    KeyOrder before;
    // parseQuery let only strings through as a key query's bounds.
    for (auto child = found.children.begin(); child != found.children.end();) {
      const bool early = query.hasStart && before(child->first, query.start.text);
      const bool late = query.hasEnd && before(query.end.text, child->first);
      child = early || late ? found.children.erase(child) : std::next(child);
    }
    // The limits take entries off the two ends of the map, so they count on its children being in
    // key order.
    if (query.limitFirst >= 0) {
      while (static_cast<long long>(found.children.size()) > query.limitFirst) found.children.erase(std::prev(found.children.end()));
    }
    if (query.limitLast >= 0) {
      while (static_cast<long long>(found.children.size()) > query.limitLast) found.children.erase(found.children.begin());
    }
  }
  if (found.children.empty()) found = Node{};
  return found;
}

// Must run inside a transaction: a false after some deletes would otherwise leave the place half
// written.
bool Database::writeLeaves(sqlite3* db, const Change& change) {
  // A scalar above the place cannot hold children: it goes.
  Statement dropAbove(db, "DELETE FROM leaves WHERE path = ?1");
  Path above;
  // For a change at a/b/c this clears rows stored at the root, at a and at a/b. If one stayed, a
  // path would hold a scalar and children at once.
  for (size_t i = 0; i < change.at.size(); ++i) {
    if (!dropAbove.reset().bind(1, joinPath(above)).run()) return false;
    above.push_back(change.at[i]);
  }
  const std::string at = joinPath(change.at);
  if (change.at.empty()) {
    Statement all(db, "DELETE FROM leaves");
    if (!all.run()) return false;
  } else {
    // The old value goes entirely, so a write replaces and does not merge. The range is the one
    // readLocked uses.
    Statement below(db, "DELETE FROM leaves WHERE path = ?1 OR (path >= ?2 AND path < ?3)");
    if (!below.bind(1, at).bind(2, at + "/").bind(3, at + "0").run()) return false;
  }
  Statement insert(db, "INSERT INTO leaves (path, value) VALUES (?1, ?2)");
  bool ok = insert.ok();
  Path prefix = change.at;
  forEachLeaf(change.value, prefix, [&](const Path& leafPath, const Node& leaf) {
    // After the first failure ok stays false and the remaining leaves are skipped.
    if (ok) ok = insert.reset().bind(1, joinPath(leafPath)).bind(2, toJson(leaf)).run();
  });
  return ok;
}

// Reads the leaves as they are now, so it must run after writeLeaves and in the same transaction;
// otherwise equality queries would miss or misplace records.
void Database::reindex(sqlite3* db, const std::vector<Change>& changes) {
  std::set<std::string> uids;
  bool everything = false;
  for (const Change& change : changes) {
    // A write at the root or at /users can change any record, so the whole index is built anew.
    // Otherwise only the records named by the changes are looked at.
    if (change.at.empty() || (change.at.size() == 1 && change.at[0] == "users")) everything = true;
    else if (change.at[0] == "users") uids.insert(change.at[1]);
  }
  Statement add(db, "INSERT OR REPLACE INTO user_fbid (uid, fbid) VALUES (?1, ?2)");
  const auto index = [&add](const std::string& uid, const std::string& stored) {
    Node value;
    if (parseJson(stored, 0, value).fault == ParseResult::Fault::None && !value.isNull()) {
      add.reset().bind(1, uid).bind(2, canonicalScalar(value)).run();
    }
  };
  if (everything) {
    Statement clear(db, "DELETE FROM user_fbid");
    clear.run();
    Statement rows(db, "SELECT path, value FROM leaves WHERE path >= 'users/' AND path < 'users0'");
    while (rows.row()) {
      const Path at = splitStored(rows.text(0), 0);
      // Exactly three keys: a path such as users/u1/userFBid/x means that the field is an object,
      // which is not indexed.
      if (at.size() == 3 && at[2] == "userFBid") index(at[1], rows.text(1));
    }
    return;
  }
  Statement drop(db, "DELETE FROM user_fbid WHERE uid = ?1");
  Statement leaf(db, "SELECT value FROM leaves WHERE path = ?1");
  for (const std::string& uid : uids) {
    // The old row goes first, so a record that has lost its userFBid also leaves the index.
    drop.reset().bind(1, uid).run();
    if (leaf.reset().bind(1, "users/" + uid + "/userFBid").row()) index(uid, leaf.text(0));
  }
}

// An empty Change stands for the root and makes reindex start over. The leaves stay as they are
// and no stream is told.
void Database::rebuildIndex() {
  auto lock = store.lock();
  store.transaction([this](sqlite3* db) {
    reindex(db, {Change{}});
    return true;
  });
}

bool Database::commit(const std::vector<Change>& changes, const Path& patchBase, const Node* patchBody) {
  auto lock = store.lock();
  return commitLocked(changes, patchBase, patchBody);
}

// The caller must hold the store's lock. The index is updated before announce, which looks up
// userFBids in it. If the transaction fails, no stream is told.
bool Database::commitLocked(const std::vector<Change>& changes, const Path& patchBase, const Node* patchBody) {
  const bool saved = store.transaction([&](sqlite3* db) {
    for (const Change& change : changes) {
      if (!writeLeaves(db, change)) return false;
    }
    reindex(db, changes);
    return true;
  });
  // Told while the store is still held, so every stream sees the writes in the order they were made.
  if (saved) announce(changes, patchBase, patchBody);
  return saved;
}

// The caller must hold subscriptionsMutex. subscriptions owns the object, while queryStreams and
// byPlace hold bare pointers, so the three must change together.
void Database::list(const std::shared_ptr<Subscription>& subscription) {
  subscriptions.insert(subscription);
  if (subscription->isQuery) {
    queryStreams.insert(subscription.get());
  } else {
    byPlace[placeOf(subscription->path)].insert(subscription.get());
  }
}

void Database::unlist(const std::shared_ptr<Subscription>& subscription) {
  // shutdown may have emptied the lists before a stream closes; then there is nothing left to
  // remove. The caller's own pointer keeps the object alive through the erasures below.
  if (!subscriptions.erase(subscription)) return;
  queryStreams.erase(subscription.get());
  const auto listed = byPlace.find(placeOf(subscription->path));
  if (listed == byPlace.end()) return;
  listed->second.erase(subscription.get());
  if (listed->second.empty()) byPlace.erase(listed);
}

// Decides whether a query stream has to run again. An equality stream cares about records in its
// last answer, which may have changed or left, and about records that now hold the userFBid it
// asks for.
bool Database::touches(const Subscription& query, const std::vector<Change>& changes,
                       const std::map<std::string, std::string>& fbidNow) {
  // A range of values (the operator's) is asked again after any write of a record.
  const bool equality = query.query.isEquality();
  for (const Change& change : changes) {
    if (change.at.size() < 2) {
      if (change.at.empty() || change.at[0] == "users") return true;
      continue;
    }
    if (change.at[0] != "users") continue;
    if (!equality) return true;
    const std::string& uid = change.at[1];
    // A record it showed has changed or gone, or a record now has the userFBid it asks for.
    if (query.uids.count(uid)) return true;
    const auto now = fbidNow.find(uid);
    if (now != fbidNow.end() && now->second == query.fbid) return true;
  }
  return false;
}

void Database::announce(const std::vector<Change>& changes, const Path& patchBase, const Node* patchBody) {
  // The store's lock is already held here; stream takes the two in the same order, which keeps
  // them from waiting on each other.
  std::lock_guard<std::mutex> lock(subscriptionsMutex);
  // The userFBid of each record written, as the index holds it after the write: looked up once
  // for all query streams, which run again only when a write can change their answer.
  std::map<std::string, std::string> fbidNow;
  std::map<Path, std::vector<std::string>> eventsAt;
  std::vector<std::shared_ptr<http::Stream>> told;  // the streams given events, written together at the end
  if (!queryStreams.empty()) {
    Statement fbid(store.handle(), "SELECT fbid FROM user_fbid WHERE uid = ?1");
    for (const Change& change : changes) {
      if (change.at.size() < 2 || change.at[0] != "users" || fbidNow.count(change.at[1])) continue;
      // A record with no row in the index is noted with an empty string, so it isn't looked up
      // again for the update's other changes.
      fbidNow[change.at[1]] = fbid.reset().bind(1, change.at[1]).row() ? fbid.text(0) : std::string();
    }
  }
  // The streams a write can concern: those of the records it writes and those above them, or
  // every one for a write above the records.
  std::vector<Subscription*> concerned(queryStreams.begin(), queryStreams.end());
  // Fewer than two keys means the root or a top-level place. Streams filed under any record may
  // lie below that, so byPlace can't narrow the search.
  const bool aboveRecords = std::any_of(changes.begin(), changes.end(), [](const Change& c) { return c.at.size() < 2; });
  if (aboveRecords) {
    for (const auto& subscription : subscriptions) {
      if (!subscription->isQuery) concerned.push_back(subscription.get());
    }
  } else {
    std::set<std::string> places;
    // A write at users/u1/levelCompleted/3 concerns the streams filed under "", users and
    // users/u1. A set, because several changes to one record would otherwise add its streams, and
    // so their events, more than once.
    for (const Change& change : changes) {
      places.insert("");
      places.insert(change.at[0]);
      places.insert(placeOf(change.at));
    }
    for (const std::string& place : places) {
      const auto listed = byPlace.find(place);
      if (listed != byPlace.end()) concerned.insert(concerned.end(), listed->second.begin(), listed->second.end());
    }
  }
  for (Subscription* subscription : concerned) {
    Subscription& to = *subscription;
    const Path& at = to.path;
    if (to.isQuery) {
      if (!touches(to, changes, fbidNow)) continue;
      const Node found = runQuery(at, to.query);
      std::string result = toJson(found);
      // An unchanged answer is not sent again. When it has changed, uids must be renewed with it,
      // since touches goes by the records last shown.
      if (result != to.lastSent) {
        to.lastSent = std::move(result);
        to.uids.clear();
        for (const auto& [uid, record] : found.children) to.uids.insert(uid);
        push(to, putOrPatch("put", {}, to.lastSent), told);
      }
      continue;
    }
    // Most streams listen elsewhere: they cost a look at each change, nothing more.
    const bool related = (patchBody && isPrefix(at, patchBase)) ||
                         std::any_of(changes.begin(), changes.end(), [&at](const Change& change) {
                           return isPrefix(at, change.at) || isPrefix(change.at, at);
                         });
    if (!related) continue;
    // Streams of one path hear the same events: they are written once for all of them.
    auto known = eventsAt.find(at);
    if (known == eventsAt.end()) known = eventsAt.emplace(at, eventsFor(at, changes, patchBase, patchBody)).first;
    for (const std::string& text : known->second) push(to, text, told);
  }
  // The events were only queued until now; flushing once at the end covers streams that got
  // several.
  http::Stream::flushAll(std::move(told));
}

std::vector<std::string> Database::eventsFor(const Path& at, const std::vector<Change>& changes, const Path& patchBase,
                                             const Node* patchBody) {
  // A stream at or above the patched place gets one patch event: at /users, a PATCH of users/u1
  // arrives with the path /u1.
  if (patchBody && isPrefix(at, patchBase)) {
    return {putOrPatch("patch", Path(patchBase.begin() + static_cast<long>(at.size()), patchBase.end()), toJson(*patchBody))};
  }
  std::vector<std::string> out;
  bool wholeAgain = false;
  for (const Change& change : changes) {
    // Seen from users/u1/levelCompleted, a change at users/u1/levelCompleted/3 becomes a put with
    // the path /3.
    if (isPrefix(at, change.at)) {
      out.push_back(putOrPatch("put", Path(change.at.begin() + static_cast<long>(at.size()), change.at.end()),
                               toJson(change.value)));
    } else if (isPrefix(change.at, at)) {
      // The change lies above the stream's place, so its value holds more than the stream asked
      // for. However many such changes there are, the place is read again once, after the commit
      // and with the store's lock still held.
      wholeAgain = true;
    }
  }
  if (wholeAgain) out.push_back(putOrPatch("put", {}, toJson(readLocked(at))));
  return out;
}

void Database::push(Subscription& to, const std::string& text, std::vector<std::shared_ptr<http::Stream>>& told) {
  const auto sent = to.out->send(text, true);
  if (sent == http::Stream::Sent::TooFarBehind) log("an event stream fell too far behind and was ended");
  // Looking at the last entry is enough to avoid duplicates, because announce pushes all events of
  // one stream in a row.
  if (sent == http::Stream::Sent::Queued && (told.empty() || told.back() != to.out)) told.push_back(to.out);
}

void Database::stream(const http::Request&, http::Response& response, const Path& path, const Query& query,
                      const Identity& who) {
  auto subscription = std::make_shared<Subscription>();
  subscription->path = path;
  subscription->query = query;
  subscription->isQuery = query.any();
  // Spelled as in the index, because touches compares it with the stored fbid directly.
  if (subscription->isQuery && query.order == Query::Order::Child) subscription->fbid = canonicalScalar(query.start);
  http::Stream& out = response.openStream(eventType);
  response.setHeader("Cache-Control", "no-cache");
  {
    // The first value and the registration happen under the store's lock: no write falls between.
    auto lock = store.lock();
    const Node first = subscription->isQuery ? runQuery(path, query) : readLocked(path);
    subscription->lastSent = toJson(first);
    if (subscription->isQuery) {
      for (const auto& [uid, record] : first.children) subscription->uids.insert(uid);
    }
    // Held from the check of stopping until the stream is listed, so shutdown can't slip in
    // between and miss it.
    std::lock_guard<std::mutex> listed(subscriptionsMutex);
    if (stopping) {
      // The opened stream is dropped so that an ordinary 503 answer can take its place.
      response.stream.reset();
      refuse(response, 503, "The server is stopping");
      return;
    }
    // The first event carries the whole value with the path "/", and the later ones build on it.
    // It is sent before the stream is listed, so no change can come ahead of it.
    out.send(putOrPatch("put", {}, subscription->lastSent));
    subscription->out = response.stream;
    list(subscription);
  }
  // The token's end by the server's clock: on a timer, and looked at again at every keep-alive
  // in case the clock is not the system's.
  const int64_t expires = who.expires;
  const auto now = clock;
  // A token that has already run out gives 0 seconds and not a negative time. The clock is copied
  // into the callback, which therefore needs nothing from this object.
  out.endAt(std::chrono::steady_clock::now() + std::chrono::seconds(std::max<int64_t>(expires - now(), 0)),
            event("auth_revoked", "\"credential is no longer valid\""), [now, expires] { return now() >= expires; });
  out.keepAlive(keepAlive, event("keep-alive", "null"));
  // The stream is freed the moment its client goes, not at its next keep-alive.
  std::weak_ptr<Subscription> held = subscription;
  // The subscription holds the stream, so a callback that held the subscription in turn would keep
  // both alive for good; the weak pointer avoids that. If the subscription is already gone, there
  // is nothing to unlist.
  out.onClose([this, held] {
    std::lock_guard<std::mutex> listed(subscriptionsMutex);
    if (auto subscription = held.lock()) unlist(subscription);
  });
}

}  // namespace nibblebox::server
