// How a social login becomes a signed-in cloud user whose record restores the device's
// progress (or is created from it), with the one-second polls that give up after fifteen.

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <map>
#include <memory>

#include "Facebook.h"
#include "FirebaseHelper.h"
#include "GameServices.h"
#include "InternetStatus.h"
#include "OnlineServices.h"
#include "PlayerStats.h"
#include "SessionValueListener.h"
#include "User.h"
#include "Worlds.h"
#include "engine/Action.h"
#include "engine/Dialog.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Scene.h"
#include "services/Future.h"
#include "services/ServerLeaderboard.h"

using namespace engine;

namespace {

// Both the repeat count of the action in runPolls and the limit the tick handlers compare
// timeoutCounter with. The two uses must stay equal: with fewer repeats than the limit, the last
// tick would never reach handleTimeout.
constexpr unsigned polls = 15;
constexpr double pollSeconds = 1.0;
constexpr double toMainMenuSeconds = 0.1;
constexpr float mainMenuFadeSeconds = 0.3f;
// The levels and achievements a new record starts with.
constexpr int recordLevels = 107;
constexpr int recordAchievements = 29;
// Goes into a new record as the last User argument in both cases, and also as its star count when
// the device holds another account's progress.
constexpr int startingPool = 30;

constexpr const char* timeoutMessage =
    "You have failed to authenticate to server. Please check your connection and reopen the app. \n Notes: If your "
    "device is XiaoMi model, please do as following: \n1. Kill the app\n2.Turn off Wifi/3G\n3.Turn on Wifi/3G again\n4.Try "
    "to reopen the app ";

// The store's writes reach the player's record through the database client, never waited for.
struct DatabaseWriter : FirebaseHelper::CloudWriter {
  // The session asked about is the social one, not the cloud sign-in. Without online services it
  // counts as closed.
  bool isSessionOpen() const override { return Facebook::Instance()->isLogon(); }
  void setValue(const std::string& path, const std::string& json) override {
    // With no online services the write is dropped without a word; the caller gets no result
    // either way.
    if (OnlineServices* online = OnlineServices::current()) online->writeInOrder(path, json);
  }
  // Allocated once and never destroyed, so the pointer Init hands to setCloudWriter stays valid
  // until the process ends.
  static DatabaseWriter& shared() {
    static DatabaseWriter& writer = *new DatabaseWriter();
    return writer;
  }
};

// Keeps the low 32 bits of a larger number: 4294967297 becomes 1. Anything that is not an integer
// gives 0, so callers that must tell a real 0 from a bad value check isInteger first.
int narrow(const rapidjson::Value& v) {
  if (v.IsInt64()) return static_cast<std::int32_t>(v.GetInt64());
  if (v.IsUint64()) return static_cast<std::int32_t>(v.GetUint64());
  return 0;
}

// Null stands for both a missing member and a parent that is not an object, on which FindMember
// must not be called. The pointer looks into `v` and is good only while that value lives
// unchanged.
const rapidjson::Value* child(const rapidjson::Value& v, const char* name) {
  if (!v.IsObject()) return nullptr;
  const auto m = v.FindMember(name);
  return m == v.MemberEnd() ? nullptr : &m->value;
}

// Takes the result of child directly, null included. A number written as 3.0 is parsed as a double
// and does not pass.
bool isInteger(const rapidjson::Value* v) { return v && (v->IsInt64() || v->IsUint64()); }

// Adds `json` (a JSON text) to `update` under `key`.
void addJson(rapidjson::Document& update, const std::string& key, const std::string& json) {
  // The parse and the copy below both draw on the update's allocator, so the new member keeps
  // nothing that dies with this local document.
  rapidjson::Document value(&update.GetAllocator());
  value.Parse(json.c_str());
  // Text that does not parse costs only its own field; the rest of the update still goes out.
  if (value.HasParseError()) return;
  update.AddMember(rapidjson::Value(key.c_str(), update.GetAllocator()), rapidjson::Value(value, update.GetAllocator()),
                   update.GetAllocator());
}

// The key is copied into the update's allocator, because callers pass temporaries such as key +
// "/level" that are gone after the call.
void addInt(rapidjson::Document& update, const std::string& key, int number) {
  update.AddMember(rapidjson::Value(key.c_str(), update.GetAllocator()), rapidjson::Value(number), update.GetAllocator());
}

// Kept apart from addInt because a flag passed there would be stored as the number 1, and
// handleRecord skips a badge whose status is not a JSON boolean.
void addBool(rapidjson::Document& update, const std::string& key, bool flag) {
  update.AddMember(rapidjson::Value(key.c_str(), update.GetAllocator()), rapidjson::Value(flag), update.GetAllocator());
}

// The listener and the patch that creates the record must use this same path; that is how the
// listener comes to hear the new record.
std::string recordPath(const std::string& uid) { return std::string(FirebaseHelper::REF_USER) + "/" + uid; }

// The record's share of the stars of a record made before the stars were kept per device: its
// whole balance then, counted to no device.
constexpr const char* legacyShare = "legacy";

std::string shareKey(const std::string& device) { return std::string(PlayerStats::starsByDevice) + "/" + device; }

// What each device has added to the record's balance. A record without shares holds its balance
// as the legacy share (`fromBefore`), which the sync writes in so that the shares add up.
struct StarShares {
  std::map<std::string, long long> byDevice;
  bool fromBefore = false;
};

StarShares starSharesOf(const rapidjson::Value& record, int balance) {
  StarShares shares;
  if (const rapidjson::Value* kept = child(record, PlayerStats::starsByDevice); kept && kept->IsObject() && !kept->ObjectEmpty()) {
    for (const auto& entry : kept->GetObject()) {
      if (entry.value.IsInt64()) shares.byDevice[entry.name.GetString()] = entry.value.GetInt64();
    }
    return shares;
  }
  shares.fromBefore = true;
  if (balance != 0) shares.byDevice[legacyShare] = balance;
  return shares;
}

int clampToInt(long long value, long long low) {
  return static_cast<int>(std::min<long long>(std::max(value, low), INT_MAX));
}

// Runs `poll` once a second, fifteen times at most, on the running scene: replacing the scene
// ends the wait.
bool runPolls(std::function<void()> poll) {
  // The delay stands before the call in each round, so the first look comes after one second and
  // the last after about fifteen. With no running scene nothing is scheduled and the result is
  // false.
  Scene* scene = Director::shared().getRunningScene();
  if (!scene) return false;
  scene->runAction(Repeat::create(Sequence::create({DelayTime::create(pollSeconds), CallFunc::create(std::move(poll))}), polls));
  return true;
}

// Stops every action on the running scene, not just the polls. Call it before starting another
// wait or a transition there, never after, or the new action is stopped as well.
void stopPolls() {
  if (Scene* scene = Director::shared().getRunningScene()) scene->stopAllActions();
}

void handleProfile(const std::string& uid, const std::string& tag, const std::string& data) {
  if (tag != "FBID") return;
  log("JSON: %s", data.c_str());
  rapidjson::Document profile;
  profile.Parse(data.c_str());
  const rapidjson::Value* id = profile.HasParseError() ? nullptr : child(profile, "id");
  const rapidjson::Value* name = profile.HasParseError() ? nullptr : child(profile, "name");
  if (!id || !id->IsString() || !name || !name->IsString()) {
    // Without the player's id and name no record can be made; the wait runs out by itself.
    log("Firebase Helper: the profile reply has no text \"id\" and \"name\"; no record is made");
    return;
  }
  OnlineServices* online = OnlineServices::current();
  if (!online) return;
  const std::string socialId = id->GetString();
  const std::string picture = online->social().pictureUrl(socialId) + "&return_ssl_resources=1";
  const std::string stored = PlayerStats::getFirebaseUID();

  rapidjson::Document update(rapidjson::kObjectType);
  // The device that makes the record brings its first balance.
  const std::string myShare = shareKey(PlayerStats::getDeviceID());
  if (stored.empty()) {
    const Game::User user(socialId, picture, name->GetString(), PlayerStats::getHighestUnlockedLevel(),
                          PlayerStats::getOverallStars(), startingPool);
    for (const auto& [key, json] : user.toMap()) addJson(update, key, json);
    addInt(update, myShare, PlayerStats::getOverallStars());
    for (int n = 1; n <= recordLevels; ++n) {
      const std::string key = std::string("levelCompleted/") + PlayerStats::kStarsAchievedInLevel + std::to_string(n);
      addInt(update, key + "/level", n);
      addInt(update, key + "/starsAchieved", PlayerStats::getStarsAchievedForLevel(n));
    }
    for (int n = 1; n <= recordAchievements; ++n) {
      const std::string key = std::string("achievements/") + PlayerStats::kAchievementBadge + std::to_string(n);
      addInt(update, key + "/number", n);
      addBool(update, key + "/status", PlayerStats::getStatusForAchievement(n));
    }
  } else {
    // The device holds another account's progress: the new record starts afresh.
    const Game::User user(socialId, picture, name->GetString(), 1, startingPool, startingPool);
    for (const auto& [key, json] : user.toMap()) addJson(update, key, json);
    addInt(update, myShare, startingPool);
  }
  online->sendAndForget(online->database().patch(recordPath(uid), update), "creating the record");
}

void handleRecord(FirebaseHelper& helper, SessionValueListener* listener, unsigned long listenerId, const std::string& uid,
                  const FirebaseHelper::LoginCallback& callback, const rapidjson::Value& record) {
  if (record.IsNull()) {
    // No record yet: the player's profile makes one, and this listener hears it arrive.
    Facebook::Instance()->graph({{"fields", "id, name"}}, "FBID",
                                [uid](const std::string& tag, const std::string& data) { handleProfile(uid, tag, data); },
                                "/me", "GET");
    return;
  }
  // Later values of the record (the restore's own writes among them) change nothing here.
  listener->detach();
  log("Welcome back");
  PlayerStats::setFirstLaunch(false);
  const std::string stored = PlayerStats::getFirebaseUID();
  const Game::User restored(uid, record);
  int overallStars = restored.userCurrentStars();
  const bool sameAccount = stored == uid;

  std::vector<LevelCompleted> levels;
  // What this device has better than the record: the merge writes it back (the store writes a
  // level only when it rises above the device's own value, which here it already is).
  std::vector<LevelCompleted> raisedLevels;
  std::vector<Achievement> earnedHere;
  if (const rapidjson::Value* completed = child(record, "levelCompleted"); completed && completed->IsObject()) {
    for (const auto& entry : completed->GetObject()) {
      const rapidjson::Value* level = child(entry.value, "level");
      const rapidjson::Value* stars = child(entry.value, "starsAchieved");
      if (!isInteger(level) || !isInteger(stars)) continue;
      LevelCompleted result{narrow(*level), narrow(*stars)};
      if (sameAccount) {
        const int best = std::max(result.starsAchieved, PlayerStats::getStarsAchievedForLevel(result.level));
        if (best > result.starsAchieved) raisedLevels.push_back({result.level, best});
        result.starsAchieved = best;
      }
      levels.push_back(result);
    }
  }
  std::vector<Achievement> achievements;
  if (const rapidjson::Value* badges = child(record, "achievements"); badges && badges->IsObject()) {
    for (const auto& entry : badges->GetObject()) {
      const rapidjson::Value* number = child(entry.value, "number");
      const rapidjson::Value* status = child(entry.value, "status");
      if (!isInteger(number) || !status || !status->IsBool()) continue;
      Achievement state{narrow(*number), status->GetBool()};
      if (sameAccount && PlayerStats::getStatusForAchievement(state.number) && !state.status) {
        state.status = true;
        earnedHere.push_back(state);
      }
      achievements.push_back(state);
    }
  }
  // The stars: the other devices' shares as the record has them now, and this device's own. The
  // same account keeps what this device earned and spent since its last sync (a device that
  // never synced this way takes the balance it holds, as before); another account's progress
  // brings this device's share as the record keeps it.
  const std::string device = PlayerStats::getDeviceID();
  const StarShares shares = starSharesOf(record, restored.userCurrentStars());
  long long others = 0;
  for (const auto& [id, share] : shares.byDevice) {
    if (id != device) others += share;
  }
  long long mine = 0;
  if (sameAccount) {
    mine = PlayerStats::hasStarsOfOtherDevices() ? PlayerStats::getStarsOfThisDevice() : PlayerStats::getOverallStars() - others;
  } else if (const auto kept = shares.byDevice.find(device); kept != shares.byDevice.end()) {
    mine = kept->second;
  }
  // Stars spent twice on two devices can leave the sum below 0: the balance shows 0 and the
  // shares keep the debt.
  overallStars = clampToInt(others + mine, 0);
  PlayerStats::saveStarsOfOtherDevices(clampToInt(overallStars - mine, INT_MIN));

  // While another account's progress is replaced, the store's writes go to the record being
  // restored, so the account that played here before keeps its record as it was.
  const bool replacingAnotherAccount = !stored.empty() && !sameAccount;
  if (replacingAnotherAccount) {
    helper.setRestoringRecord(uid);
    // The restore never lowers the level on its own; another account's progress brings its own.
    PlayerStats::replaceHighestUnlockedLevel(restored.getScore());
  }
  PlayerStats::setupDefaultValues(overallStars, restored.getScore(), restored.getStarsToGiveForFacebookInvite(), levels,
                                  achievements);
  helper.setRestoringRecord("");
  for (const LevelCompleted& level : raisedLevels) {
    helper.setUserValue(std::string("levelCompleted/") + PlayerStats::kStarsAchievedInLevel + std::to_string(level.level),
                        "{\"level\":" + std::to_string(level.level) + ",\"starsAchieved\":" + std::to_string(level.starsAchieved) + "}");
  }
  for (const Achievement& badge : earnedHere) {
    helper.setUserValue(std::string("achievements/") + PlayerStats::kAchievementBadge + std::to_string(badge.number),
                        "{\"number\":" + std::to_string(badge.number) + ",\"status\":true}");
  }

  if (!helper.isLogon() && callback) {
    helper.setLogon(true);
    log("Login callback");
    callback(true, "");
  }
  PlayerStats::saveFirebaseUID(uid);
  // The shares must add up to the balance: the balance from before goes in as a share of its own.
  if (shares.fromBefore && restored.userCurrentStars() != 0) {
    helper.setUserValue(shareKey(legacyShare), std::to_string(restored.userCurrentStars()));
  }
  if (OnlineServices* online = OnlineServices::current()) {
    GameServices::setProvider(std::make_shared<services::ServerLeaderboard>(online->leaderboards()));
  }
  Facebook::Instance()->fetchFriends([](const std::string&, const std::string&) { FirebaseHelper::Instance()->fetchFriends(); });

  // The listener goes once this handler has returned: it must not be destroyed while it runs.
  MainThreadQueue::shared().post([listenerId] {
    if (OnlineServices* online = OnlineServices::current()) online->database().stopListening(listenerId);
  });
}

}  // namespace

