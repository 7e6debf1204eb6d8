/*
 * Turns a fixed table of players into player rows, accounts and progress records. seedDemo walks
 * the table in order: the social row first, then the account id that Auth gives for it, then one
 * database write under users and that id. A failed step makes the result false, but the remaining
 * players are still tried.
 */
#include "Demo.h"

#include "Auth.h"
#include "Database.h"
#include "Picture.h"
#include "Social.h"

namespace nibblebox::server {
namespace {

struct DemoPlayer {
  const char* id;
  const char* name;
  int level;  // highest unlocked
};

const DemoPlayer demoPlayers[] = {
    {"100000000000001", "Ada", 14},
    {"100000000000002", "Bruno", 9},
    {"100000000000003", "Chiara", 23},
    {"100000000000004", "Dmitri", 5},
};

Node number(long long value) {
  Node n;
  n.kind = Node::Kind::Number;
  n.text = std::to_string(value);
  return n;
}

Node text(const std::string& value) {
  Node n;
  n.kind = Node::Kind::String;
  n.text = value;
  return n;
}

}  // namespace

bool seedDemo(Database& database, Social& social, Auth& auth, const std::string& baseUrl) {
  bool ok = true;
  // A demo player is everyone's friend from the day it is made, also of profiles made before
  // the server was first started with the demo.
  std::vector<std::string> everyone;
  for (const Player& existing : social.players()) everyone.push_back(existing.id);
  int pattern = 1;
  for (const DemoPlayer& demo : demoPlayers) {
    Player known;
    if (!social.findPlayer(demo.id, known)) {
      // The call stands left of `&& ok`, so it runs even after an earlier failure. The pattern
      // number comes from the place in the table, 1 to 4, whether or not earlier players already
      // existed.
      ok = !social.createPlayer(demo.name, everyone, drawPicture(demo.id, pattern), demo.id).empty() && ok;
    }
    everyone.push_back(demo.id);
    ++pattern;
    bool isNew = false;
    const std::string uid = auth.accountFor(demo.id, isNew);
    if (uid.empty()) {
      ok = false;
      continue;
    }
    const Path record{"users", uid};
    // Starts as a change of the picture address alone; only when no record exists is it replaced
    // by the whole record.
    std::vector<Change> changes{{{"users", uid, "profileImageUrl"}, text(Social::pictureUrl(baseUrl, demo.id))}};
    if (database.read(record).isNull()) {
      Node progress;
      progress.kind = Node::Kind::Object;
      progress.children["userFBid"] = text(demo.id);
      progress.children["userName"] = text(demo.name);
      progress.children["profileImageUrl"] = text(Social::pictureUrl(baseUrl, demo.id));
      progress.children["score"] = number(demo.level);
      progress.children["starsToGiveForFacebookInvite"] = number(30);
      progress.children["createdDate"] = text("1/1/2024 12:0:0");
      Node& levels = progress.children["levelCompleted"];
      levels.kind = Node::Kind::Object;
      long long stars = 0;
      for (int level = 1; level < demo.level; ++level) {
        // Gives 1 to 3 stars, the same on each run. For level 5, the completed levels 1 to 4 earn
        // 1, 2, 3 and 1, so the total is 7.
        const int earned = 1 + (level * 7 + demo.level) % 3;
        stars += earned;
        Node& entry = levels.children["kStarsAchievedInLevel" + std::to_string(level)];
        entry.kind = Node::Kind::Object;
        entry.children["level"] = number(level);
        entry.children["starsAchieved"] = number(earned);
      }
      progress.children["userCurrentStars"] = number(stars);
      changes = {{record, progress}};
    }
    ok = database.write(changes) && ok;
  }
  return ok;
}

}  // namespace nibblebox::server
