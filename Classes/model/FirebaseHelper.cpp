#include "FirebaseHelper.h"

#include "PlayerStats.h"
#include "engine/Log.h"

namespace {

constexpr const char* notConnected = "the cloud is not connected in this version";

// The user id comes from the sign-in service and becomes a path segment: it must not be able
// to point the write at another place in the database.
bool isSafeRecordKey(const std::string& key) {
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '.' || c == '#' || c == '$' || c == '[' || c == ']') return false;
  }
  return !key.empty();
}

}  // namespace

FirebaseHelper* FirebaseHelper::Instance() {
  static FirebaseHelper instance;
  return &instance;
}

void FirebaseHelper::Init() { engine::log("Firebase Helper: %s; progress is kept on this device", notConnected); }

void FirebaseHelper::SignInWithFacebook(const std::string&, LoginCallback callback) {
  // The token is never logged: it is the player's key to their social account.
  engine::log("Firebase Helper: no sign-in: %s", notConnected);
  if (callback) callback(false, "");
}

void FirebaseHelper::saveFBUserToFirebase(const std::string&, LoginCallback callback) {
  engine::log("Save to firebase");
  engine::log("Firebase Helper: no record to wait for: %s", notConnected);
  if (callback) callback(false, "");
}

bool FirebaseHelper::isValidToUpdateFirebase() {
  const CloudWriter* writer = Instance()->cloudWriter;
  return writer != nullptr && writer->isSessionOpen() && !PlayerStats::getFirebaseUID().empty();
}

void FirebaseHelper::setUserValue(const std::string& pathBelowRecord, const std::string& json) {
  if (!isValidToUpdateFirebase()) return;
  const std::string uid = PlayerStats::getFirebaseUID();
  if (!isSafeRecordKey(uid)) {
    engine::log("Firebase Helper: the stored user id is not a valid record key; not writing %s", pathBelowRecord.c_str());
    return;
  }
  cloudWriter->setValue(std::string(REF_USER) + "/" + uid + "/" + pathBelowRecord, json);
}
