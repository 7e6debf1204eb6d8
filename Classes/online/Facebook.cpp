#include "Facebook.h"

#include "FirebaseHelper.h"
#include "GameServices.h"
#include "InternetStatus.h"
#include "OnlineServices.h"
#include "PlayerStats.h"
#include "ServicesConfig.h"
#include "engine/Dialog.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Texture.h"

using namespace engine;

namespace {

std::unique_ptr<Facebook>& instanceSlot() {
  static std::unique_ptr<Facebook> instance;
  return instance;
}

constexpr const char* offline = "the social network is not connected: playing offline";

// A login that cannot start, or that the browser never answered, is told to the player: the
// button going back to "Log In" alone says nothing of why.
void tellThePlayer(const char* title, const std::string& message) {
  AlertSpec alert;
  alert.title = title;
  alert.message = message;
  alert.buttons = {"OK"};
  Dialogs::shared().show(std::move(alert));
}

services::Social* socialClient() {
  OnlineServices* online = OnlineServices::current();
  return online ? &online->social() : nullptr;
}

}  // namespace

// The social client's calls, handed to the game's listener operations in the form they take.
// It reaches the instance of the moment, so it may outlive any one of them.
struct Facebook::Listener : services::SocialListener {
  static Facebook* game() { return instanceSlot().get(); }
  void onLogin(bool loggedIn, const std::string& message) override {
    if (Facebook* f = game()) f->onLogin(loggedIn, message);
  }
  void onAPI(const std::string& tag, bool, const std::string& jsonOrReason) override {
    if (Facebook* f = game()) f->onAPI(tag, jsonOrReason);
  }
  void onFetchFriends(bool ok, const std::string& message) override {
    if (Facebook* f = game()) f->onFetchFriends(ok, message);
  }
  void onInviteFriendsResult(bool ok, const std::string& requestIdOrReason, const std::vector<std::string>&) override {
    if (Facebook* f = game()) f->onInviteFriendsResult(ok, ok ? "ok" : requestIdOrReason);
  }
  void onSharedSuccess(const std::string& postId) override {
    if (Facebook* f = game()) f->onSharedSuccess(postId);
  }
  void onSharedFailed(const std::string& message) override {
    if (Facebook* f = game()) f->onSharedFailed(message);
  }
  void onSharedCancel() override {
    if (Facebook* f = game()) f->onSharedCancel();
  }
  // Never destroyed: the social client may hold it until the very end of the process.
  static Listener& shared() {
    static Listener& listener = *new Listener();
    return listener;
  }
};

const std::vector<std::string>& Facebook::loginPermissions() {
  static const std::vector<std::string> permissions = {"public_profile", "user_friends"};
  return permissions;
}

Facebook* Facebook::Instance() {
  auto& slot = instanceSlot();
  if (!slot) slot.reset(new Facebook());
  return slot.get();
}

void Facebook::deleteInstance() { instanceSlot().reset(); }

void Facebook::Init() {
  services::Social* social = socialClient();
  if (!social) {
    log("Facebook: %s", offline);
    return;
  }
  social->setListener(&Listener::shared());
  // A session kept from the last run comes back by itself, as an automatic login.
  if (social->loggedIn()) onLogin(true, "autologin");
}

void Facebook::Login(LoginCallback callback) {
  loginCallback = std::move(callback);
  services::Social* social = socialClient();
  // A server known to be out of reach would leave the player before a page that never loads,
  // and the screen waiting for it: the login ends at once instead.
  const bool unreachable = social && InternetStatus::isKnownUnreachable();
  if (social && !unreachable) {
    social->login(loginPermissions());
    return;
  }
  const char* why = unreachable ? "the game server cannot be reached" : offline;
  // The answer comes as the client's would, on a later frame of the main thread, and the
  // player is told why nothing opens.
  MainThreadQueue::shared().post([why, unreachable] {
    if (unreachable) {
      tellThePlayer("Cannot log in", "The game server cannot be reached. Check the connection and try again; you can play on meanwhile.");
    } else {
      tellThePlayer("Playing offline", "Nibblebox is playing offline in this run, so it cannot log in. Your progress is kept on this device.");
    }
    if (auto& slot = instanceSlot()) slot->onLogin(false, why);
  });
}

