/*
 * Submits scores to a leaderboard and reads pages of scores over HTTP. Both calls go through
 * signedIn for a token, build a request with it and pass that to start, which keeps the transfer's
 * handle. A reply ends as a ServiceError or, for a read, as a ScoresPage checked by parseScores.
 * Work waiting for a token holds Impl only weakly, so it does nothing once the Leaderboards object
 * is gone.
 */
#include "services/Leaderboards.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Wire.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"

namespace services {

namespace {

// A decimal integer written as text ("123", "-5"), as the service sends its numbers.
bool wholeNumber(const std::string& text, long long& out) {
  // The longest 64-bit value, "-9223372036854775808", has 20 characters, so longer text is refused
  // unread.
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would be
  // taken for a new one.
  errno = 0;
  out = std::strtoll(text.c_str(), &end, 10);
  // The end test refuses trailing text such as "12x" and a lone "-"; the first-character test
  // refuses the leading spaces and plus sign that strtoll would accept.
  return errno == 0 && end == text.c_str() + text.size() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-');
}

// Fills `out` only after every check has passed, so a refused item leaves it untouched and gives
// the reason in `problem`. A displayName is not required.
bool entry(const rapidjson::Value& item, ScoreEntry& out, std::string& problem) {
  long long rank = 0;
  long long value = 0;
  if (!item.IsObject() || !item.HasMember("player") || wire::stringMember(item["player"], "playerId").empty()) {
    problem = "an entry without player.playerId";
    return false;
  }
  if (!wholeNumber(wire::stringMember(item, "scoreRank"), rank) || rank < 1) {
    problem = "an entry whose scoreRank is not a rank";
    return false;
  }
  // Compared as 64 bits before the narrowing below: 2147483648 is refused, not wrapped to a
  // negative score.
  if (!wholeNumber(wire::stringMember(item, "scoreValue"), value) || value < INT32_MIN || value > INT32_MAX) {
    problem = "an entry whose scoreValue is not a 32-bit score";
    return false;
  }
  out.playerId = wire::stringMember(item["player"], "playerId");
  out.displayName = wire::stringMember(item["player"], "displayName");
  out.rank = rank;
  out.score = std::int32_t(value);
  return true;
}

}  // namespace

ScoresPage parseScores(const std::string& body) {
  ScoresPage page;
  rapidjson::Document d;
  std::string problem;
  // Drops what was gathered so far, so an error never comes with half a page. One bad entry
  // refuses the whole reply.
  auto bad = [&page](const std::string& why) {
    page = {};
    page.error = ServiceError::BadReply;
    page.message = why;
    return page;
  };
  if (!wire::parseReply(body, "leaderboard reply", d, problem)) return bad(problem);
  if (!d.IsObject() || wire::stringMember(d, "kind") != "games#leaderboardScores") return bad("leaderboard reply: not a page of scores");
  // A reply without items is accepted and gives an empty `top`.
  if (d.HasMember("items")) {
    if (!d["items"].IsArray()) return bad("leaderboard reply: items is not a list");
    for (const auto& item : d["items"].GetArray()) {
      ScoreEntry e;
      if (!entry(item, e, problem)) return bad("leaderboard reply: " + problem);
      page.top.push_back(std::move(e));
    }
  }
  // A missing or null playerScore is no error; `hasPlayer` then stays false, and `player` means
  // nothing unless it is true.
  if (d.HasMember("playerScore") && !d["playerScore"].IsNull()) {
    if (!entry(d["playerScore"], page.player, problem)) return bad("leaderboard reply: playerScore: " + problem);
    page.hasPlayer = true;
  }
  long long count = 0;
  // When numScores is not a whole number, the entries on this page are counted instead: three
  // entries give 3.
  page.numScores = wholeNumber(wire::stringMember(d, "numScores"), count) ? count : (long long)page.top.size();
  return page;
}

struct Leaderboards::Impl : std::enable_shared_from_this<Leaderboards::Impl> {
  LeaderboardsOptions options;
  // Borrowed, not owned: it must stay alive for as long as calls are made here. Null is allowed
  // and makes each call end as NotSignedIn.
  IdTokens* tokens = nullptr;
  std::vector<engine::HttpHandle> transfers;

