#include "OnlineServices.h"

#include <algorithm>
#include <chrono>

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
  // The ones that ended are looked at whenever another is sent.
  std::vector<Unawaited> going;
  for (auto& earlier : unawaited) {
    if (earlier.write.pending()) {
      going.push_back(std::move(earlier));
    } else if (!earlier.write.succeeded()) {
      engine::log("Online: %s failed: %s", earlier.what.c_str(), earlier.write.errorMessage().c_str());
    }
  }
  going.push_back({std::move(write), what});
  unawaited = std::move(going);
}

void OnlineServices::writeInOrder(const std::string& path, const std::string& json) {
  InOrder& place = inOrder[path];
  place.waiting = true;
  place.next = json;
  sendWaiting();
}

void OnlineServices::sendWaiting() {
  for (auto it = inOrder.begin(); it != inOrder.end();) {
    InOrder& place = it->second;
    if (place.inFlight.pending()) {
      ++it;
      continue;
    }
    if (place.inFlight.status() == services::FutureStatus::Complete && !place.inFlight.succeeded()) {
      log("Online: writing %s failed: %s", it->first.c_str(), place.inFlight.errorMessage().c_str());
    }
    place.inFlight = services::Future();
    if (!place.waiting) {
      it = inOrder.erase(it);
      continue;
    }
    rapidjson::Document value;
    value.Parse(place.next.c_str());
    place.waiting = false;
    if (value.HasParseError()) {
      log("Online: not a JSON value for %s", it->first.c_str());
    } else {
      place.inFlight = databaseClient->put(it->first, value);
    }
    ++it;
  }
  if (!inOrder.empty()) checkNextFrame();
}

// Looks again on the next frame while anything is under way or waiting.
void OnlineServices::checkNextFrame() {
  if (checkScheduled) return;
  checkScheduled = true;
  MainThreadQueue::shared().post([] {
    OnlineServices* online = current();
    if (!online) return;
    online->checkScheduled = false;
    online->sendWaiting();
  });
}

// Writes still under way when the game quits get a moment to arrive: the player's last progress
// would otherwise be cut off on its way to the record. The clients that depend on the sign-in
// go first.
OnlineServices::~OnlineServices() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(quittingGraceSeconds);
  auto underWay = [this] {
    return !inOrder.empty() ||
           std::any_of(unawaited.begin(), unawaited.end(), [](const Unawaited& u) { return u.write.pending(); });
  };
  while (underWay() && std::chrono::steady_clock::now() < deadline) {
    sendWaiting();
    engine::HttpClient::shared().pump();
    engine::HttpClient::shared().wait(10);
  }
  boardsClient.reset();
  databaseClient.reset();
  socialClient.reset();
  signInClient.reset();
}
