// The friends who play: each social friend's cloud records found by their social id, the three
// best kept in the progress store, and their pictures downloaded into the slots' files from the
// social server's picture of that friend.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "Facebook.h"
#include "FirebaseHelper.h"
#include "OnlineServices.h"
#include "PlayerStats.h"
#include "User.h"
#include "engine/Context.h"
#include "engine/EventDispatcher.h"
#include "engine/FileUtils.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "services/Database.h"
#include "services/Future.h"

using namespace engine;

namespace {

constexpr const char* fetchKey = "kTimeoutFetchFriends";
constexpr float pollSeconds = 1.0f;
constexpr unsigned pollRepeats = 5;  // after the first run: six looks at the read in all
constexpr std::size_t friendSlots = 3;
// The network's large profile picture is tens of kilobytes; anything this big is not one.
constexpr std::size_t pictureLimitBytes = 2u << 20;

// What the fetch keeps for the process: the node its polls are scheduled on (never in a scene,
// so changing screens does not end them) and the picture download of each slot.
struct FriendsPart : Context::Layer {
  Node::Ptr pollTarget = Node::create();
  std::map<int, HttpHandle> downloads;  // the latest asked for per slot; an earlier one is cancelled
};

FriendsPart& friendsPart() {
  std::unique_ptr<Context::Layer>& slot = Context::current().gamePart("FirebaseFriends");
  if (!slot) slot = std::make_unique<FriendsPart>();
  return static_cast<FriendsPart&>(*slot);
}

// One query per friend, all under way together; the read is complete when every query is.
struct FriendsRead {
  struct Lookup {
    std::string socialId;
    services::Future records;
  };
  std::vector<Lookup> lookups;
  std::shared_ptr<services::Future::State> whole = std::make_shared<services::Future::State>();

  services::Future result() const { return services::Future(whole); }
  bool complete() {
    if (whole->done) return true;
    for (const Lookup& lookup : lookups) {
      if (lookup.records.pending()) return false;
    }
    whole->done = true;
    return true;
  }
};

// Each record below "users" that names the friend, in the database's order. A refused or
// failed query is a friend with no records.
void keepRecordsOf(const FriendsRead::Lookup& lookup, std::vector<Game::User>& kept) {
  if (!lookup.records.succeeded()) {
    log("Friends: no records for one friend: %s", lookup.records.errorMessage().c_str());
    return;
  }
  const rapidjson::Value& records = lookup.records.value();
  if (!records.IsObject()) return;
  for (const auto& record : records.GetObject()) {
    Game::User user(std::string(record.name.GetString(), record.name.GetStringLength()), record.value);
    if (user.getUserFBId() == lookup.socialId) kept.push_back(user);
  }
}

bool isWebAddress(const std::string& url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return (scheme == "http" || scheme == "https") && url.size() > colon + 3;
}

void tellFriendsChanged() { EventDispatcher::shared().dispatchCustomEvent(FirebaseHelper::friendsChangedEvent); }

std::string pictureFile(int slot) {
  return FileUtils::writableDirectory() + "/" + PlayerStats::kFacebookFriendID + std::to_string(slot) + ".png";
}

// The whole body goes to a file beside the picture, which then takes its place in one step: the
// slot's file is always a complete download, the new one or the earlier one.
void savePicture(int slot, const std::string& body) {
  const std::string path = pictureFile(slot);
  log("Path: %s", path.c_str());
  std::string error;
  if (!FileUtils::replaceWhole(path, body, error)) {
    log("Friends: %s; the slot keeps its picture", error.c_str());
    return;
  }
  log("Completed download image");
  tellFriendsChanged();
}

}  // namespace

void FirebaseHelper::fetchFriends() {
  OnlineServices* online = OnlineServices::current();
  if (!online) {
    log("Friends: the cloud is not connected");
    return;
  }
  const std::vector<Facebook::Friend>& friends = Facebook::Instance()->getFriends();
  if (friends.empty()) {
    log("Friends: none of the player's friends play");
    return;
  }
  auto read = std::make_shared<FriendsRead>();
  for (const Facebook::Friend& player : friends) {
    read->lookups.push_back({player.id, online->database().get(REF_USER, services::Query::childEquals("userFBid", player.id))});
  }
  WaitForFuture(read->result(), "Users", 1, true);

  Node& target = *friendsPart().pollTarget;
  target.schedule(
      [this, read](float) {
        if (!read->complete()) return;
        friendsPart().pollTarget->unschedule(fetchKey);
        std::vector<Game::User> kept;
        for (const FriendsRead::Lookup& lookup : read->lookups) keepRecordsOf(lookup, kept);
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Game::User& a, const Game::User& b) { return a.getScore() > b.getScore(); });
        if (kept.size() > friendSlots) kept.erase(kept.begin() + friendSlots, kept.end());
        for (std::size_t at = 0; at < kept.size(); ++at) {
          const int slot = static_cast<int>(at) + 1;
          PlayerStats::saveFacebookFriend(std::to_string(slot), kept[at].getUserKey(), kept[at].getScore());
          handleDownloadProfileFor(&kept[at], slot);
        }
        if (!kept.empty()) tellFriendsChanged();
      },
      pollSeconds, pollRepeats, pollSeconds, fetchKey);
}

void FirebaseHelper::handleDownloadProfileFor(Game::User* user, const int& slot) {
  if (!user) return;
  const int number = slot;
  HttpHandle& download = friendsPart().downloads[number];
  // A newer download for the slot is the one whose picture belongs there.
  download.reset();
  // The record's own picture address is whatever its writer put there (a stranger could name
  // a place on the player's own network): the picture comes from the social server alone.
  OnlineServices* online = OnlineServices::current();
  if (!online || user->getUserFBId().empty()) {
    log("Friends: no social id for the picture of slot %d; not downloaded", number);
    return;
  }
  const std::string url = online->social().pictureUrl(user->getUserFBId());
  if (!isWebAddress(url)) {
    log("Friends: the social server is not at an http or https address; the picture of slot %d is not downloaded", number);
    return;
  }
  HttpRequest request;
  request.url = url;
  request.maxBytes = pictureLimitBytes;
  download = HttpClient::shared().send(std::move(request), [number](const HttpResponse& response) {
    if (!response.succeeded()) {
      log("Error downloading image");
      return;
    }
    savePicture(number, response.body);
  });
}

void FirebaseHelper::refreshFriends() {
  // Until the record is restored the restore reads them itself, and a profile request it may
  // make must keep the social client's one answer.
  if (!loginReported || !isValidToUpdateFirebase() || !OnlineServices::current()) return;
  Facebook::Instance()->fetchFriends([](const std::string&, const std::string&) { FirebaseHelper::Instance()->fetchFriends(); });
}

void FirebaseHelper::forgetFriends() {
  FriendsPart& part = friendsPart();
  part.pollTarget->unschedule(fetchKey);
  part.downloads.clear();
  for (int slot = 1; slot <= static_cast<int>(friendSlots); ++slot) {
    PlayerStats::saveFacebookFriend(std::to_string(slot), "0", 0);
    std::error_code ignored;
    std::filesystem::remove(pictureFile(slot), ignored);
    std::filesystem::remove(pictureFile(slot) + ".part", ignored);
  }
  tellFriendsChanged();
}
