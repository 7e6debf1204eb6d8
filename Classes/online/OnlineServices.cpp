#include "OnlineServices.h"

#include <algorithm>
#include <chrono>

#include "InternetStatus.h"
#include "engine/Context.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"

using namespace engine;

namespace {

constexpr const char* partName = "OnlineServices";
constexpr double quittingGraceSeconds = 2;
constexpr double browserWaitSeconds = 180;

struct Part : Context::Layer {
  std::unique_ptr<OnlineServices> services;
};

Part* part(bool create) {
  std::unique_ptr<Context::Layer>& slot = Context::current().gamePart(partName);
  if (!slot && create) slot = std::make_unique<Part>();
  return static_cast<Part*>(slot.get());
}

}  // namespace

OnlineServices& OnlineServices::connect(const services::Endpoints& endpoints, const std::string& dataDir,
                                        std::function<bool(const std::string& url)> openBrowser) {
  Part* holder = part(true);
  // The old set goes before the new one is built, so its destructor can first wait up to the grace
  // time for its writes.
  holder->services.reset();
  std::unique_ptr<OnlineServices> online(new OnlineServices());
  online->where = endpoints;
  const std::string folder = dataDir.empty() ? std::string() : dataDir + "/";

  services::SignInOptions signIn;
  signIn.signInUrl = endpoints.signInUrl;
  signIn.apiKey = endpoints.apiKey;
  if (!folder.empty()) signIn.sessionFile = folder + "cloud-session.json";
  online->signInClient = std::make_unique<services::SignIn>(signIn);

  services::SocialOptions social;
  social.socialUrl = endpoints.socialUrl;
  social.appId = endpoints.appId;
  if (!folder.empty()) social.sessionFile = folder + "social-session.json";
  social.openBrowser = std::move(openBrowser);
  // The login screen waits for the browser with its skip held: a player who closed the page is
  // given the screen back after three minutes, not ten.
  social.dialogWaitSeconds = browserWaitSeconds;
  online->socialClient = std::make_unique<services::Social>(social, nullptr);

  services::DatabaseOptions database;
  database.baseUrl = endpoints.databaseUrl;
  // This client and the leaderboards one take a plain pointer to the sign-in client, so it has to
  // be created before them and outlive them.
  online->databaseClient = std::make_unique<services::Database>(database, online->signInClient.get());

  services::LeaderboardsOptions boards;
  boards.leaderboardsUrl = endpoints.leaderboardsUrl;
  online->boardsClient = std::make_unique<services::Leaderboards>(boards, online->signInClient.get());

  holder->services = std::move(online);
  return *holder->services;
}

OnlineServices* OnlineServices::current() {
  Part* holder = part(false);
  return holder ? holder->services.get() : nullptr;
}

void OnlineServices::disconnect() {
  if (Part* holder = part(false)) holder->services.reset();
}

void OnlineServices::sendAndForget(services::Future write, const std::string& what) {
  unawaited.push_back({std::move(write), what});
  checkNextFrame();
}

void OnlineServices::writeInOrder(const std::string& path, const std::string& json) {
  InOrder& place = inOrder[path];
  place.waiting = true;
  place.next = json;
  place.turn = ++turns;
  followWrites();
}

bool OnlineServices::hasWritesUnderWay() const {
  for (const auto& [path, place] : inOrder) {
    if (place.inFlight.pending() || (place.waiting && !outOfReach)) return true;
  }
  return std::any_of(unawaited.begin(), unawaited.end(), [](const Unawaited& u) { return u.write.pending(); });
}

// Once a second at most, so that a server that refuses at once is not asked again and again.
bool OnlineServices::serverAnswersAgain() {
  const auto now = std::chrono::steady_clock::now();
  if (now - probeAskedAt < std::chrono::seconds(1)) return false;
  probeAskedAt = now;
  return InternetStatus::reachableSince(unansweredAt);
}

void OnlineServices::followWrites() {
  for (auto& [path, place] : inOrder) {
    if (place.inFlight.status() != services::FutureStatus::Complete) continue;
    if (place.inFlight.error() == services::ServiceError::Disconnected) {
      log("Online: writing %s failed: %s; it is sent again when the server answers", path.c_str(),
          place.inFlight.errorMessage().c_str());
      // The value waits again, unless a later one for the place already does.
      if (!place.waiting) {
        place.waiting = true;
        place.next = place.sent;
        place.turn = place.sentTurn;
      }
      outOfReach = true;
      unansweredAt = std::chrono::steady_clock::now();
    } else if (!place.inFlight.succeeded()) {
      log("Online: writing %s failed: %s", path.c_str(), place.inFlight.errorMessage().c_str());
    }
    place.inFlight = services::Future();
  }
  if (outOfReach && serverAnswersAgain()) {
    log("Online: the server answers again; sending the writes kept meanwhile");
    outOfReach = false;
  }
  if (!outOfReach) {
    std::vector<std::pair<const std::string*, InOrder*>> ready;
    for (auto& [path, place] : inOrder) {
      if (place.waiting && place.inFlight.status() == services::FutureStatus::Invalid) ready.emplace_back(&path, &place);
    }
    std::sort(ready.begin(), ready.end(), [](const auto& a, const auto& b) { return a.second->turn < b.second->turn; });
    for (auto& [path, place] : ready) {
      rapidjson::Document value;
      value.Parse(place->next.c_str());
      place->waiting = false;
      if (value.HasParseError()) {
        log("Online: not a JSON value for %s", path->c_str());
        continue;
      }
      place->inFlight = databaseClient->put(*path, value);
      place->sent = std::move(place->next);
      place->sentTurn = place->turn;
    }
  }
  for (auto it = inOrder.begin(); it != inOrder.end();) {
    const bool idle = it->second.inFlight.status() == services::FutureStatus::Invalid && !it->second.waiting;
    it = idle ? inOrder.erase(it) : std::next(it);
  }
  // The unordered ones that ended say how, and go.
  auto ended = std::remove_if(unawaited.begin(), unawaited.end(), [](const Unawaited& u) {
    if (u.write.pending()) return false;
    if (!u.write.succeeded()) log("Online: %s failed: %s", u.what.c_str(), u.write.errorMessage().c_str());
    return true;
  });
  unawaited.erase(ended, unawaited.end());
  if (!inOrder.empty() || !unawaited.empty()) checkNextFrame();
}

// Looks again on the next frame while anything is under way or waiting.
void OnlineServices::checkNextFrame() {
  if (checkScheduled) return;
  checkScheduled = true;
  MainThreadQueue::shared().post([] {
    // Looked up again instead of capturing this, since the object may have been destroyed before
    // the next frame.
    OnlineServices* online = current();
    if (!online) return;
    // Cleared before followWrites(), which may need to schedule the next check; with the flag
    // still set, checkNextFrame() would return at once and the following would stop.
    online->checkScheduled = false;
    online->followWrites();
  });
}

// Writes still under way when the game quits get a moment to arrive: the player's last progress
// would otherwise be cut off on its way to the record. The clients that depend on the sign-in
// go first.
OnlineServices::~OnlineServices() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(quittingGraceSeconds);
  // Writes kept while the server is out of reach are not waited for.
  auto underWay = [this] { return hasWritesUnderWay(); };
  while (underWay() && std::chrono::steady_clock::now() < deadline) {
    followWrites();
    engine::HttpClient::shared().pump();
    engine::HttpClient::shared().wait(10);
  }
  boardsClient.reset();
  databaseClient.reset();
  socialClient.reset();
  signInClient.reset();
}
