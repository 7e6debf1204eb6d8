#pragma once
#include <functional>
#include <string>

// The game's side of the cloud database. For now it holds only the narrow path by which the
// progress store mirrors its writes into the player's record below "users"; sign-in and the
// record listener come with the online services, which also connect the real cloud client
// through setCloudWriter.
class FirebaseHelper {
 public:
  static constexpr const char* REF_USER = "users";

  // What the progress store needs of the cloud: whether the player's social session is open,
  // and a value write at a path that is sent and never waited for.
  class CloudWriter {
   public:
    virtual ~CloudWriter() = default;
    virtual bool isSessionOpen() const = 0;
    // path: below the database root, e.g. "users/<uid>/score"; json: the value as JSON text.
    virtual void setValue(const std::string& path, const std::string& json) = 0;
  };

  // What the screen that started a login is told: whether the player's record is in place.
  using LoginCallback = std::function<void(bool success, const std::string& message)>;

  static FirebaseHelper* Instance();

  // Opens the cloud at start. No cloud client is connected yet, so this only says in the log
  // that the game plays on this device alone.
  void Init();
  // Turns a social login's access token into a cloud user and then waits for that user's
  // record. With no cloud client connected there is no user to be had: the callback hears
  // (false, "") at once, as on a device without a connection, so the screen that asked goes
  // back to its idle state.
  void SignInWithFacebook(const std::string& accessToken, LoginCallback callback);
  // Waits for the record of cloud user `uid` and restores the progress from it (the launch
  // screen's way back into a stored session). With no cloud client connected the callback
  // hears (false, "") at once, as on a device without a connection.
  void saveFBUserToFirebase(const std::string& uid, LoginCallback callback);

  // True when a cloud user id is stored under "kFirebaseUID" and the social session is open.
  // Until the online services connect a cloud client this is false, as for a player who never
  // logged in.
  static bool isValidToUpdateFirebase();

  // Writes a JSON value at pathBelowRecord inside the stored user's record, fire-and-forget.
  // Does nothing unless isValidToUpdateFirebase holds.
  void setUserValue(const std::string& pathBelowRecord, const std::string& json);

  // Not owned; null disconnects the cloud.
  void setCloudWriter(CloudWriter* writer) { cloudWriter = writer; }

 private:
  FirebaseHelper() = default;
  CloudWriter* cloudWriter = nullptr;
};
