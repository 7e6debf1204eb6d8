#include "FirebaseHelper.h"

#include "engine/Log.h"
#include "services/Future.h"

void FirebaseHelper::Init() { engine::log("Firebase Helper: the cloud is not connected; progress is kept on this device"); }

void FirebaseHelper::SignInWithFacebook(const std::string&, LoginCallback callback) {
  if (callback) callback(false, "");
}

void FirebaseHelper::handleTimeoutForAuthFacebook(services::Future, LoginCallback) {}

void FirebaseHelper::saveFBUserToFirebase(const std::string&, LoginCallback callback) {
  engine::log("Save to firebase");
  if (callback) callback(false, "");
}

void FirebaseHelper::handleTimeoutForFirebase() {}

void FirebaseHelper::handleTimeout() {}

bool FirebaseHelper::WaitForFuture(services::Future, const std::string&, int, bool) { return false; }

bool FirebaseHelper::WaitForSignInFuture(services::Future, const std::string&, int) { return false; }
