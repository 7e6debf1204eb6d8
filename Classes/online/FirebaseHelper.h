#pragma once
#include <functional>
#include <string>

#include "CloudRecord.h"

namespace services {
class Future;
}
namespace Game {
class User;
}


// The game's side of the cloud database: the player's record below "users", how a social login
// becomes a cloud user whose record restores (or is created from) the device's progress, the
// friends who play, and the narrow path by which the progress store mirrors its writes into the
// record.
//
// The store's side (isValidToUpdateFirebase, setUserValue, the cloud writer) is the board model's
// CloudRecord, which links no online client; the calls here pass through to it. The sign-in, the
// record wait and the friends' fetch live here, with the online services, which connect the
// real database client through setCloudWriter at start.
class FirebaseHelper {
 public:
  // The root of every player's record.
  static constexpr const char* REF_USER = CloudRecord::REF_USER;

  // What the progress store needs of the cloud: whether the player's social session is open,
  // and a value write at a path that is sent and never waited for.
  using CloudWriter = CloudRecord::Writer;

  // What the screen that started a login is told: whether the player's record is in place.
  using LoginCallback = std::function<void(bool success, const std::string& message)>;

  static FirebaseHelper* Instance();

  // ---- The store's side ----

  // True when a cloud user id is stored under "kFirebaseUID" and the social session is open.
  static bool isValidToUpdateFirebase() { return CloudRecord::shared().isWritable(); }

  // Writes a JSON value at pathBelowRecord inside the stored user's record, fire-and-forget.
  // Does nothing unless isValidToUpdateFirebase holds. While a restore of another account's
  // record runs, the writes go to that account's record, never to the one stored before.
  void setUserValue(const std::string& pathBelowRecord, const std::string& json) {
    CloudRecord::shared().setUserValue(pathBelowRecord, json);
  }

  // Not owned; null disconnects the cloud.
  void setCloudWriter(CloudWriter* writer) { CloudRecord::shared().setWriter(writer); }

  // ---- The online side ----

  // Connects the cloud writer to the database client of the online services, when they are
  // connected; otherwise says in the log that progress stays on this device.
  void Init();

  // Turns a social login's access token into a cloud user, then waits for that user's record.
  void SignInWithFacebook(const std::string& accessToken, LoginCallback callback);
  // One one-second poll of the sign-in.
  void handleTimeoutForAuthFacebook(services::Future signIn, LoginCallback callback);
  // Listens to the record of cloud user `uid` and waits for it.
  void saveFBUserToFirebase(const std::string& uid, LoginCallback callback);
  // Back into the session kept from the last run, whatever screen the game opens on: the
  // stored account's record is waited for as after a login. When the social session is kept
  // but the cloud one is gone, the kept social session signs in to the cloud again without a
  // page; only a social session the server refuses ends in the time-out's alert and a logout.
  // Does nothing (callback false) when no session is kept.
  void resumeSession(LoginCallback callback);
  // One one-second poll of the record wait.
  void handleTimeoutForFirebase();
  // The end of a wait that ran out: an alert, and the main menu.
  void handleTimeout();

  bool isLogon() const { return loginReported; }
  void setLogon(bool reported) { loginReported = reported; }

  // Diagnostic log lines about a cloud operation; they never wait.
  static bool WaitForFuture(services::Future future, const std::string& name, int expectedError, bool logResult);
  static bool WaitForSignInFuture(services::Future future, const std::string& name, int expectedError);

  // The friends who play: their records found in the cloud, the three best kept in the progress
  // store and their pictures downloaded beside it.
  void fetchFriends();
  void handleDownloadProfileFor(Game::User* user, const int& slot);
  // Sent (no payload) whenever the friends' slots or one of their pictures change.
  static constexpr const char* friendsChangedEvent = "FriendsChanged";
  // Who the friends are and how far they got, read again, once the player's record has been
  // restored in this run (a screen that shows them asks as it is built); nothing otherwise.
  void refreshFriends();
  // The slots emptied and their pictures removed, a fetch under way dropped: a player who has
  // logged out sees nobody's friends.
  void forgetFriends();

  // The scene the time-out leads to (the main menu); set by the application at start, so this
  // layer does not depend on the screens.
  using SceneFactory = std::function<void()>;
  void setTimeoutDestination(SceneFactory showMainMenu) { timeoutDestination = std::move(showMainMenu); }

  // The record that the store's writes go to while a restore of another account's progress
  // runs; empty otherwise.
  void setRestoringRecord(const std::string& uid) { CloudRecord::shared().setRestoringRecord(uid); }

 private:
  FirebaseHelper() = default;
  void signInAgainWithKeptSession(LoginCallback callback);

  bool loginReported = false;
  float timeoutCounter = 0;
  SceneFactory timeoutDestination;
};