// The two event closures made in saveFBUserToFirebase share ownership, so this runs when the last
// of them is gone.
SessionValueListener::~SessionValueListener() { log("deleted user listener!"); }

// Values that arrive between detaching and the removal of the listener on a later frame are
// dropped here. The listener passes itself as a plain pointer, as a callable holding a shared one
// would keep its own owner alive.
void SessionValueListener::OnValueChanged(const std::string& key, const rapidjson::Value& value) {
  if (callable && !detached) callable(this, key, value);
}

// A cancelled listener is only logged; it does not end the login itself.
void SessionValueListener::OnCancelled(int error, const std::string& message) {
  log("ERROR: SessionValueListener canceled: %d: %s", error, message.c_str());
}

FirebaseHelper* FirebaseHelper::Instance() {
  static FirebaseHelper instance;
  return &instance;
}

// Needs the online services to exist already: without them no cloud writer is installed.
void FirebaseHelper::Init() {
  if (!OnlineServices::current()) {
    log("Firebase Helper: the cloud is not connected; progress is kept on this device");
    return;
  }
  setCloudWriter(&DatabaseWriter::shared());
  // A cloud session kept from the last run brings its leaderboards back at once.
  OnlineServices& online = *OnlineServices::current();
  if (online.signIn().signedIn()) GameServices::setProvider(std::make_shared<services::ServerLeaderboard>(online.leaderboards()));
}

