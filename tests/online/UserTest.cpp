// The cloud record in memory: what a record read from the database gives, the children update
// it makes, sent to the real game server and read back, and the order of friends.

#include <ctime>
#include <regex>

#include "GameServerFixture.h"
#include "User.h"

namespace {

// Parse copies the strings into the document, so the text need not outlive the call. Errors are
// not checked here; the caller looks at HasParseError.
rapidjson::Document parsed(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

}  // namespace

TEST(UserRecord, ASnapshotGivesEachFieldAndDefaultsForTheMissingOnes) {
  struct Case {
    const char* name;
    const char* record;
    std::string fbid, picture, userName;
    int score, stars, pool;
  };
  // A missing pool reads 30 but a stored 0 stays 0, so the default must depend on the child being
  // absent and not on its value. A child of another JSON type counts as absent: the number 1001
  // gives no id, the text "17" gives score 0 and true gives a pool of 30. 4294967301 is 2^32 + 5,
  // of which the low 32 bits leave 5.
  const Case cases[] = {
      {"every child", R"({"userFBid":"1001","profileImageUrl":"https://p/1001","userName":"Ann","score":17,"userCurrentStars":44,
                          "starsToGiveForFacebookInvite":15,"createdDate":"3/7/2018 9:5:3","levelCompleted":{}})",
       "1001", "https://p/1001", "Ann", 17, 44, 15},
      {"no pool reads 30", R"({"userFBid":"1001","score":3,"userCurrentStars":2})", "1001", "", "", 3, 2, 30},
      {"no score and no stars read 0", R"({"userName":"Bo","starsToGiveForFacebookInvite":0})", "", "", "Bo", 0, 0, 0},
      {"nothing at all", "null", "", "", "", 0, 0, 30},
      {"children of the wrong kind are missing ones", R"({"userFBid":1001,"score":"17","userName":["x"],"starsToGiveForFacebookInvite":true})",
       "", "", "", 0, 0, 30},
      {"numbers kept in 32 bits", R"({"score":4294967301,"userCurrentStars":-3})", "", "", "", 5, -3, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rapidjson::Document record = parsed(c.record);
    ASSERT_FALSE(record.HasParseError());
    const Game::User user("uid-1", record);
    EXPECT_EQ(user.getUserKey(), "uid-1");
    EXPECT_EQ(user.getUserFBId(), c.fbid);
    EXPECT_EQ(user.getProfileImageURL(), c.picture);
    EXPECT_EQ(user.getName(), c.userName);
    EXPECT_EQ(user.getScore(), c.score);
    EXPECT_EQ(user.userCurrentStars(), c.stars);
    EXPECT_EQ(user.getStarsToGiveForFacebookInvite(), c.pool);
  }
}

TEST(UserRecord, FriendsOfEqualScoreOrderEitherWay) {
  // a and b share the score 12 but differ in key, name, stars and pool, so a >= b and b >= a can
  // both hold only if the score alone is compared.
  const Game::User a("1", "", "A", 12, 0, 30), b("2", "", "B", 12, 9, 5), c("3", "", "C", 40, 0, 30);
  EXPECT_TRUE(a >= b);
  EXPECT_TRUE(b >= a);
  EXPECT_TRUE(c >= a);
  EXPECT_FALSE(a >= c);
  Game::User copy = c;
  copy = a;
  EXPECT_EQ(copy.getName(), "A");
  EXPECT_EQ(copy.getScore(), 12);
}

TEST(UserRecord, TheCreationTimeIsLocalTimeWithoutLeadingZeros) {
  // The clock is read on both sides of the call, so the time in the text must lie between the two
  // readings however slowly the test runs.
  const std::time_t before = std::time(nullptr);
  const std::string text = DateTime::now();
  const std::time_t after = std::time(nullptr);
  std::smatch parts;
  // Each part but the year is one digit, or two not starting with 0: 3/7/2018 9:5:3 matches and
  // 03/07/2018 09:05:03 does not. The month comes first.
  ASSERT_TRUE(std::regex_match(text, parts, std::regex(R"(([1-9]\d?)/([1-9]\d?)/(\d{4}) ([1-9]?\d):([1-9]?\d):([1-9]?\d))"))) << text;
  std::tm local{};
  // std::tm counts months from 0 and years from 1900.
  local.tm_mon = std::stoi(parts[1]) - 1;
  local.tm_mday = std::stoi(parts[2]);
  local.tm_year = std::stoi(parts[3]) - 1900;
  local.tm_hour = std::stoi(parts[4]);
  local.tm_min = std::stoi(parts[5]);
  local.tm_sec = std::stoi(parts[6]);
  // Lets mktime work out whether daylight saving applies; a fixed 0 would put the result an hour
  // off in summer.
  local.tm_isdst = -1;
  const std::time_t read = std::mktime(&local);
  EXPECT_GE(read, before - 1) << text;
  EXPECT_LE(read, after + 1) << text;
}

