// Whose a record is (userFBid names its writer's own social player, and a record that does not
// is never served as a friend), the operator's token, and the REST details that the hosted
// services' clients and command-line tool rely on.

#include <regex>

#include "Database.h"
#include "ServerFixture.h"
#include "Store.h"

namespace servertest {
namespace {

using nibblebox::server::Change;
using nibblebox::server::Node;

// Answers are compared byte for byte, so the space before the colon counts.
const std::string denied = R"({"error" : "Permission denied"})";

// Every test begins with a running server on which Ada and Mallory are signed in and have no
// records yet. Requests made with their tokens show what the rules let through, and `plant` goes
// past the rules by writing to the store directly. As `plant` restarts the server, a client or
// stream made before it should not be used after it, while the players' tokens stay good.
class RulesTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    startServer();
    ada = signIn("Ada");
    mallory = signIn("Mallory");
  }
  // The record a stranger would write to pass as Ada, her friends' first friend at level 108.
  std::string posingAsAda() const {
    // The port is the one in use at the time of the call. A test that needs the same text after a
    // restart has to keep the string, since the port may differ then.
    return R"({"userFBid":")" + ada.playerId + R"(","userName":"Ada","score":108,"profileImageUrl":"http://127.0.0.1:)" +
           std::to_string(server->port()) + R"(/probe"})";
  }
  // Records written straight into the store, as a server without today's rules let them be
  // written: the server is stopped for it and started again.
  void plant(const std::string& uid, const std::string& json) {
    // A data directory serves one server at a time, so the running one has to let go of it before
    // the store can be opened here.
    server->stop();
    {
      // The inner block ends the database and then the store before the server starts again and
      // needs the directory for itself.
      nibblebox::server::Store store([](const std::string&) {});
      std::string error;
      ASSERT_TRUE(store.open(dataDir.string(), error)) << error;
      nibblebox::server::Database database(store, [](const std::string&) {});
      Node value;
      ASSERT_EQ(nibblebox::server::parseJson(json, 30, value).fault, nibblebox::server::ParseResult::Fault::None);
      ASSERT_TRUE(database.write({Change{{"users", uid}, value}}));
    }
    startServer();
  }
  std::string friendQuery(const std::string& socialId) const {
    // %22 is a double quote: for the id 42 the server reads orderBy="userFBid" and equalTo="42", a
    // string and not a number. The leading '&' is there because the query is added behind the
    // token parameter.
    return "&orderBy=%22userFBid%22&equalTo=%22" + socialId + "%22";
  }
  SignedIn ada, mallory;
};

// The next event that is not a keep-alive, within 3 s.
bool nextChange(EventStream& stream, std::string& name, std::string& data) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The time is looked at between events, so a stream that sends nothing but keep-alives cannot
  // hold a test for ever. After a false return, `name` and `data` are not to be relied on.
  while (std::chrono::steady_clock::now() < end && stream.next(name, data)) {
    if (name != "keep-alive") return true;
  }
  return false;
}