void FirebaseHelper::SignInWithFacebook(const std::string& accessToken, LoginCallback callback) {
  OnlineServices* online = OnlineServices::current();
  if (!online) {
    if (callback) callback(false, "");
    return;
  }
  // The sign-in's answer, as a handle the polls look at.
  auto state = std::make_shared<services::Future::State>();
  const services::Future signIn(state);
  online->signIn().signInWithSocialToken(accessToken, [state](services::ServiceError error, const std::string& message) {
    state->error = error;
    state->message = message;
    // Set last, since the polls read the error and message as final once the future is no longer
    // pending.
    state->done = true;
  });
  // Only logs the state of the sign-in and does not block; the waiting is done by the polls below.
  WaitForSignInFuture(signIn, "Auth::SignInWithCredential() Facebook credentials", 1);
  // One counter serves both this wait and the later one for the record, so each resets it before
  // its polls start.
  timeoutCounter = 0;
  runPolls([this, signIn, callback] { handleTimeoutForAuthFacebook(signIn, callback); });
}

// One tick of the sign-in wait. A finished sign-in leads on to the record or reports failure to
// the callback; one still pending at the fifteenth tick ends in the timeout alert.
void FirebaseHelper::handleTimeoutForAuthFacebook(services::Future signIn, LoginCallback callback) {
  timeoutCounter += 1;
  if (!signIn.pending()) {
    // Must come before saveFBUserToFirebase, which starts the polls for the record on the same
    // scene; stopping later would end those too.
    stopPolls();
    OnlineServices* online = OnlineServices::current();
    if (signIn.succeeded() && online && online->signIn().signedIn()) {
      const services::CloudUser& user = online->signIn().user();
      log("%s", user.displayName.c_str());
      log("Profile URL: %s", user.photoUrl.c_str());
      saveFBUserToFirebase(user.localId, callback);
      return;
    }
    // A refused sign-in leaves no cloud user: the screen that asked goes back to idle.
    log("Firebase Helper: the sign-in failed: %s", signIn.errorMessage().c_str());
    if (callback) callback(false, "");
    return;
  }
  if (signIn.error() != services::ServiceError::None || timeoutCounter >= polls) handleTimeout();
}

