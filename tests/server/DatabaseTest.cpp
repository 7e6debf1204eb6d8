// The database tree over real HTTP: every verb, the rules, the refusals, queries, and the
// event streams of changes.

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <future>

#include "ServerFixture.h"

namespace servertest {
namespace {

// Runs each test against a fresh server with two signed-in players, Alice in `a` and Bob in `b`.
// Requests go out through an httplib client, with db() joining path, token and query; most tests
// then read the place back, so both the reply and what was stored are checked. Changes are
// followed through EventStream, with nextChange skipping the keep-alives. Bodies are mostly
// compared as exact text, so the tests also fix the order of keys and the spacing of the JSON.
class DatabaseTest : public ServerTest {
 protected:
  void SetUp() override {
    // The order matters: the base class prepares the fixture, and signing in needs a running
    // server.
    ServerTest::SetUp();
    startServer();
    a = signIn("Alice");
    b = signIn("Bob");
  }
  SignedIn a, b;
};

// The next event that is not a keep-alive.
bool nextChange(EventStream& stream, std::string& name, std::string& data) {
  // Keep-alives come whenever a stream is quiet, so a test that took every event as a change would
  // depend on timing. False means that next() gave no further event.
  while (stream.next(name, data)) {
    if (name != "keep-alive") return true;
  }
  return false;
}

TEST_F(DatabaseTest, EveryVerbOnTheOwnRecord) {
  httplib::Client c = client();
  auto put = c.Put(db(own(a), a.idToken).c_str(), R"({"userName":"Alice","score":3,"list":[10,20,30]})", "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200);
  // The reply is the stored value with its keys sorted: sent as userName, score, list, it comes
  // back as list, score, userName.
  EXPECT_EQ(put->body, R"({"list":[10,20,30],"score":3,"userName":"Alice"})");

  // A key with slashes is a path below the patched place, and null removes a child. So `list`
  // goes, `score` becomes 4, the level is created with its parents, and `userName`, not mentioned,
  // stays.
  auto patch = c.Patch(db(own(a), a.idToken).c_str(),
                       R"({"levelCompleted/kStarsAchievedInLevel3/level":3,"score":4,"list":null})", "application/json");
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->status, 200);
  auto got = c.Get(db(own(a), a.idToken).c_str());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, R"({"levelCompleted":{"kStarsAchievedInLevel3":{"level":3}},"score":4,"userName":"Alice"})");

  // A POST stores the value under a new id made by the server and returns that id as "name".
  auto posted = c.Post(db(own(a, "log"), a.idToken).c_str(), R"("first")", "application/json");
  ASSERT_TRUE(posted);
  const std::string id = jsonString(posted->body, "name");
  EXPECT_EQ(id.size(), 20u);
  auto second = c.Post(db(own(a, "log"), a.idToken).c_str(), R"("second")", "application/json");
  ASSERT_TRUE(second);
  // The ids are compared as plain text, and the order must hold even for two posts made in quick
  // succession.
  EXPECT_LT(id, jsonString(second->body, "name")) << "push ids sort by the time they were made";
  EXPECT_EQ(c.Get(db(own(a, "log/" + id), a.idToken).c_str())->body, R"("first")");

  // print=silent leaves out only the reply's body; the write still happens, as the read below
  // shows.
  auto silent = c.Put(db(own(a, "score"), a.idToken, "&print=silent").c_str(), "5", "application/json");
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->status, 204);
  EXPECT_EQ(silent->body, "");
  EXPECT_EQ(c.Get(db(own(a, "score"), a.idToken).c_str())->body, "5");

  auto removed = c.Delete(db(own(a, "levelCompleted"), a.idToken).c_str());
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->body, "null");
  // A place that does not exist reads as null, not as an error.
  EXPECT_EQ(c.Get(db(own(a, "levelCompleted"), a.idToken).c_str())->body, "null");
  // A scalar replaced by an object, and the other way round.
  c.Put(db(own(a, "score/best"), a.idToken).c_str(), "9", "application/json");
  EXPECT_EQ(c.Get(db(own(a, "score"), a.idToken).c_str())->body, R"({"best":9})");
  c.Put(db(own(a, "score"), a.idToken).c_str(), "1", "application/json");
  EXPECT_EQ(c.Get(db(own(a, "score/best"), a.idToken).c_str())->body, "null");
  EXPECT_EQ(c.Get(db(own(a, "score"), a.idToken).c_str())->body, "1");
  // The token may come as a header, as clients of the hosted service send it.
  auto bearer = c.Get((own(a, "score") + ".json").c_str(), {{"Authorization", "Bearer " + a.idToken}});
  ASSERT_TRUE(bearer);
  EXPECT_EQ(bearer->body, "1");
}