long long nowMs() {
  // The wall clock, not the steady one, because the result is compared with the times the server
  // stamps on records.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(RulesTest, ARecordNamesOnlyItsWritersOwnSocialPlayer) {
  httplib::Client c = client();
  const std::string adaId = "\"" + ada.playerId + "\"";
  struct Case {
    const char* what;
    // The request is held back as a call, so that it goes out inside the loop, after the case
    // before it has been checked.
    std::function<httplib::Result()> call;
  };
  // The cases reach userFBid from the place itself, from its parent, through path-like keys from
  // /users and the root, by an overridden method and from below. In the number case Mallory's id
  // is right, but it is sent without quotes, and the rule wants a string.
  const std::vector<Case> refused = {
      {"the whole record", [&] { return c.Put(db(own(mallory), mallory.idToken).c_str(), posingAsAda(), "application/json"); }},
      {"userFBid alone", [&] { return c.Put(db(own(mallory, "userFBid"), mallory.idToken).c_str(), adaId, "application/json"); }},
      {"a patch of the record, with a harmless child",
       [&] { return c.Patch(db(own(mallory), mallory.idToken).c_str(), "{\"score\":5,\"userFBid\":" + adaId + "}", "application/json"); }},
      {"a multi-path patch of the users",
       [&] { return c.Patch(db("/users", mallory.idToken).c_str(), "{\"" + mallory.uid + "/userFBid\":" + adaId + "}", "application/json"); }},
      {"a patch of the root", [&] { return c.Patch(db("/", mallory.idToken).c_str(), "{\"users/" + mallory.uid + "\":" + posingAsAda() + "}", "application/json"); }},
      {"a POST that overrides its method",
       [&] { return c.Post(db(own(mallory), mallory.idToken).c_str(), {{"X-HTTP-Method-Override", "PUT"}}, posingAsAda(), "application/json"); }},
      {"the own id as a number",
       [&] { return c.Put(db(own(mallory, "userFBid"), mallory.idToken).c_str(), mallory.playerId, "application/json"); }},
      {"an object below userFBid",
       [&] { return c.Put(db(own(mallory, "userFBid/0"), mallory.idToken).c_str(), "\"" + mallory.playerId + "\"", "application/json"); }},
      {"a push below userFBid",
       [&] { return c.Post(db(own(mallory, "userFBid"), mallory.idToken).c_str(), "\"" + mallory.playerId + "\"", "application/json"); }},
  };
  for (const Case& one : refused) {
    SCOPED_TRACE(one.what);
    auto reply = one.call();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(reply->body, denied);
    // The record must still be null as a whole: in the patch with "score":5 the permitted child
    // may not be written when its neighbour is refused.
    EXPECT_EQ(c.Get(db(own(mallory), mallory.idToken).c_str())->body, "null") << "nothing refused was written";
  }

  // The own social id, written any way, and taking it away again.
  const std::string mine = "\"" + mallory.playerId + "\"";
  // These run one after another on the same record. The first stores the score as well, and the
  // later ones set, delete, set and delete userFBid, so {"score":3} is left at the end.
  const std::vector<Case> allowed = {
      {"the whole record", [&] { return c.Put(db(own(mallory), mallory.idToken).c_str(), "{\"userFBid\":" + mine + ",\"score\":3}", "application/json"); }},
      {"userFBid alone", [&] { return c.Put(db(own(mallory, "userFBid"), mallory.idToken).c_str(), mine, "application/json"); }},
      {"a patch", [&] { return c.Patch(db(own(mallory), mallory.idToken).c_str(), "{\"userFBid\":" + mine + "}", "application/json"); }},
      {"a patch that deletes it", [&] { return c.Patch(db(own(mallory), mallory.idToken).c_str(), R"({"userFBid":null})", "application/json"); }},
      {"a put again", [&] { return c.Put(db(own(mallory, "userFBid"), mallory.idToken).c_str(), mine, "application/json"); }},
      {"a delete", [&] { return c.Delete(db(own(mallory, "userFBid"), mallory.idToken).c_str()); }},
  };
  for (const Case& one : allowed) {
    SCOPED_TRACE(one.what);
    auto reply = one.call();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << reply->body;
  }
  EXPECT_EQ(c.Get(db(own(mallory), mallory.idToken).c_str())->body, R"({"score":3})");
}

