#include "Facebook.h"

#include <memory>

#include "PlayerStats.h"
#include "engine/Dialog.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"

using namespace engine;

namespace {
std::unique_ptr<Facebook>& instanceSlot() {
  static std::unique_ptr<Facebook> instance;
  return instance;
}
constexpr const char* notConnected = "the social login is not available in this version";
}  // namespace

Facebook* Facebook::Instance() {
  auto& slot = instanceSlot();
  if (!slot) slot.reset(new Facebook());
  return slot.get();
}

void Facebook::deleteInstance() { instanceSlot().reset(); }

void Facebook::Init() { log("Facebook: %s; playing offline", notConnected); }

void Facebook::Login(LoginCallback callback) {
  loginCallback = std::move(callback);
  // The answer comes as a client's would, on a later frame of the main thread.
  MainThreadQueue::shared().post([] {
    if (auto& slot = instanceSlot()) slot->onLogin(false, notConnected);
  });
}

void Facebook::Logout() {}

bool Facebook::isLogon() const { return false; }

void Facebook::fetchFriends(RequestCallback callback) { requestCallback = std::move(callback); }

void Facebook::graph(const std::map<std::string, std::string>&, const std::string&, RequestCallback callback,
                     const std::string& path, const std::string&) {
  requestCallback = std::move(callback);
  log("Facebook: no answer to %s: %s", path.c_str(), notConnected);
}

void Facebook::openInviteDialog() { log("Facebook: inviting friends needs a login: %s", notConnected); }

void Facebook::Share(const std::string& text) { log("Facebook: not shared (%s): %s", notConnected, text.c_str()); }

void Facebook::onLogin(bool isLogin, const std::string& message) {
  log("Facebook : %s", message.c_str());
  if (!isLogin) {
    // A login that ends without a session hands the screen that asked back its idle state.
    if (loginCallback) loginCallback(false, message);
    return;
  }
  if (message == "autologin") return;
  log("OnLogin ");
  // The cloud sign-in starts here once the cloud client is connected; until then the login
  // has no cloud user and ends as failed.
  if (loginCallback) loginCallback(false, notConnected);
}

void Facebook::onAPI(const std::string& tag, const std::string& jsonData) {
  if (!requestCallback) return;
  auto callback = std::move(requestCallback);
  requestCallback = nullptr;
  callback(tag, jsonData);
}

void Facebook::onFetchFriends(bool ok, const std::string& message) {
  log("Facebook: Fetched Friends with %s", message.c_str());
  if (!ok || !requestCallback) return;
  auto callback = std::move(requestCallback);
  requestCallback = nullptr;
  callback("ok", message);
}

void Facebook::onInviteFriendsResult(bool ok, const std::string& message) {
  if (!(ok || message == "ok")) return;
  const int pool = PlayerStats::getStarsToGiveForFacebookInvite();
  AlertSpec alert;
  if (pool <= 0) {
    alert.title = "Oops..";
    alert.message = "You have no invitation points left";
    alert.buttons = {"OK"};
  } else {
    PlayerStats::updateOverallStarsWith(pool);
    alert.title = "Congratulations";
    alert.message = "You have invited some Facebook friends. For this you have earned " + std::to_string(pool) + " stars.";
    alert.buttons = {"Great!"};
    PlayerStats::saveStarsToGiveForFacebookInvite(pool - 5);
  }
  Dialogs::shared().show(std::move(alert));
}
