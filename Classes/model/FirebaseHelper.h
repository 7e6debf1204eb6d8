#pragma once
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

  static FirebaseHelper* Instance();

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