void FirebaseHelper::saveFBUserToFirebase(const std::string& uid, LoginCallback callback) {
  log("Save to firebase");
  // Left true from an earlier login, it would make the first tick of the new wait stop the polls.
  loginReported = false;
  OnlineServices* online = OnlineServices::current();
  if (!online) {
    if (callback) callback(false, "");
    return;
  }
  // A shared cell, because listen returns the id only after the closure that needs it has been
  // built; the closure reads it when a value arrives.
  auto listenerId = std::make_shared<services::Database::ListenerId>(0);
  auto listener = std::make_shared<SessionValueListener>(
      [this, uid, callback, listenerId](SessionValueListener* self, const std::string&, const rapidjson::Value& record) {
        handleRecord(*this, self, *listenerId, uid, callback, record);
      });
  services::ValueListener events;
  events.onValue = [listener, uid](const rapidjson::Value& value) { listener->OnValueChanged(uid, value); };
  events.onCancelled = [listener](services::ServiceError error, const std::string& message) {
    listener->OnCancelled(static_cast<int>(error), message);
  };
  *listenerId = online->database().listen(recordPath(uid), std::move(events));

  // Ends the login at once instead of after fifteen seconds. Without a callback there is nobody to
  // tell, and the polls start as usual.
  if (!InternetStatus::hasInternetConnection() && callback) {
    log("Firebase Helper: no internet connection");
    callback(false, "");
    return;
  }
  timeoutCounter = 0;
  runPolls([this] { handleTimeoutForFirebase(); });
}

