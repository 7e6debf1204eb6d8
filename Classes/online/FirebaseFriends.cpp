#include "FirebaseHelper.h"
#include "User.h"

void FirebaseHelper::fetchFriends() {}

void FirebaseHelper::handleDownloadProfileFor(Game::User*, const int&) {}
