#pragma once
// The game's client of the cloud sign-in: a social access token exchanged for a cloud user (its
// id, display name and photo address, an id token and a refresh token), the id token refreshed
// before it expires, and the session kept across restarts in a file only this user may read.
//
// Every callback runs on the main thread, during a frame (or at once when nothing had to be
// asked). Tokens never appear in a log line.

#include <functional>
#include <memory>
#include <string>

#include "services/Future.h"
#include "services/IdTokens.h"

namespace services {

struct CloudUser {
  std::string localId;  // the cloud user id: the database's users/<localId>
  std::string displayName;
  std::string photoUrl;
};

struct SignInOptions {
  // The root serving identitytoolkit.googleapis.com/... and securetoken.googleapis.com/... (the
  // game server's address); empty: those hosted hosts themselves.
  std::string signInUrl;
  std::string apiKey;       // sent as key=
  std::string sessionFile;  // in the game's data directory; empty keeps the session in memory only
  double timeoutSeconds = 15;
};

class SignIn : public IdTokens {
 public:
  using Done = std::function<void(ServiceError error, const std::string& message)>;

  // Restores the session kept in the session file, if there is one.
  explicit SignIn(SignInOptions options);
  ~SignIn() override;
  SignIn(const SignIn&) = delete;
  SignIn& operator=(const SignIn&) = delete;

  bool signedIn() const;
  const CloudUser& user() const;  // empty while signed out

  // Signs the player of the social network in; `done` gets None once the user is known.
  void signInWithSocialToken(const std::string& accessToken, Done done);
  // Forgets the session here and in the file, and gives its refresh token back to the server
  // without waiting for the answer. A sign-in or refresh under way is dropped.
  void signOut();

  void withIdToken(Use use) override;
  void refreshIdToken(Use use) override;
  double secondsUntilRefresh() const override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl;
};

}  // namespace services