void FirebaseHelper::resumeSession(LoginCallback callback) {
  if (!isValidToUpdateFirebase()) {
    if (callback) callback(false, "");
    return;
  }
  OnlineServices* online = OnlineServices::current();
  if (!online) {
    saveFBUserToFirebase(PlayerStats::getFirebaseUID(), callback);
    return;
  }
  // A kept cloud session whose refresh the server refuses (unused too long) is gone as well:
  // asking for a token first finds out (at once while the token in hand is fresh).
  online->signIn().withIdToken([this, callback](const std::string&, const std::string&) {
    OnlineServices* now = OnlineServices::current();
    if (!now) return;
    if (now->signIn().signedIn()) {
      saveFBUserToFirebase(PlayerStats::getFirebaseUID(), callback);
    } else {
      signInAgainWithKeptSession(callback);
    }
  });
}

// Without its cloud session the record could never be read (every start ran into the alert until
// the player logged out); the social session kept is enough to sign in again, with no page.
void FirebaseHelper::signInAgainWithKeptSession(LoginCallback callback) {
  OnlineServices* online = OnlineServices::current();
  if (!online) return;
  log("Firebase Helper: the cloud session is gone; signing in again with the kept social session");
  online->signIn().signInWithSocialToken(
      online->social().accessToken(), [this, callback](services::ServiceError error, const std::string& message) {
        OnlineServices* now = OnlineServices::current();
        if (!now) return;
        if (error == services::ServiceError::None && now->signIn().signedIn()) {
          saveFBUserToFirebase(now->signIn().user().localId, callback);
          return;
        }
        log("Firebase Helper: the sign-in with the kept social session failed: %s", message.c_str());
        if (error != services::ServiceError::PermissionDenied) {
          // The server out of reach or answering badly says nothing about the session: this run
          // plays on this device, and the next start tries again.
          if (callback) callback(false, "");
          return;
        }
        // The server no longer takes the social session: the player logs in again.
        Facebook::Instance()->Logout();
        handleTimeout();
      });
}