TEST_F(DatabaseTest, TheRulesKeepEachRecordToItsOwner) {
  httplib::Client c = client();
  // Bob's record needs contents first: the refused writes below must have something to damage, and
  // the query by userFBid something to find.
  ASSERT_EQ(c.Put(db(own(b), b.idToken).c_str(), R"({"userFBid":")" + b.playerId + R"(","userName":"Bob","score":7})",
                  "application/json")->status, 200);
  const std::string denied = R"({"error" : "Permission denied"})";
  struct Case {
    const char* what;
    std::function<httplib::Result()> call;
  };
  // The calls are only stored here and run in the loop below. Each is answered with the same 401
  // and body, whether the token is missing, bad or another player's. An open range on userFBid is
  // refused because it would list players whose ids the caller does not know.
  const std::vector<Case> refused = {
      {"A writes B's record", [&] { return c.Put(db(own(b, "score"), a.idToken).c_str(), "1", "application/json"); }},
      {"A patches B's record", [&] { return c.Patch(db(own(b), a.idToken).c_str(), R"({"score":1})", "application/json"); }},
      {"A deletes B's record", [&] { return c.Delete(db(own(b), a.idToken).c_str()); }},
      {"A reads B's record", [&] { return c.Get(db(own(b), a.idToken).c_str()); }},
      {"A reads every record", [&] { return c.Get(db("/users", a.idToken).c_str()); }},
      {"A writes above the records", [&] { return c.Put(db("/other", a.idToken).c_str(), "1", "application/json"); }},
      {"A reads the root", [&] { return c.Get(db("/", a.idToken).c_str()); }},
      {"A walks userFBid by range", [&] { return c.Get(db("/users", a.idToken, "&orderBy=%22userFBid%22&startAt=%220%22").c_str()); }},
      {"nobody reads", [&] { return c.Get((own(b) + ".json").c_str()); }},
      {"nobody writes", [&] { return c.Put((own(b, "x") + ".json").c_str(), "1", "application/json"); }},
      {"a forged token", [&] { return c.Get(db(own(b), b.idToken.substr(0, b.idToken.size() - 2) + "AA").c_str()); }},
      {"a token of another server", [&] { return c.Get(db(own(b), "eyJhbGciOiJIUzI1NiJ9.eyJ1c2VyX2lkIjoieCJ9.c2ln").c_str()); }},
  };
  for (const Case& one : refused) {
    SCOPED_TRACE(one.what);
    auto reply = one.call();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(reply->body, denied);
  }
  // The refused calls tried to set this score to 1 and to delete the record, so 7 shows that none
  // of them took effect.
  EXPECT_EQ(c.Get(db(own(b, "score"), b.idToken).c_str())->body, "7") << "nothing refused was written";

  // The one way to another record: the query on userFBid.
  auto found = c.Get(db("/users", a.idToken, "&orderBy=%22userFBid%22&equalTo=%22" + b.playerId + "%22").c_str());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->status, 200);
  EXPECT_EQ(found->body, "{\"" + b.uid + "\":{\"score\":7,\"userFBid\":\"" + b.playerId + "\",\"userName\":\"Bob\"}}");
  // A range whose two ends are the same value can match only that value, so it is allowed, while
  // the range with only startAt above is refused.
  auto asRange = c.Get(db("/users", a.idToken, "&orderBy=%22userFBid%22&startAt=%22" + b.playerId + "%22&endAt=%22" + b.playerId + "%22").c_str());
  EXPECT_EQ(asRange->body, found->body) << "startAt and endAt of one value are how some clients ask for equality";
  EXPECT_EQ(c.Get(db("/users", a.idToken, "&orderBy=%22userFBid%22&equalTo=%22nobody%22").c_str())->body, "null");
  // The index follows changes to the record.
  const std::string findB = db("/users", a.idToken, "&orderBy=%22userFBid%22&equalTo=%22" + b.playerId + "%22");
  // Taking the field away must also take the record out of the index, and writing it again must
  // put it back; the rest of the record stays as it was.
  c.Delete(db(own(b, "userFBid"), b.idToken).c_str());
  EXPECT_EQ(c.Get(findB.c_str())->body, "null");
  c.Put(db(own(b, "userFBid"), b.idToken).c_str(), "\"" + b.playerId + "\"", "application/json");
  EXPECT_EQ(c.Get(findB.c_str())->body, found->body);
}