class UserOnServer : public GameServerTest {};

// What the sign-in sends when it creates a record: each entry a JSON value, the texts escaped,
// so the record read back holds exactly what the player is called.
TEST_F(UserOnServer, TheChildrenUpdateReachesTheRecordAndReadsBackAsTheSameUser) {
  Player& ann = newPlayer("Ann");
  // A quote, a backslash, a line break and a two-byte UTF-8 letter: the first three would break
  // the JSON or change the name if toMap() did not escape them.
  const std::string awkward = "Ann \"the \\ Quick\" O'Neil \xC3\xA9\n";
  // The pool is 25 and not 30, and the score and stars are not 0, so a value lost on the way would
  // show up as its default.
  const Game::User made(ann.socialId(), "https://pictures.example/a?type=large&x=\"1\"", awkward, 23, 61, 25);
  const std::map<std::string, std::string> entries = made.toMap();
  std::vector<std::string> keys;
  for (const auto& [key, json] : entries) keys.push_back(key);
  // std::map iterates in key order, hence the sorted list. The levels are not among the entries.
  EXPECT_EQ(keys, (std::vector<std::string>{"createdDate", "profileImageUrl", "score", "starsToGiveForFacebookInvite",
                                            "userCurrentStars", "userFBid", "userName"}));

  rapidjson::Document update(rapidjson::kObjectType);
  for (const auto& [key, json] : entries) {
    // Each entry is a complete JSON value, so it is parsed by itself. The value and its key are
    // then copied with the update's allocator, since both the local document and the loop's
    // strings must not be needed later.
    rapidjson::Document value(&update.GetAllocator());
    value.Parse(json.c_str());
    ASSERT_FALSE(value.HasParseError()) << key << ": " << json;
    update.AddMember(rapidjson::Value(key.c_str(), update.GetAllocator()), rapidjson::Value(value, update.GetAllocator()),
                     update.GetAllocator());
  }
  // The type matters as well as the digits: a score sent as text would be read back as 0.
  EXPECT_TRUE(update["score"].IsInt());
  EXPECT_TRUE(update["createdDate"].IsString());
  // The level subtree already there stays: a children update touches only its own children.
  writeRecord(ann, R"({"levelCompleted":{"kStarsAchievedInLevel1":{"level":1,"starsAchieved":3}}})");
  const services::Future patched = ann.database->patch("users/" + ann.uid(), update);
  // The request finishes only while the test pumps, so the result may be looked at only after this
  // wait.
  ASSERT_TRUE(pumpUntil([&] { return !patched.pending(); }));
  ASSERT_TRUE(patched.succeeded()) << patched.errorMessage();

  const services::Future read = ann.database->get("users/" + ann.uid());
  ASSERT_TRUE(pumpUntil([&] { return !read.pending(); }));
  ASSERT_TRUE(read.succeeded()) << read.errorMessage();
  EXPECT_EQ(read.value()["levelCompleted"]["kStarsAchievedInLevel1"]["starsAchieved"].GetInt(), 3);
  EXPECT_EQ(std::string(read.value()["createdDate"].GetString()), std::string(update["createdDate"].GetString()));
  // The key comes from the path of the record and is passed in separately; toMap() does not send
  // it.
  const Game::User back(ann.uid(), read.value());
  EXPECT_EQ(back.getUserKey(), ann.uid());
  EXPECT_EQ(back.getUserFBId(), ann.socialId());
  EXPECT_EQ(back.getName(), awkward);
  EXPECT_EQ(back.getProfileImageURL(), made.getProfileImageURL());
  EXPECT_EQ(back.getScore(), 23);
  EXPECT_EQ(back.userCurrentStars(), 61);
  EXPECT_EQ(back.getStarsToGiveForFacebookInvite(), 25);
}
