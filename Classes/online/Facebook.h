#pragma once
// The game's only door to the social network: login and logout, the session, the friends who
// play, Graph requests, the invite and share dialogs, and every result of the social client as
// its listener. Listener calls arrive on the main thread.
//
// The social client is the one of the online services (OnlineServices). Without them (playing
// offline) the session is never open, a login ends as a failed login on the next frame,
// requests get no answer and sharing and inviting say in the log that they need a login.

#include <functional>
#include <map>
#include <string>
#include <vector>

class Facebook {
 public:
  using LoginCallback = std::function<void(bool success, const std::string& message)>;
  using RequestCallback = std::function<void(const std::string& tag, const std::string& data)>;

  // A friend who plays, as the social network lists them.
  struct Friend {
    std::string id;  // the friend's social user id
    std::string name;
  };

  static constexpr const char* shareTitle = "Crumbleton";
  // What the login asks the player to grant, in this order.
  static const std::vector<std::string>& loginPermissions();

  static Facebook* Instance();
  static void deleteInstance();

  // Becomes the social client's listener, then sets it going: a session the client kept from
  // the last run is reported as an automatic login.
  void Init();
  // Every login that ends without a cloud user calls `callback` with false, so the screen that
  // asked can go back to its idle state.
  void Login(LoginCallback callback);
  void Logout();
  bool isLogon() const;
  // The logged-in player's name on the social network; empty when logged out.
  std::string playerName() const;
  // The address of the logged-in player's large picture on the social network; empty when
  // logged out.
  std::string playerPictureUrl() const;
  void fetchFriends(RequestCallback callback);
  const std::vector<Friend>& getFriends() const { return friends; }
  void graph(const std::map<std::string, std::string>& parameters, const std::string& tag, RequestCallback callback,
             const std::string& path, const std::string& method);
  void openInviteDialog();
  void Share(const std::string& text);

  // Listener calls of the social client.
  void onLogin(bool isLogin, const std::string& message);
  void onSharedSuccess(const std::string&) {}
  void onSharedFailed(const std::string&) {}
  void onSharedCancel() {}
  void onAPI(const std::string& tag, const std::string& jsonData);
  void onPermission(bool, const std::string&) {}
  void onFetchFriends(bool ok, const std::string& message);
  void onInviteFriendsResult(bool ok, const std::string& message);

 private:
  Facebook() = default;
  struct Listener;
  LoginCallback loginCallback;
  RequestCallback requestCallback;
  std::vector<Friend> friends;
};
