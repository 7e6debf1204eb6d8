#pragma once
// Where the database and the leaderboards get the signed-in user's id token. The sign-in client
// is the one source; the calls answer on the main thread, at once when a fresh token is in hand.

#include <functional>
#include <string>

namespace services {

class IdTokens {
 public:
  // An empty token comes with the reason (no user signed in, the refresh was refused).
  using Use = std::function<void(const std::string& token, const std::string& problem)>;
  virtual ~IdTokens() = default;
  // A token with some life left: refreshed first when it is close to its expiry.
  virtual void withIdToken(Use use) = 0;
  // A token the server just refused as no longer valid: refreshed first whatever its age.
  virtual void refreshIdToken(Use use) = 0;
  // How long the current token is good for before it is refreshed, in seconds; negative with
  // no token in hand.
  virtual double secondsUntilRefresh() const = 0;
};

}  // namespace services