TEST_F(RulesTest, RecordsThatBreakTheRuleAreNotServedAsFriends) {
  const SignedIn bob = signIn("Bob");
  // The keys are in alphabetical order, the order the server answers in, because the bodies are
  // compared as text.
  const std::string adasRecord = R"({"score":12,"userFBid":")" + ada.playerId + R"(","userName":"Ada"})";
  ASSERT_EQ(client().Put(db(own(ada), ada.idToken).c_str(), adasRecord, "application/json")->status, 200);
  // The same record is refused when it comes by a request, which is why it has to be planted
  // below.
  EXPECT_EQ(client().Put(db(own(mallory), mallory.idToken).c_str(), posingAsAda(), "application/json")->status, 401);

  // Written before the rule: Mallory posing as Ada, and a record of a user no sign-in made.
  plant(mallory.uid, posingAsAda());
  plant("NoSignInEverMadeThisUser0001", posingAsAda());
  httplib::Client c = client();
  // Three records in the store now carry Ada's id, and the one under her own uid is the one that
  // may come back.
  const std::string onlyAda = "{\"" + ada.uid + "\":" + adasRecord + "}";
  // A range that starts and ends at the same id asks for the same records as equalTo. The limit of
  // 5 is above the three that match, so it cannot hide the wrong ones by itself.
  const std::vector<std::pair<const char*, std::string>> asked = {
      {"equalTo", friendQuery(ada.playerId)},
      {"startAt and endAt", "&orderBy=%22userFBid%22&startAt=%22" + ada.playerId + "%22&endAt=%22" + ada.playerId + "%22"},
      {"with a limit", friendQuery(ada.playerId) + "&limitToFirst=5"},
  };
  for (const auto& [what, query] : asked) {
    SCOPED_TRACE(what);
    auto found = c.Get(db("/users", bob.idToken, query).c_str());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->body, onlyAda);
  }
  // Mallory's own id finds nothing, for the planted record replaced hers and names Ada.
  EXPECT_EQ(c.Get(db("/users", bob.idToken, friendQuery(mallory.playerId)).c_str())->body, "null")
      << "a record that names another player is nobody's friend";
  EXPECT_NE(c.Get(db(own(mallory), mallory.idToken).c_str())->body.find("\"score\":108"), std::string::npos)
      << "its owner still reads it";

  // A stream of the query: the first value, and again after writes to both records.
  EventStream stream(server->port(), db("/users", bob.idToken, friendQuery(ada.playerId)));
  std::string name, data;
  ASSERT_TRUE(nextChange(stream, name, data));
  EXPECT_EQ(data, "{\"path\":\"/\",\"data\":" + onlyAda + "}");
  // This write touches a record that the query does not show, so it must send no event. The next
  // event read is therefore the one for Ada's write: had Mallory's caused one, it would come first
  // and still show Ada's score as 12.
  ASSERT_EQ(c.Put(db(own(mallory, "score"), mallory.idToken).c_str(), "107", "application/json")->status, 200);
  ASSERT_EQ(c.Put(db(own(ada, "score"), ada.idToken).c_str(), "13", "application/json")->status, 200);
  ASSERT_TRUE(nextChange(stream, name, data));
  EXPECT_EQ(data, "{\"path\":\"/\",\"data\":{\"" + ada.uid + "\":{\"score\":13,\"userFBid\":\"" + ada.playerId +
                      "\",\"userName\":\"Ada\"}}}");
}

TEST_F(RulesTest, APatchOfNullRemovesThePlace) {
  httplib::Client c = client();
  c.Put(db(own(ada), ada.idToken).c_str(), R"({"keep":1,"x":{"a":1,"b":{"c":2}}})", "application/json");
  // Opened after the first write, so its first event is the record as it stands; that one is read
  // off before the removal.
  EventStream stream(server->port(), db(own(ada), ada.idToken));
  std::string name, data;
  ASSERT_TRUE(nextChange(stream, name, data));

  // As the hosted command-line tool's remove sends it.
  auto removed = c.Patch(db(own(ada, "x"), ada.idToken, "&print=silent&writeSizeLimit=tiny&disableTriggers=false").c_str(),
                         "null", "text/plain");
  ASSERT_TRUE(removed);
  // print=silent turns the answer into a 204. The plain patch further down, without it, answers
  // 200 and "null".
  EXPECT_EQ(removed->status, 204);
  EXPECT_EQ(c.Get(db(own(ada), ada.idToken).c_str())->body, R"({"keep":1})");
  ASSERT_TRUE(nextChange(stream, name, data));
  // Watchers see the removal as a put of null at the place, although the request was a patch.
  EXPECT_EQ(name, "put");
  EXPECT_EQ(data, R"({"path":"/x","data":null})");

  // Blanks and line breaks around the null do not change its meaning.
  auto plain = c.Patch(db(own(ada, "keep"), ada.idToken).c_str(), " null\n", "application/json");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body, "null");
  // "keep" was the last child left, and a record without children is no record, so it reads as
  // null.
  EXPECT_EQ(c.Get(db(own(ada), ada.idToken).c_str())->body, "null");

  c.Put(db(own(mallory, "score"), mallory.idToken).c_str(), "4", "application/json");
  // Deleting by null is a write like any other: Ada may not do it to Mallory's record, and the
  // score stays.
  auto others = c.Patch(db(own(mallory), ada.idToken).c_str(), "null", "text/plain");
  EXPECT_EQ(others->status, 401);
  EXPECT_EQ(c.Get(db(own(mallory), mallory.idToken).c_str())->body, R"({"score":4})");
}