// A report is noticed at the next tick: one made after 3.4 seconds stops the polls at the fourth.
// At the fifteenth tick a login already reported still counts as a success.
void FirebaseHelper::handleTimeoutForFirebase() {
  timeoutCounter += 1;
  if (timeoutCounter >= polls && !loginReported) {
    log("FirebaseHelper: Timeout firebase");
    handleTimeout();
  } else if (loginReported) {
    stopPolls();
    log("FirebaseHelper: Stop timeout firebase");
  }
}

// Common end of both waits. The alert is shown first, then the scene is left after a short delay.
void FirebaseHelper::handleTimeout() {
  AlertSpec alert;
  alert.title = "Something went wrong..";
  alert.message = timeoutMessage;
  alert.buttons = {"OK"};
  Dialogs::shared().show(std::move(alert));
  if (!isValidToUpdateFirebase()) Facebook::Instance()->Logout();
  Scene* scene = Director::shared().getRunningScene();
  if (!scene) return;
  // Copied to a local so that the delayed action does not depend on this helper. An empty
  // destination leaves the player on the current scene.
  SceneFactory showMainMenu = timeoutDestination;
  scene->runAction(Sequence::create({DelayTime::create(toMainMenuSeconds), CallFunc::create([showMainMenu] {
                                       if (showMainMenu) showMainMenu();
                                     })}));
}

// Does not block, despite its name: true means still pending. False covers both an invalid future
// and a finished one, whatever its outcome, so it must not be read as failure.
bool FirebaseHelper::WaitForFuture(services::Future future, const std::string& name, int expectedError, bool logResult) {
  if (future.status() == services::FutureStatus::Invalid) {
    log("ERROR: Future for %s is invalid", name.c_str());
    return false;
  }
  log("  Calling %s...", name.c_str());
  if (future.pending()) return true;
  if (logResult) {
    const int error = static_cast<int>(future.error());
    const std::string& message = future.errorMessage();
    if (error == expectedError && message.empty()) {
      log("%s completed as expected", name.c_str());
    } else if (error == expectedError) {
      log("%s completed as expected, error: %d '%s'", name.c_str(), error, message.c_str());
    } else {
      log("ERROR: %s completed with error: %d, `%s`", name.c_str(), error, message.c_str());
    }
  }
  return false;
}

// Adds to WaitForFuture a check that the user matches the expectation: an expected error should
// leave no user, and an expected success (0) should leave one. A mismatch is only logged, and a
// pending sign-in returns before the check.
bool FirebaseHelper::WaitForSignInFuture(services::Future future, const std::string& name, int expectedError) {
  if (WaitForFuture(future, name, expectedError, true)) return true;
  OnlineServices* online = OnlineServices::current();
  const bool hasUser = online && online->signIn().signedIn();
  // One sign-in client holds the one user: the answer's user is always the current one.
  const auto user = hasUser ? static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&online->signIn().user())) : 0u;
  if ((expectedError != 0 && hasUser) || (expectedError == 0 && !hasUser)) log("ERROR: user pointer (%x) is incorrect", user);
  return false;
}