TEST_F(DatabaseTest, RefusalsInTheProtocolsWords) {
  httplib::Client c = client();
  const std::string badPath = R"({"error" : "Invalid path: Invalid token in path"})";
  // The characters . # $ [ ] and control characters may not appear in a key. Some are
  // percent-encoded because a bare # would start a fragment and never reach the server, so the
  // check has to look at the decoded path.
  for (const char* key : {"a.b", "a%23b", "a$b", "a%5Bb", "a%5Db", "a%01b", "a%7Fb"}) {
    SCOPED_TRACE(key);
    auto reply = c.Put(db(own(a, key), a.idToken).c_str(), "1", "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->body, badPath);
  }
  std::string deep = "1";
  // Builds the value from the inside out, one object per turn. The place itself is 3 deep, so 31
  // turns put the leaf at 34, past the limit of 32.
  for (int i = 0; i < 31; ++i) deep = "{\"d\":" + deep + "}";
  EXPECT_EQ(c.Put(db(own(a, "deep"), a.idToken).c_str(), deep, "application/json")->status, 400)
      << "a leaf 31 levels below users/<id>/deep sits 34 deep";
  std::string fits = "1";
  // 29 turns below a place 3 deep put the leaf at exactly 32, the deepest level accepted.
  for (int i = 0; i < 29; ++i) fits = "{\"d\":" + fits + "}";
  EXPECT_EQ(c.Put(db(own(a, "deep"), a.idToken).c_str(), fits, "application/json")->status, 200) << "32 levels fit";
  // Brackets opened 200000 deep and never closed must get an ordinary 400. A parser that recursed
  // once for each bracket could run out of stack here.
  std::string hostile(200000, '[');
  EXPECT_EQ(c.Put(db(own(a, "x"), a.idToken).c_str(), hostile, "application/json")->status, 400);

  struct Case {
    const char* body;
    int status;
    const char* starts;
  };
  // In turn: an object left open, a dot in a key, a control character in a nested key, a dollar
  // sign in a key, and a second value after the first. A bad key is refused at any depth, not just
  // at the top.
  const Case bodies[] = {
      {"{\"ok\":1", 400, "{\"error\" : \"Invalid data; couldn't parse JSON"},
      {"{\"a.b\":1}", 400, "{\"error\" : \"Invalid data; key \\\"a.b\\\""},
      {"{\"a\":{\"b\\u0001\":1}}", 400, "{\"error\" : \"Invalid data; key"},
      {"{\"$x\":1}", 400, "{\"error\" : \"Invalid data; key"},
      {"1 2", 400, "{\"error\" : \"Invalid data; couldn't parse JSON"},
  };
  for (const Case& one : bodies) {
    SCOPED_TRACE(one.body);
    auto reply = c.Put(db(own(a, "x"), a.idToken).c_str(), one.body, "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, one.status);
    // Compares only the beginning, since the rest of the message may give details; rfind from
    // position 0 matches nowhere but at the start.
    EXPECT_EQ(reply->body.rfind(one.starts, 0), 0u) << reply->body;
  }
  // The 10 extra characters and the two quotes make the body 12 bytes longer than the limit.
  const std::string big = "\"" + std::string(options.maxBodyBytes + 10, 'x') + "\"";
  auto tooBig = c.Put(db(own(a, "x"), a.idToken).c_str(), big, "application/json");
  ASSERT_TRUE(tooBig);
  EXPECT_EQ(tooBig->status, 413);
  EXPECT_NE(tooBig->body.find("maximum size"), std::string::npos);
  // Every refused body was aimed at `x`, so null shows that not even a part of one was stored.
  EXPECT_EQ(c.Get(db(own(a, "x"), a.idToken).c_str())->body, "null") << "nothing refused was written";

  auto unordered = c.Get(db(own(a), a.idToken, "&limitToFirst=2").c_str());
  EXPECT_EQ(unordered->status, 400);
  EXPECT_EQ(unordered->body, R"({"error" : "orderBy must be defined when other query parameters are defined"})");
  // Here the order is given, but score has no index, so the query is refused instead of searched
  // the slow way. The message names both the field and the path.
  auto unindexed = c.Get(db(own(a), a.idToken, "&orderBy=%22score%22&equalTo=3").c_str());
  EXPECT_EQ(unindexed->status, 400);
  EXPECT_EQ(unindexed->body, "{\"error\" : \"Index not defined, add \\\".indexOn\\\": \\\"score\\\", for path \\\"" + own(a) +
                                 "\\\", to the rules\"}");
}

TEST_F(DatabaseTest, AMultiPathUpdateIsAllOrNothing) {
  httplib::Client c = client();
  c.Put(db(own(a), a.idToken).c_str(), R"({"score":1,"stars":2})", "application/json");
  c.Put(db(own(b), b.idToken).c_str(), R"({"score":5})", "application/json");
  const std::string before = c.Get(db(own(a), a.idToken).c_str())->body;

  // One place outside the own record refuses the whole update.
  auto across = c.Patch(db("/users", a.idToken).c_str(),
                        "{\"" + a.uid + "/score\":100,\"" + b.uid + "/score\":0}", "application/json");
  ASSERT_TRUE(across);
  EXPECT_EQ(across->status, 401);
  EXPECT_EQ(c.Get(db(own(a), a.idToken).c_str())->body, before);
  EXPECT_EQ(c.Get(db(own(b), b.idToken).c_str())->body, R"({"score":5})");

  // So do overlapping places and a bad key among good ones.
  auto overlap = c.Patch(db(own(a), a.idToken).c_str(), R"({"levels":{"x":1},"levels/y":2,"score":9})", "application/json");
  EXPECT_EQ(overlap->status, 400);
  auto badKey = c.Patch(db(own(a), a.idToken).c_str(), R"({"score":9,"st.ars":3})", "application/json");
  EXPECT_EQ(badKey->status, 400);
  // Both refused updates also carried a valid score of 9, so an unchanged record shows that the
  // good parts were dropped with the bad.
  EXPECT_EQ(c.Get(db(own(a), a.idToken).c_str())->body, before);

  // Within the own record, from above it, every place lands together.
  auto fine = c.Patch(db("/users", a.idToken).c_str(),
                      "{\"" + a.uid + "/score\":100,\"" + a.uid + "/levels/kStarsAchievedInLevel1/level\":1}", "application/json");
  EXPECT_EQ(fine->status, 200);
  EXPECT_EQ(c.Get(db(own(a), a.idToken).c_str())->body, R"({"levels":{"kStarsAchievedInLevel1":{"level":1}},"score":100,"stars":2})");
}

// The device keeps a level's last result; the record keeps its best, whatever place is written.
TEST_F(DatabaseTest, ALevelsStarsInTheRecordNeverGoDown) {
  httplib::Client c = client();
  // Builds an entry as the game stores it: level(1, 3) gives {"level":1,"starsAchieved":3}.
  const auto level = [](int n, int stars) {
    return "{\"level\":" + std::to_string(n) + ",\"starsAchieved\":" + std::to_string(stars) + "}";
  };
  // The starting point for all the cases: level 1 has 3 stars and level 2 has 1.
  const std::string levels = "{\"kStarsAchievedInLevel1\":" + level(1, 3) + ",\"kStarsAchievedInLevel2\":" + level(2, 1) + "}";
  ASSERT_EQ(c.Put(db(own(a), a.idToken).c_str(), "{\"score\":2,\"levelCompleted\":" + levels + "}", "application/json")->status, 200);
  const std::string one = "levelCompleted/kStarsAchievedInLevel1";
  const std::string before = c.Get(db(own(a), a.idToken).c_str())->body;

  struct Case {
    const char* what;
    std::function<httplib::Result()> call;
  };
  // Each call would lower level 1's 3 stars, remove them, or put something other than a number in
  // their place. They write at different heights, from the stars up to /users, because the rule
  // has to hold wherever the write enters the tree.
  const std::vector<Case> refused = {
      {"the level's entry, as the game writes it", [&] { return c.Put(db(own(a, one), a.idToken).c_str(), level(1, 2), "application/json"); }},
      {"the stars alone", [&] { return c.Put(db(own(a, one + "/starsAchieved"), a.idToken).c_str(), "1", "application/json"); }},
      {"the stars from the record", [&] {
         return c.Patch(db(own(a), a.idToken).c_str(), "{\"" + one + "/starsAchieved\":0}", "application/json");
       }},
      {"an entry patched into levelCompleted", [&] {
         return c.Patch(db(own(a, "levelCompleted"), a.idToken).c_str(), "{\"kStarsAchievedInLevel1\":" + level(1, 2) + "}",
                        "application/json");
       }},
      {"levelCompleted whole, one level lower and one higher", [&] {
         // Level 2 would rise from 1 to 3, but level 1 would fall from 3 to 2, and one level going
         // down is enough to refuse the whole write.
         return c.Put(db(own(a, "levelCompleted"), a.idToken).c_str(),
                      "{\"kStarsAchievedInLevel1\":" + level(1, 2) + ",\"kStarsAchievedInLevel2\":" + level(2, 3) + "}",
                      "application/json");
       }},
      {"the whole record", [&] {
         return c.Put(db(own(a), a.idToken).c_str(), "{\"score\":2,\"levelCompleted\":{\"kStarsAchievedInLevel1\":" + level(1, 0) + "}}",
                      "application/json");
       }},
      {"one place of a multi-path update", [&] {
         // The score and level 2's rise to 3 would be accepted alone; level 1's fall to 2 makes
         // the update fail as a whole.
         return c.Patch(db("/users", a.idToken).c_str(),
                        "{\"" + a.uid + "/score\":9,\"" + a.uid + "/levelCompleted/kStarsAchievedInLevel2/starsAchieved\":3,\"" +
                            a.uid + "/" + one + "/starsAchieved\":2}",
                        "application/json");
       }},
      {"the entry kept without its stars", [&] { return c.Put(db(own(a, one), a.idToken).c_str(), "{\"level\":1}", "application/json"); }},
      {"the stars deleted from the entry", [&] { return c.Delete(db(own(a, one + "/starsAchieved"), a.idToken).c_str()); }},
      {"the stars as text", [&] { return c.Put(db(own(a, one + "/starsAchieved"), a.idToken).c_str(), "\"3\"", "application/json"); }},
      {"an object in the stars' place", [&] {
         return c.Put(db(own(a, one + "/starsAchieved/best"), a.idToken).c_str(), "3", "application/json");
       }},
  };
  for (const Case& write : refused) {
    SCOPED_TRACE(write.what);
    auto reply = write.call();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(reply->body, R"({"error" : "Permission denied"})");
  }
  EXPECT_EQ(c.Get(db(own(a), a.idToken).c_str())->body, before) << "nothing of a refused write was kept";

  // These run in order and build on each other: level 2 goes from 1 to 2 and then to 3, while
  // level 3 is added with 0 stars, raised to 1 and finally removed.
  const std::vector<Case> accepted = {
      {"the same stars again", [&] { return c.Put(db(own(a, one), a.idToken).c_str(), level(1, 3), "application/json"); }},
      {"more stars, with another child of the record", [&] {
         return c.Patch(db(own(a), a.idToken).c_str(), "{\"levelCompleted/kStarsAchievedInLevel2/starsAchieved\":2,\"score\":3}",
                        "application/json");
       }},
      {"a new level's entry with no stars", [&] {
         return c.Put(db(own(a, "levelCompleted/kStarsAchievedInLevel3"), a.idToken).c_str(), level(3, 0), "application/json");
       }},
      {"another child of the record", [&] { return c.Put(db(own(a, "score"), a.idToken).c_str(), "1", "application/json"); }},
      {"the whole record with every level as good or better", [&] {
         return c.Put(db(own(a), a.idToken).c_str(),
                      "{\"score\":1,\"levelCompleted\":{\"kStarsAchievedInLevel1\":" + level(1, 3) + ",\"kStarsAchievedInLevel2\":" +
                          level(2, 3) + ",\"kStarsAchievedInLevel3\":" + level(3, 1) + "}}",
                      "application/json");
       }},
      {"a level's entry taken away", [&] {
         // Removing a whole entry is allowed, although removing just its stars, or writing it
         // without them, is refused above.
         return c.Delete(db(own(a, "levelCompleted/kStarsAchievedInLevel3"), a.idToken).c_str());
       }},
  };
  for (const Case& write : accepted) {
    SCOPED_TRACE(write.what);
    auto reply = write.call();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << reply->body;
  }
  // Level 3 is gone, level 1 kept its 3 stars and level 2 ended with 3.
  EXPECT_EQ(c.Get(db(own(a, "levelCompleted"), a.idToken).c_str())->body,
            "{\"kStarsAchievedInLevel1\":" + level(1, 3) + ",\"kStarsAchievedInLevel2\":" + level(2, 3) + "}");

  // Replayed for 1 star, then for 2: the device writes 2 (more than its last result), and a
  // reinstall restores the 3 the record kept.
  EXPECT_EQ(c.Put(db(own(a, one), a.idToken).c_str(), level(1, 2), "application/json")->status, 401);
  EXPECT_EQ(c.Get(db(own(a, one + "/starsAchieved"), a.idToken).c_str())->body, "3");
  // Another player's record keeps its own levels.
  EXPECT_EQ(c.Put(db(own(b, one), b.idToken).c_str(), level(1, 1), "application/json")->status, 200);
}

TEST_F(DatabaseTest, KeyQueriesAndTheirLimits) {
  httplib::Client c = client();
  // Written out of order on purpose, with keys that look like numbers: as text "10" would come
  // before "9", but such keys sort by value and ahead of the others.
  c.Put(db(own(a, "log"), a.idToken).c_str(), R"({"b":2,"a":1,"10":10,"9":9,"c":3})", "application/json");
  struct Case {
    const char* query;
    const char* expected;
  };
  // startAt and endAt include their ends, and limitToLast keeps the last two but still lists them
  // in ascending order. A range past the last key gives null, not an empty object.
  const Case cases[] = {
      {"&orderBy=%22%24key%22", R"({"9":9,"10":10,"a":1,"b":2,"c":3})"},
      {"&orderBy=%22%24key%22&limitToFirst=2", R"({"9":9,"10":10})"},
      {"&orderBy=%22%24key%22&limitToLast=2", R"({"b":2,"c":3})"},
      {"&orderBy=%22%24key%22&startAt=%22a%22&endAt=%22b%22", R"({"a":1,"b":2})"},
      {"&orderBy=%22%24key%22&equalTo=%22c%22", R"({"c":3})"},
      {"&orderBy=%22%24key%22&startAt=%22x%22", "null"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.query);
    auto reply = c.Get(db(own(a, "log"), a.idToken, one.query).c_str());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, one.expected);
  }
}

TEST_F(DatabaseTest, ConditionalWritesByETag) {
  httplib::Client c = client();
  c.Put(db(own(a, "score"), a.idToken).c_str(), "3", "application/json");
  // The ETag is asked for with this request header; it stands for the value as it was read, here
  // 3.
  auto read = c.Get(db(own(a, "score"), a.idToken).c_str(), {{"X-Firebase-ETag", "true"}});
  const std::string etag = read->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  // The value is still 3, so the tag matches and 4 is written. That makes the tag out of date for
  // the next attempt.
  auto won = c.Put(db(own(a, "score"), a.idToken).c_str(), {{"if-match", etag}}, "4", "application/json");
  EXPECT_EQ(won->status, 200);
  // Stands for a second client that also read 3. Its write is refused with 412, and the reply
  // brings the current value 4 with a different tag, so it can try again without another read.
  auto lost = c.Put(db(own(a, "score"), a.idToken).c_str(), {{"if-match", etag}}, "2", "application/json");
  EXPECT_EQ(lost->status, 412);
  EXPECT_EQ(lost->body, "4");
  EXPECT_NE(lost->get_header_value("ETag"), etag);
  EXPECT_EQ(c.Get(db(own(a, "score"), a.idToken).c_str())->body, "4");
}

TEST_F(DatabaseTest, AStreamPutsTheValueThenEachChange) {
  httplib::Client c = client();
  c.Put(db(own(a), a.idToken).c_str(), R"({"score":1})", "application/json");
  // Opened after the first write, so the first event carries the value already stored, with the
  // path "/" meaning the place the stream listens to.
  EventStream stream(server->port(), db(own(a), a.idToken));
  std::string name, data;
  ASSERT_TRUE(nextChange(stream, name, data));
  EXPECT_EQ(stream.status(), 200);
  EXPECT_EQ(name, "put");
  EXPECT_EQ(data, R"({"path":"/","data":{"score":1}})");

  c.Put(db(own(a, "score"), a.idToken).c_str(), "2", "application/json");
  ASSERT_TRUE(nextChange(stream, name, data));
  EXPECT_EQ(name, "put");
  // The path is relative to the stream's own place, so it is /score and not /users/<id>/score.
  EXPECT_EQ(data, R"({"path":"/score","data":2})");

  c.Patch(db(own(a), a.idToken).c_str(), R"({"stars":5,"score":null})", "application/json");
  ASSERT_TRUE(nextChange(stream, name, data));
  EXPECT_EQ(name, "patch");
  // A removed child is sent as null, so a listener knows to drop it; leaving it out would look
  // like no change.
  EXPECT_EQ(data, R"({"path":"/","data":{"score":null,"stars":5}})");

  // A multi-path update arrives as one patch whose keys are the places it changed, so a
  // listener never holds a record half written.
  c.Patch(db(own(a), a.idToken).c_str(), R"({"levels/one":1,"levels/two/stars":2})", "application/json");
  ASSERT_TRUE(nextChange(stream, name, data));
  EXPECT_EQ(name, "patch");
  EXPECT_EQ(data, R"({"path":"/","data":{"levels/one":1,"levels/two/stars":2}})");

  // Another player's writes are not this stream's business; keep-alives come while it is quiet.
  c.Put(db(own(b, "score"), b.idToken).c_str(), "9", "application/json");
  // Reads with next() and not nextChange(), since a keep-alive is what is expected. An event for
  // Bob's write would come first and fail the check on the name.
  ASSERT_TRUE(stream.next(name, data));
  EXPECT_EQ(name, "keep-alive");
  EXPECT_EQ(data, "null");

  // A stream below a place that is written over sees its new value whole.
  EventStream below(server->port(), db(own(a, "levels"), a.idToken));
  ASSERT_TRUE(nextChange(below, name, data));
  EXPECT_EQ(data, R"({"path":"/","data":{"one":1,"two":{"stars":2}}})");
  // Replaces the whole record, so `stars` and `levels/one` disappear. Both streams hear of this
  // one write, each with a path and value as seen from its own place.
  c.Put(db(own(a), a.idToken).c_str(), R"({"levels":{"two":2}})", "application/json");
  ASSERT_TRUE(nextChange(below, name, data));
  EXPECT_EQ(data, R"({"path":"/","data":{"two":2}})");
  ASSERT_TRUE(nextChange(stream, name, data));
  EXPECT_EQ(data, R"({"path":"/","data":{"levels":{"two":2}}})");
}

TEST_F(DatabaseTest, AStreamOfAnotherRecordIsRefused) {
  EventStream stream(server->port(), db(own(b), a.idToken));
  // A refused stream gets an ordinary error reply and ends; it is not left open without events.
  EXPECT_TRUE(stream.ended());
  EXPECT_EQ(stream.status(), 401);
}

TEST_F(DatabaseTest, AQueryStreamFollowsTheRecordItFinds) {
  httplib::Client c = client();
  c.Put(db(own(b), b.idToken).c_str(), "{\"userFBid\":\"" + b.playerId + "\",\"score\":1}", "application/json");
  // Alice listens to Bob's record through the one query she is allowed, so the stream follows the
  // same rule as a single read.
  EventStream stream(server->port(), db("/users", a.idToken, "&orderBy=%22userFBid%22&equalTo=%22" + b.playerId + "%22"));
  std::string name, data;
  ASSERT_TRUE(nextChange(stream, name, data));
  EXPECT_EQ(data, "{\"path\":\"/\",\"data\":{\"" + b.uid + "\":{\"score\":1,\"userFBid\":\"" + b.playerId + "\"}}}");
  c.Put(db(own(b, "score"), b.idToken).c_str(), "2", "application/json");
  ASSERT_TRUE(nextChange(stream, name, data));
  // Only the score changed, but the stream sends the query's whole result again with the path "/",
  // unlike a stream on a plain place, which would send /score.
  EXPECT_EQ(data, "{\"path\":\"/\",\"data\":{\"" + b.uid + "\":{\"score\":2,\"userFBid\":\"" + b.playerId + "\"}}}");
}

TEST_F(DatabaseTest, ManyStreamsAtOnce) {
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 40; ++i) streams.push_back(std::make_unique<EventStream>(server->port(), db(own(a), a.idToken)));
  std::string name, data;
  // Takes the opening value from every stream first. It also shows that each one is listening
  // before the write, and leaves the change as the next event to read.
  for (auto& stream : streams) ASSERT_TRUE(nextChange(*stream, name, data));
  client().Put(db(own(a, "score"), a.idToken).c_str(), "1", "application/json");
  for (auto& stream : streams) {
    ASSERT_TRUE(nextChange(*stream, name, data));
    EXPECT_EQ(data, R"({"path":"/score","data":1})");
  }
}