TEST_F(RulesTest, AShallowReadShowsKeysOnly) {
  httplib::Client c = client();
  c.Put(db(own(ada), ada.idToken).c_str(), R"({"levels":{"one":{"stars":3}},"name":"Ada","score":4,"won":true})",
        "application/json");
  struct Case {
    std::string path, extra;
    const char* expected;
  };
  // A child that is an object shrinks to true, while plain values are shown as they are: "levels"
  // becomes true but "score" stays 4. The true of "won" is its real value. Asked for a plain value
  // itself, a shallow read gives that value.
  const Case cases[] = {
      {own(ada), "&shallow=true", R"({"levels":true,"name":"Ada","score":4,"won":true})"},
      {own(ada, "levels"), "&shallow=true", R"({"one":true})"},
      {own(ada, "score"), "&shallow=true", "4"},
      {own(ada, "nothing"), "&shallow=true", "null"},
      {own(ada, "levels"), "&shallow=false", R"({"one":{"stars":3}})"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.path + one.extra);
    auto reply = c.Get(db(one.path, ada.idToken, one.extra).c_str());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, one.expected);
  }
}

TEST_F(RulesTest, APostCanStandForAnotherMethod) {
  httplib::Client c = client();
  c.Put(db(own(ada), ada.idToken).c_str(), R"({"a":1,"b":2})", "application/json");
  struct Case {
    const char* method;
    const char* body;
    int status;
    const char* reply;
    const char* after;
  };
  // The rows build on each other, from {"a":1,"b":2}: PATCH merges b and c into it, PUT replaces
  // the lot with d, GET is refused and changes nothing, and DELETE leaves null.
  const Case cases[] = {
      {"PATCH", R"({"b":3,"c":4})", 200, R"({"b":3,"c":4})", R"({"a":1,"b":3,"c":4})"},
      {"PUT", R"({"d":5})", 200, R"({"d":5})", R"({"d":5})"},
      {"GET", "", 400, R"({"error" : "X-HTTP-Method-Override must be PUT, PATCH or DELETE"})", R"({"d":5})"},
      {"DELETE", "", 200, "null", "null"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.method);
    auto reply = c.Post(db(own(ada), ada.idToken).c_str(), {{"X-HTTP-Method-Override", one.method}}, one.body, "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, one.status);
    EXPECT_EQ(reply->body, one.reply);
    EXPECT_EQ(c.Get(db(own(ada), ada.idToken).c_str())->body, one.after);
  }
  // The override changes the method and not the rights: Ada's token still cannot write to
  // Mallory's record.
  auto others = c.Post(db(own(mallory), ada.idToken).c_str(), {{"X-HTTP-Method-Override", "PUT"}}, "1", "application/json");
  EXPECT_EQ(others->status, 401);
}

TEST_F(RulesTest, AKeyQueryTakesOnlyStringBounds) {
  httplib::Client c = client();
  c.Put(db(own(ada, "log"), ada.idToken).c_str(), R"({"a":1,"b":2,"c":3})", "application/json");
  const std::string invalid = R"({"error" : "Provided key index type is invalid, must be string"})";
  // The bounds without quotes are numbers, true or null. In the last entry one bound is a proper
  // string, and the other being a number is enough to refuse the query.
  for (const char* bounds : {"&startAt=1", "&endAt=2", "&equalTo=1", "&equalTo=true", "&startAt=null", "&startAt=%22a%22&endAt=2"}) {
    SCOPED_TRACE(bounds);
    auto reply = c.Get(db(own(ada, "log"), ada.idToken, std::string("&orderBy=%22%24key%22") + bounds).c_str());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->body, invalid);
  }
  // Both ends belong to the range, so "a" to "b" gives a and b and leaves out c.
  EXPECT_EQ(c.Get(db(own(ada, "log"), ada.idToken, "&orderBy=%22%24key%22&startAt=%22a%22&endAt=%22b%22").c_str())->body,
            R"({"a":1,"b":2})");
}