  // Runs `send` with a token; without one, `refused` is told on the main thread's next turn.
  void signedIn(std::function<void(const std::string&)> send, std::function<void(const std::string&)> refused) {
    std::weak_ptr<Impl> self = weak_from_this();
    if (!tokens) {
      engine::MainThreadQueue::shared().post([self, refused] {
        if (self.lock()) refused("no sign-in was given to the leaderboards");
      });
      return;
    }
    tokens->withIdToken([self, send, refused](const std::string& token, const std::string& problem) {
      auto me = self.lock();
      if (!me) return;
      // A token goes to `send` at once, but a refusal is posted, so the caller's callback does not
      // run inside submit or read even if withIdToken answers immediately.
      if (!token.empty()) return send(token);
      const std::string why = problem.empty() ? "no user is signed in" : problem;
      engine::MainThreadQueue::shared().post([self, refused, why] {
        // Checked again, as Impl may have gone between the post and its turn on the queue.
        if (self.lock()) refused(why);
      });
    });
  }

  void start(engine::HttpRequest r, engine::HttpClient::Callback done) {
    // Finished transfers are cleared out here, when the next one starts, so the list does not grow
    // with each request made.
    transfers.erase(std::remove_if(transfers.begin(), transfers.end(), [](const engine::HttpHandle& h) { return !h.active(); }),
                    transfers.end());
    r.timeoutSeconds = options.timeoutSeconds;
    transfers.push_back(engine::HttpClient::shared().send(std::move(r), std::move(done)));
  }

  std::string board(const std::string& boardId) const {
    return wire::trimBase(options.leaderboardsUrl) + "/games/v1/leaderboards/" + wire::percentEncode(boardId) + "/scores";
  }
};

Leaderboards::Leaderboards(LeaderboardsOptions options, IdTokens* tokens) : impl(std::make_shared<Impl>()) {
  impl->options = std::move(options);
  impl->tokens = tokens;
}

Leaderboards::~Leaderboards() = default;

void Leaderboards::submit(const std::string& boardId, std::int32_t score, Submitted done) {
  std::weak_ptr<Impl> self = impl;
  // Both outcomes pass through this wrapper, so a caller who does not care for the result may give
  // an empty `done`.
  auto tell = [done](ServiceError error, const std::string& message) {
    if (done) done(error, message);
  };
  impl->signedIn(
      [self, boardId, score, tell](const std::string& token) {
        // The token may come after the Leaderboards object is gone; then nothing is sent and
        // `done` is not called.
        auto me = self.lock();
        if (!me) return;
        engine::HttpRequest r;
        r.method = engine::HttpMethod::Post;
        r.url = me->board(boardId) + "?score=" + std::to_string(score);
        r.headers.push_back({"Authorization", "Bearer " + token});
        me->start(std::move(r), [boardId, tell](const engine::HttpResponse& response) {
          if (response.succeeded()) return tell(ServiceError::None, "");
          const std::string why = "submitting to " + boardId + ": " + wire::describeFailure(response);
          engine::log("leaderboards: %s", why.c_str());
          // A transport error is tested before the status, so it wins whatever the status holds.
          // Of the replies that did arrive, 401 and 403 become PermissionDenied and others, such
          // as 404, become Failed.
          tell(!response.error.empty() ? ServiceError::Disconnected
               : response.status == 401 || response.status == 403 ? ServiceError::PermissionDenied
                                                                   : ServiceError::Failed,
               why);
        });
      },
      [tell](const std::string& why) { tell(ServiceError::NotSignedIn, why); });
}

// Here `done` is called without a check, so it must hold a function.
void Leaderboards::read(const std::string& boardId, int maxResults, Read done) {
  std::weak_ptr<Impl> self = impl;
  auto failedPage = [](ServiceError error, const std::string& why) {
    ScoresPage page;
    page.error = error;
    page.message = why;
    return page;
  };
  impl->signedIn(
      [self, boardId, maxResults, done, failedPage](const std::string& token) {
        auto me = self.lock();
        if (!me) return;
        engine::HttpRequest r;
        // A count below 1 is raised to 1, so 0 and -5 both ask for one entry.
        r.url = me->board(boardId) + "/PUBLIC?timeSpan=ALL_TIME&maxResults=" + std::to_string(std::max(1, maxResults));
        r.headers.push_back({"Authorization", "Bearer " + token});
        me->start(std::move(r), [boardId, done, failedPage](const engine::HttpResponse& response) {
          if (!response.succeeded()) {
            const ServiceError error = !response.error.empty() ? ServiceError::Disconnected
                                       : response.status == 401 || response.status == 403 ? ServiceError::PermissionDenied
                                                                                           : ServiceError::Failed;
            return done(failedPage(error, "reading " + boardId + ": " + wire::describeFailure(response)));
          }
          // A successful status can still end in an error, as parseScores gives BadReply for a
          // body it cannot accept.
          done(parseScores(response.body));
        });
      },
      [done, failedPage](const std::string& why) { done(failedPage(ServiceError::NotSignedIn, why)); });
}

}  // namespace services
