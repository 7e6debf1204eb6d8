#include "Boards.h"

#include "Http.h"

#include <climits>
#include <cstdlib>

#include "Web.h"

namespace nibblebox::server {
namespace {

const char jsonType[] = "application/json; charset=utf-8";
// A regular expression for the route: its first group is the board id, read later as matches[1].
// The listing route appends a second group for the collection.
const char board[] = "/games/v1/leaderboards/([A-Za-z0-9_.\\-]{1,128})/scores";

void gamesError(http::Response& response, int status, const std::string& message, const char* kind) {
  response.status = status;
  response.setContent("{\"error\":{\"code\":" + std::to_string(status) + ",\"message\":" + quoteJson(message) +
                           ",\"status\":\"" + kind + "\"}}",
                       jsonType);
}

// Eleven characters is the length of "-2147483648", the longest 32-bit value, and keeps strtoll
// far from overflow. "2147483648" passes the length test and is refused by the range. The listing
// uses this for maxResults too.
bool parseScore(const std::string& text, long long& out) {
  if (text.empty() || text.size() > 11) return false;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && out >= INT_MIN && out <= INT_MAX;
}

struct Entry {
  std::string uid, name;
  long long score = 0, updated = 0, rank = 0;
};

// Scores, ranks and times are written as JSON strings, not numbers. The formatted fields repeat
// the plain values.
std::string entryJson(const Entry& entry) {
  const std::string value = std::to_string(entry.score);
  return "{\"kind\":\"games#leaderboardEntry\",\"player\":{\"kind\":\"games#player\",\"playerId\":" + quoteJson(entry.uid) +
         ",\"displayName\":" + quoteJson(entry.name) + "},\"scoreRank\":\"" + std::to_string(entry.rank) +
         "\",\"formattedScoreRank\":\"" + std::to_string(entry.rank) + "\",\"scoreValue\":\"" + value +
         "\",\"formattedScore\":\"" + value + "\",\"timeSpan\":\"ALL_TIME\",\"writeTimestampMillis\":\"" +
         std::to_string(entry.updated) + "\"}";
}

}  // namespace

void Boards::install(http::Router& routes) {
  routes.post(board, [this](const http::Request& q, http::Response& r) { submit(q, r); });
  routes.get(std::string(board) + "/(PUBLIC|SOCIAL)", [this](const http::Request& q, http::Response& r) { list(q, r); });
}

bool Boards::caller(const http::Request& request, http::Response& response, Identity& who) const {
  const std::string header = request.header("Authorization");
  if (header.rfind("Bearer ", 0) != 0 || !verify || !verify(header.substr(7), who)) {
    gamesError(response, 401, "Login Required", "UNAUTHENTICATED");
    return false;
  }
  return true;
}

void Boards::submit(const http::Request& request, http::Response& response) {
  Identity who;
  if (!caller(request, response, who)) return;
  long long score = 0;
  if (!parseScore(request.param("score"), score)) {
    gamesError(response, 400, "score must be a 32-bit integer", "INVALID_ARGUMENT");
    return;
  }
  const std::string id = request.matches[1];
  bool beaten = false;
  long long best = score;
  {
    auto lock = store.lock();
    Statement old(store.handle(), "SELECT score FROM scores WHERE board = ?1 AND local_id = ?2");
    const bool had = old.bind(1, id).bind(2, who.uid).row();
    if (had) best = old.number(0);
    beaten = !had || score > best;
    if (beaten) {
      best = score;
      const bool saved = store.transaction([&](sqlite3* db) {
        Statement put(db, "INSERT INTO scores (board, local_id, score, updated) VALUES (?1, ?2, ?3, ?4) "
                          "ON CONFLICT (board, local_id) DO UPDATE SET score = excluded.score, updated = excluded.updated");
        return put.bind(1, id).bind(2, who.uid).bind(3, static_cast<int64_t>(score)).bind(4, nowSeconds() * 1000).run();
      });
      if (!saved) {
        gamesError(response, 500, "The score could not be saved", "INTERNAL");
        return;
      }
    }
  }
  std::string body = "{\"kind\":\"games#playerScoreResponse\",\"leaderboardId\":" + quoteJson(id) +
                     ",\"formattedScore\":\"" + std::to_string(score) + "\",\"scoreTag\":\"\",\"beatenScoreTimeSpans\":[" +
                     (beaten ? "\"ALL_TIME\"" : "") + "],\"unbeatenScores\":[";
  if (!beaten) {
    body += "{\"kind\":\"games#playerScore\",\"timeSpan\":\"ALL_TIME\",\"score\":\"" + std::to_string(best) +
            "\",\"formattedScore\":\"" + std::to_string(best) + "\"}";
  }
  response.setContent(body + "]}", jsonType);
}

void Boards::list(const http::Request& request, http::Response& response) {
  Identity who;
  if (!caller(request, response, who)) return;
  const std::string span = request.hasParam("timeSpan") ? request.param("timeSpan") : "ALL_TIME";
  if (span != "ALL_TIME") {
    gamesError(response, 400, "this server keeps ALL_TIME scores only", "INVALID_ARGUMENT");
    return;
  }
  long long most = 25;
  if (request.hasParam("maxResults") && (!parseScore(request.param("maxResults"), most) || most < 1)) {
    gamesError(response, 400, "maxResults must be a positive number", "INVALID_ARGUMENT");
    return;
  }
  most = most > 30 ? 30 : most;
  const std::string id = request.matches[1];
  const bool social = request.matches[2] == "SOCIAL";
  // SOCIAL: the caller and the caller's friends, through the accounts' social players.
  const char* sql = social ? "SELECT s.local_id, coalesce(p.name, ''), s.score, s.updated FROM scores s "
                             "LEFT JOIN accounts a ON a.local_id = s.local_id LEFT JOIN players p ON p.id = a.player_id "
                             "WHERE s.board = ?1 AND (s.local_id = ?2 OR a.player_id IN (SELECT f.b FROM friendships f "
                             "JOIN accounts me ON me.player_id = f.a WHERE me.local_id = ?2)) "
                             "ORDER BY s.score DESC, s.updated, s.local_id"
                           : "SELECT s.local_id, coalesce(p.name, ''), s.score, s.updated FROM scores s "
                             "LEFT JOIN accounts a ON a.local_id = s.local_id LEFT JOIN players p ON p.id = a.player_id "
                             "WHERE s.board = ?1 ORDER BY s.score DESC, s.updated, s.local_id";
  std::string items;
  Entry mine;
  long long count = 0;
  {
    auto lock = store.lock();
    Statement rows(store.handle(), sql);
    rows.bind(1, id).bind(2, who.uid);
    while (rows.row()) {
      Entry entry{rows.text(0), rows.text(1), rows.number(2), rows.number(3), ++count};
      if (entry.uid == who.uid) mine = entry;
      if (count <= most) items += (items.empty() ? "" : ",") + entryJson(entry);
    }
  }
  std::string body = "{\"kind\":\"games#leaderboardScores\",\"items\":[" + items + "]";
  if (!mine.uid.empty()) body += ",\"playerScore\":" + entryJson(mine);
  response.setContent(body + ",\"numScores\":\"" + std::to_string(count) + "\"}", jsonType);
}

}  // namespace nibblebox::server