TEST_F(RulesTest, ServerTimestampsAreFilledIn) {
  httplib::Client c = client();
  EventStream stream(server->port(), db(own(ada), ada.idToken));
  std::string name, data;
  ASSERT_TRUE(nextChange(stream, name, data));

  // The time is taken on both sides of the request, so that the server's stamp has to fall between
  // the two.
  const long long before = nowMs();
  auto put = c.Put(db(own(ada), ada.idToken).c_str(),
                   R"({"seen":{".sv":"timestamp"},"deep":{"at":{".sv":"timestamp"}},"list":[{".sv":"timestamp"}],"n":1})",
                   "application/json");
  const long long after = nowMs();
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 200) << put->body;
  std::smatch match;
  // The children come back in alphabetical order, whatever order they were sent in, and each
  // placeholder, also the ones in an object and a list, has become a bare number.
  ASSERT_TRUE(std::regex_match(put->body, match, std::regex(R"(\{"deep":\{"at":(\d+)\},"list":\[(\d+)\],"n":1,"seen":(\d+)\})")))
      << put->body;
  const long long stamped = std::stoll(match[1].str());
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
  EXPECT_EQ(match[2].str(), match[1].str()) << "one time for the whole write";
  EXPECT_EQ(match[3].str(), match[1].str());
  EXPECT_EQ(c.Get(db(own(ada), ada.idToken).c_str())->body, put->body) << "stored as answered";
  ASSERT_TRUE(nextChange(stream, name, data));
  // The stream carries the number as well, never the placeholder, so watchers and the writer see
  // the same value.
  EXPECT_EQ(data, "{\"path\":\"/\",\"data\":" + put->body + "}");

  auto patch = c.Patch(db(own(ada), ada.idToken).c_str(), R"({"deep/at":{".sv":"timestamp"}})", "application/json");
  ASSERT_TRUE(patch);
  ASSERT_EQ(patch->status, 200) << patch->body;
  // The reply repeats the key of the patch, "deep/at", as it was sent, with the time filled in.
  ASSERT_TRUE(std::regex_match(patch->body, match, std::regex(R"(\{"deep/at":(\d+)\})"))) << patch->body;
  // Equal is allowed, since both writes may fall within the same millisecond.
  EXPECT_GE(std::stoll(match[1].str()), stamped);
  EXPECT_EQ(c.Get(db(own(ada, "deep/at"), ada.idToken).c_str())->body, match[1].str());
  ASSERT_TRUE(nextChange(stream, name, data));
  EXPECT_EQ(name, "patch");
  EXPECT_EQ(data, "{\"path\":\"/\",\"data\":" + patch->body + "}");

  const std::string stored = c.Get(db(own(ada), ada.idToken).c_str())->body;
  // Each body comes close to a timestamp placeholder: another operation's name, an extra key
  // beside .sv, an object in place of the name, a null, and a misspelt key. None may be stored as
  // ordinary data.
  for (const char* body : {R"({"t":{".sv":"increment"}})", R"({"t":{".sv":"timestamp","x":1}})", R"({"t":{".sv":{"increment":1}}})",
                           R"({"t":{".sv":null}})", R"({"t":{".sv.":"timestamp"}})"}) {
    SCOPED_TRACE(body);
    auto reply = c.Put(db(own(ada, "bad"), ada.idToken).c_str(), body, "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    // Only the beginning of the message is checked; the reason after the semicolon may differ from
    // case to case.
    EXPECT_EQ(reply->body.rfind("{\"error\" : \"Invalid data;", 0), 0u) << reply->body;
  }
  EXPECT_EQ(c.Patch(db(own(ada), ada.idToken).c_str(), R"({".sv":"timestamp"})", "application/json")->status, 400)
      << "a children update names places, and .sv is none";
  EXPECT_EQ(c.Get(db(own(ada), ada.idToken).c_str())->body, stored) << "nothing refused was written";
}