TEST_F(DatabaseTest, StopEndsOpenStreamsAtOnce) {
  EventStream first(server->port(), db(own(a), a.idToken));
  EventStream second(server->port(), db(own(b), b.idToken));
  std::string name, data;
  // Both streams must be delivering before the stop, or the test might only show that connections
  // still being opened are ended.
  ASSERT_TRUE(nextChange(first, name, data));
  ASSERT_TRUE(nextChange(second, name, data));
  // stop() runs on another thread so that the wait for it can have a limit; called directly, a
  // stop that hung would hang the test before anything was checked.
  auto stopped = std::async(std::launch::async, [this] { server->stop(); });
  // A bound well short of the 5 s a connection is kept waiting for another request.
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "stop returned";
  EXPECT_TRUE(first.ended()) << "the first stream's client saw the connection end";
  EXPECT_TRUE(second.ended()) << "the second stream's client saw the connection end";
  // The server must not be torn down while stop() is still running on the other thread, even when
  // the check above has failed.
  stopped.wait();
}

// A game running the server in its own process may set SIGPIPE back to its default: a client
// gone while a worker writes to it must still cost only that connection.
TEST_F(DatabaseTest, NoServerThreadCanBeKilledByABrokenPipe) {
  size_t serverThreads = 0;
  // Linux lists each thread of the process as a directory here, named by its thread id. The main
  // thread's id equals the process id, which is how the test's own thread is left out.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == std::to_string(::getpid())) continue;  // the test's own thread
    std::ifstream status(task.path() / "status");
    std::string line;
    // Stops at the line with the mask of blocked signals. If there is none, the check that follows
    // fails instead of reading a number from some other line.
    while (std::getline(status, line) && line.rfind("SigBlk:", 0) != 0) {
    }
    ASSERT_EQ(line.rfind("SigBlk:", 0), 0u) << task.path();
    // Skips the 7 characters of "SigBlk:"; stoull passes over the white space after them and reads
    // the mask as hexadecimal.
    const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
    // Signal n is bit n - 1 of the mask. SIGPIPE is 13 on common Linux platforms, so the bit is 1
    // << 12, or 0x1000. A blocked SIGPIPE stays pending, and the write just fails with EPIPE.
    EXPECT_TRUE(blocked & (1ull << (SIGPIPE - 1))) << "thread " << task.path().filename() << " can take SIGPIPE";
    ++serverThreads;
  }
  // Without this the loop would also pass if it had found no threads at all. It also fails if a
  // thread beyond the server's own count is running.
  EXPECT_EQ(serverThreads, server->threadCount()) << "the threads that serve the connections";
}

}  // namespace
}  // namespace servertest
