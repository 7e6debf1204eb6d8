#pragma once
// The game's client of the social network, the desktop way: login in the system browser, whose
// answer comes back to a one-shot listener on 127.0.0.1 (the state sent is checked, the code is
// exchanged with a PKCE verifier, so no secret is built into the game); the session and access
// token kept across restarts in a file only this user may read; logout; Graph requests (the
// player, their friends, a user's picture address); the invite and share dialogs, opened in the
// browser and answered through the same kind of listener.
//
// Every outcome reaches the listener on the main thread. Tokens and codes never appear in a log
// line.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace services {

struct SocialUser {
  std::string id;
  std::string name;
};

class SocialListener {
 public:
  virtual ~SocialListener() = default;
  virtual void onLogin(bool loggedIn, const std::string& message) = 0;
  virtual void onLogout() {}
  // A Graph request's reply body (JSON) under the caller's tag; a failed one gives ok false and
  // the reason instead.
  virtual void onAPI(const std::string& tag, bool ok, const std::string& jsonOrReason) { (void)tag, (void)ok, (void)jsonOrReason; }
  virtual void onFetchFriends(bool ok, const std::string& message) { (void)ok, (void)message; }
  // The invite dialog: the request's id and the friends invited, or ok false (cancelled or failed).
  virtual void onInviteFriendsResult(bool ok, const std::string& requestIdOrReason, const std::vector<std::string>& to) {
    (void)ok, (void)requestIdOrReason, (void)to;
  }
  virtual void onSharedSuccess(const std::string& postId) { (void)postId; }
  virtual void onSharedFailed(const std::string& message) { (void)message; }
  virtual void onSharedCancel() {}
};

// What a login or dialog ends with when the browser gave no answer within dialogWaitSeconds.
inline constexpr const char* noAnswerFromTheBrowser = "no answer from the browser";

struct SocialOptions {
  std::string socialUrl;    // the Graph and dialog root
  std::string appId;        // client_id= and app_id=
  std::string sessionFile;  // in the game's data directory; empty keeps the session in memory only
  // Opens an address in the player's browser (the game gives engine::openUrl); false: it could not.
  std::function<bool(const std::string& url)> openBrowser;
  double timeoutSeconds = 15;
  double dialogWaitSeconds = 600;  // a dialog left open this long is given up (its code would have expired)
};

class Social {
 public:
  // Restores the session kept in the session file, if there is one. `listener` may be null and
  // must outlive the client otherwise.
  Social(SocialOptions options, SocialListener* listener);
  ~Social();
  Social(const Social&) = delete;
  Social& operator=(const Social&) = delete;

  void setListener(SocialListener* listener);

  bool loggedIn() const;
  const std::string& accessToken() const;  // for the cloud sign-in; empty when logged out
  const SocialUser& user() const;          // the player; empty when logged out
  const std::vector<std::string>& permissions() const;

  // Opens the login page in the browser; onLogin tells how it ended. A login asked for while
  // another waits replaces it.
  void login(const std::vector<std::string>& permissions);
  // Forgets the session here and in its file; onLogout follows at once.
  void logout();

  // GET <path> with the given fields (comma-separated, may be empty); the reply goes to onAPI.
  void graph(const std::string& path, const std::string& fields, const std::string& tag);
  // The player's friends who play; onFetchFriends tells when friends() holds them.
  void fetchFriends();
  const std::vector<SocialUser>& friends() const;
  // The address of a user's large picture (no request is made).
  std::string pictureUrl(const std::string& userId) const;

  // The invite dialog with its message, the game's app link and a preview picture; what is
  // empty is not sent.
  void openInviteDialog(const std::string& message, const std::string& appLinkUrl = "",
                        const std::string& previewImageUrl = "");
  // A link share: the link, the player's text, and the post's title and picture (not sent when empty).
  void share(const std::string& href, const std::string& quote, const std::string& title = "",
             const std::string& picture = "");

  struct Impl;

 private:
  std::shared_ptr<Impl> impl;
};

}  // namespace services