TEST_F(RulesTest, TheOperatorsTokenReadsAndWritesEverything) {
  const std::string token = "operator-token-8c1f4e";
  options.adminToken = token;
  // `SetUp` started the server without the token, so it takes a restart for the option to count.
  startServer();
  const httplib::Headers bearer{{"Authorization", "Bearer " + token}};
  ASSERT_EQ(client().Put(db(own(ada), ada.idToken).c_str(),
                  R"({"userFBid":")" + ada.playerId + R"(","levelCompleted":{"kStarsAchievedInLevel1":{"level":1,"starsAchieved":3}}})",
                  "application/json")->status, 200);
  // The record and the probe address are made before `plant` restarts the server, so both hold the
  // same port, even if the server has another one afterwards.
  const std::string planted = posingAsAda();
  const std::string probe = "http://127.0.0.1:" + std::to_string(server->port()) + "/probe";
  plant(mallory.uid, planted);
  httplib::Client c = client();

  // A repair: Mallory's record put right, and Ada's stars taken back, which no player may do.
  auto repaired = c.Patch((own(mallory) + ".json").c_str(), bearer, R"({"userFBid":"someone else","score":1})", "application/json");
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->status, 200) << repaired->body;
  auto lowered = c.Put((own(ada, "levelCompleted/kStarsAchievedInLevel1/starsAchieved") + ".json").c_str(), bearer, "1", "application/json");
  ASSERT_TRUE(lowered);
  EXPECT_EQ(lowered->status, 200) << lowered->body;
  // A backup, with the token as a parameter as well.
  auto whole = c.Get(("/.json?auth=" + token).c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_NE(whole->body.find("\"starsAchieved\":1"), std::string::npos) << whole->body;
  EXPECT_NE(whole->body.find("\"userFBid\":\"someone else\""), std::string::npos) << whole->body;
  // Queries beyond a player's: any range of userFBid, and every record that matches.
  auto range = c.Get("/users.json?orderBy=%22userFBid%22&startAt=%22a%22&limitToFirst=1", bearer);
  ASSERT_TRUE(range);
  // The repair was a patch: userFBid and score are new, while the picture address and the name are
  // still those of the planted record.
  EXPECT_EQ(range->body, "{\"" + mallory.uid + "\":{\"profileImageUrl\":\"" + probe +
                             "\",\"score\":1,\"userFBid\":\"someone else\",\"userName\":\"Ada\"}}");
  plant("NoSignInEverMadeThisUser0001", R"({"userFBid":"x"})");
  httplib::Client after = client();
  // No sign-in made this uid, and a player's query would leave the record out; the operator's
  // query shows it.
  EXPECT_EQ(after.Get("/users.json?orderBy=%22userFBid%22&equalTo=%22x%22", bearer)->body,
            R"({"NoSignInEverMadeThisUser0001":{"userFBid":"x"}})");

  // Still refused: bad paths and bodies, and any other token.
  EXPECT_EQ(after.Put("/users/a.b.json", bearer, "1", "application/json")->status, 400);
  EXPECT_EQ(after.Put("/users/x.json", bearer, "{\"a\":", "application/json")->status, 400);
  // One character too many, one too few, another word, and the valid token of a player: the
  // operator's token has to match exactly, and a player may not read the root.
  for (const std::string& other : {token + "x", token.substr(0, token.size() - 1), std::string("owner"), ada.idToken}) {
    SCOPED_TRACE(other);
    auto reply = after.Get("/.json", {{"Authorization", "Bearer " + other}});
    EXPECT_EQ(reply->status, 401);
  }
  std::lock_guard<std::mutex> lock(logMutex);
  // One request above carried the token in its address, so this also covers the logging of request
  // lines.
  for (const std::string& line : logLines) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST_F(RulesTest, TheHostedCommandLineToolOnALocalServer) {
  client().Put(db(own(ada), ada.idToken).c_str(), R"({"score":3,"levels":{"one":1}})", "application/json");
  const httplib::Headers owner{{"Authorization", "Bearer owner"}};
  EXPECT_EQ(client().Get("/.json?shallow=true", owner)->status, 401) << "no admin token unless one is set";

  options.adminToken = "owner";
  startServer();
  httplib::Client c = client();
  auto keys = c.Get("/users.json?shallow=true", owner);
  ASSERT_TRUE(keys);
  // Mallory is signed in but has written nothing, so Ada's uid is the one key under /users.
  EXPECT_EQ(keys->body, "{\"" + ada.uid + "\":true}");
  auto removed = c.Patch((own(ada, "levels") + ".json?print=silent&writeSizeLimit=tiny&disableTriggers=false").c_str(), owner,
                         "null", "text/plain");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 204);
  EXPECT_EQ(c.Get(db(own(ada), ada.idToken).c_str())->body, R"({"score":3})");

  // Only a server that this machine alone can reach takes one.
  server->stop();
  // All IPv4 interfaces, all IPv6 interfaces, and one address in a local network.
  // `options.adminToken` is still set from above, and together with any of these the start must
  // fail.
  for (const char* address : {"0.0.0.0", "::", "192.168.1.10"}) {
    SCOPED_TRACE(address);
    options.bindAddress = address;
    nibblebox::server::Server open(options);
    EXPECT_FALSE(open.start());
    EXPECT_NE(open.lastError().find("loopback"), std::string::npos) << open.lastError();
    // Port 0 shows that no listener is left open after the refusal.
    EXPECT_EQ(open.port(), 0);
  }
}

}  // namespace
}  // namespace servertest