void Facebook::Logout() {
  services::Social* social = socialClient();
  if (!social) return;
  social->logout();
  // The cloud session and the leaderboards of the account go with it.
  OnlineServices::current()->signIn().signOut();
  GameServices::setProvider(nullptr);
  friends.clear();
  // Logged out, the world map shows nobody's friends.
  FirebaseHelper::Instance()->forgetFriends();
}

std::string Facebook::playerName() const {
  const services::Social* social = socialClient();
  return social && social->loggedIn() ? social->user().name : std::string();
}

std::string Facebook::playerPictureUrl() const {
  const services::Social* social = socialClient();
  return social && social->loggedIn() ? social->pictureUrl(social->user().id) : std::string();
}

bool Facebook::isLogon() const {
  const services::Social* social = socialClient();
  return social && social->loggedIn();
}

void Facebook::fetchFriends(RequestCallback callback) {
  requestCallback = std::move(callback);
  if (services::Social* social = socialClient()) social->fetchFriends();
}

void Facebook::graph(const std::map<std::string, std::string>& parameters, const std::string& tag,
                     RequestCallback callback, const std::string& path, const std::string& method) {
  requestCallback = std::move(callback);
  services::Social* social = socialClient();
  if (!social) {
    log("Facebook: no answer to %s: %s", path.c_str(), offline);
    return;
  }
  if (method != "GET") {
    log("Facebook: only GET requests can be made, not %s %s", method.c_str(), path.c_str());
    return;
  }
  const auto fields = parameters.find("fields");
  social->graph(path, fields == parameters.end() ? std::string() : fields->second, tag);
}

void Facebook::openInviteDialog() {
  services::Social* social = socialClient();
  if (!social) {
    log("Facebook: inviting friends needs a login: %s", offline);
    return;
  }
  const ServicesConfig& config = ServicesConfig::shared();
  social->openInviteDialog("", config.inviteAppLinkUrl, config.previewImageUrl);
}

void Facebook::Share(const std::string& text) {
  services::Social* social = socialClient();
  if (!social) {
    log("Facebook: not shared (%s): %s", offline, text.c_str());
    return;
  }
  const ServicesConfig& config = ServicesConfig::shared();
  social->share(config.storePageUrl, text, shareTitle, config.previewImageUrl);
}

void Facebook::onLogin(bool isLogin, const std::string& message) {
  log("Facebook : %s", message.c_str());
  if (!isLogin) {
    if (message == services::noAnswerFromTheBrowser) {
      tellThePlayer("Login given up", "No answer came from the login page in the browser, so the login was given up. Tap Log In to try again.");
    }
    // A login that ends without a session hands the screen that asked back its idle state.
    if (loginCallback) loginCallback(false, message);
    return;
  }
  if (message == "autologin") return;
  log("OnLogin ");
  TextureCache::shared().removeUnusedTextures();
  services::Social* social = socialClient();
  FirebaseHelper::Instance()->SignInWithFacebook(social ? social->accessToken() : std::string(), loginCallback);
}

void Facebook::onAPI(const std::string& tag, const std::string& jsonData) {
  if (!requestCallback) return;
  auto callback = std::move(requestCallback);
  requestCallback = nullptr;
  callback(tag, jsonData);
}

void Facebook::onFetchFriends(bool ok, const std::string& message) {
  log("Facebook: Fetched Friends with %s", message.c_str());
  if (ok) {
    if (const services::Social* social = socialClient()) {
      friends.clear();
      for (const auto& f : social->friends()) friends.push_back({f.id, f.name});
    }
  }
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
