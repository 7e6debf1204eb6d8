// The clients' reading of what comes over the wire, from canned bytes: event streams, the
// changes they make to a listener's copy, score pages, paths, and the PKCE challenge.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "EventStream.h"
#include "Wire.h"
#include "services/Leaderboards.h"

using namespace services;

namespace {

rapidjson::Document json(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

// Applies the events in order to one tree and returns it as text; a name other than "put" is taken
// as a patch. Each message's document dies with its turn of the loop while the tree lives on, so
// the tree must not keep references into it.
std::string afterEvents(const std::string& start, const std::vector<std::pair<std::string, std::string>>& events) {
  rapidjson::Document tree = json(start);
  for (const auto& [name, message] : events) {
    rapidjson::Document m = json(message);
    if (name == "put") stream::applyPut(tree, m["path"].GetString(), m["data"]);
    else stream::applyPatch(tree, m["path"].GetString(), m["data"]);
  }
  return wire::toJson(tree);
}

}  // namespace

TEST(EventStreamTest, LinesBecomeEventsWhateverEndsThem) {
  // The HTTP client hands lines without their ends, so \n\n, \r\r and \r\n\r\n all arrive as
  // an empty line.
  stream::Parser parser;
  // One parser takes all the lines, since an event is spread over several and its parts have to be
  // remembered between calls.
  std::vector<stream::Event> got;
  const std::vector<std::string> lines = {"",  // a stream's opening blank line completes nothing
                                          "event: put", "data: {\"path\":\"/\",\"data\":1}", "",
                                          ": a comment", "event: keep-alive", "data: null", "", "",
                                          "event:patch", "data:{\"path\":\"/a\",", "data: \"data\":{}}", "",
                                          "event: cancel", "data: permission denied", "",
                                          "event: put", "data: {\"path\":\"/\""};  // cut off: never completes
  for (const std::string& line : lines) {
    // A fresh event for each line; it is looked at just when line() returns true, which means that
    // a blank line has completed it.
    stream::Event e;
    if (parser.line(line, e)) got.push_back(e);
  }
  // The four are put, keep-alive, patch and cancel. The opening blank line, the second blank after
  // keep-alive and the unfinished last put add nothing, and the comment line does not disturb the
  // event after it.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].name, "put");
  EXPECT_EQ(got[0].data, "{\"path\":\"/\",\"data\":1}");
  EXPECT_EQ(got[1].name, "keep-alive");
  EXPECT_EQ(got[2].name, "patch");
  // Two data lines are joined with a newline. One space after the colon is dropped if there is
  // one, so "event:patch" and "event: cancel" both give clean names.
  EXPECT_EQ(got[2].data, "{\"path\":\"/a\",\n\"data\":{}}");
  EXPECT_EQ(got[3].name, "cancel");
}

TEST(EventStreamTest, PutsAndPatchesChangeTheLocalCopyAtTheirPath) {
  struct Case {
    const char* name;
    std::string start;
    std::vector<std::pair<std::string, std::string>> events;
    std::string expected;
  };
  // Null and an empty object both mean removal, and parents left empty go too: taking c out of
  // {"a":{"b":{"c":1}},"d":2} empties b, then a, and leaves {"d":2}. When nothing is left the
  // whole tree becomes null.
  const std::vector<Case> cases = {
      {"whole value", "null", {{"put", R"({"path":"/","data":{"a":1}})"}}, R"({"a":1})"},
      {"deep put makes its parents", "null", {{"put", R"({"path":"/x/y/z","data":"v"})"}}, R"({"x":{"y":{"z":"v"}}})"},
      {"put over a leaf", R"({"x":5})", {{"put", R"({"path":"/x/y","data":true})"}}, R"({"x":{"y":true}})"},
      {"null removes and prunes", R"({"a":{"b":{"c":1}},"d":2})", {{"put", R"({"path":"/a/b/c","data":null})"}}, R"({"d":2})"},
      {"removing the last child leaves null", R"({"a":1})", {{"put", R"({"path":"/a","data":null})"}}, "null"},
      {"patch merges children", R"({"a":1,"b":{"c":2}})", {{"patch", R"({"path":"/b","data":{"d":3,"c":null}})"}},
       R"({"a":1,"b":{"d":3}})"},
      {"patch with multi-path keys", R"({"u":{"n":"x"}})", {{"patch", R"({"path":"/","data":{"u/l/3":7,"u/n":"y"}})"}},
       R"({"u":{"n":"y","l":{"3":7}}})"},
      {"empty object put is a removal", R"({"a":1,"b":2})", {{"put", R"({"path":"/a","data":{}})"}}, R"({"b":2})"},
  };
  // Compared as text, so the order of keys counts: a replaced child such as n keeps its place and
  // the new l comes after it.
  for (const Case& c : cases) EXPECT_EQ(afterEvents(c.start, c.events), c.expected) << c.name;
}

TEST(WireTest, PathsWithTheDatabasesForbiddenCharactersAreRefused) {
  // pathProblem returns a description, and an empty one means that the path is accepted. Besides .
  // # $ [ and ] the control characters are refused, 0x7f included.
  for (const char* bad : {"users/a.b", "users/#1", "a$b", "a[0]", "x]", "tab\there", "nl\n", "del\x7f"})
    EXPECT_FALSE(wire::pathProblem(bad).empty()) << bad;
  // Empty segments, spaces, non-ASCII letters and characters special to URLs are all allowed,
  // because encoding deals with them afterwards.
  for (const char* good : {"", "/", "users/abc", "/users/abc/", "levels//3", "names/Zoë Ü", "a b%c?d&e"})
    EXPECT_TRUE(wire::pathProblem(good).empty()) << good;
  // Empty segments vanish, so the double slash becomes one and the last slash goes. The ë is two
  // bytes in UTF-8 and gives %C3%AB; an unescaped ? would start the query.
  EXPECT_EQ(wire::encodedPath("/users//Zoë a?b/"), "/users/Zo%C3%AB%20a%3Fb");
}

TEST(WireTest, FormFieldsAndPercentEncodingRoundTrip) {
  const std::string body = wire::formBody({{"code", "a b&c=d"}, {"state", "xyz"}, {"empty", ""}});
  // The & and = inside the value are escaped, or the reader would split "a b&c=d" into two fields.
  // A space becomes %20 and not a plus.
  EXPECT_EQ(body, "code=a%20b%26c%3Dd&state=xyz&empty=");
  EXPECT_EQ(wire::formField(body, "code"), "a b&c=d");
  EXPECT_EQ(wire::formField(body, "state"), "xyz");
  // A missing field reads as empty text, not as an error.
  EXPECT_EQ(wire::formField(body, "missing"), "");
  EXPECT_EQ(wire::percentDecode("%zz%4"), "%zz%4");  // broken escapes are kept as they are
}

TEST(WireTest, PkceChallengeIsTheStandardOne) {
  // The worked example of the PKCE standard.
  EXPECT_EQ(wire::pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::string a = wire::randomToken(32);
  // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding.
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, wire::randomToken(32));
  // These characters need no escaping in a URL, so a token can go into an address as it is.
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
}

TEST(WireTest, ErrorShapesOfEachService) {
  // The code is the part before the colon; the explanation after it is cut off, so callers can
  // compare codes exactly.
  EXPECT_EQ(wire::signInErrorCode(R"({"error":{"code":400,"message":"INVALID_ID_TOKEN : expired","errors":[]}})"), "INVALID_ID_TOKEN");
  EXPECT_EQ(wire::signInErrorCode("<html>"), "");
  EXPECT_EQ(wire::databaseErrorText(R"({"error" : "Permission denied"})"), "Permission denied");
  std::string message;
  int code = 0;
  ASSERT_TRUE(wire::socialError(R"({"error":{"message":"Invalid OAuth access token.","type":"OAuthException","code":190}})", message, code));
  EXPECT_EQ(message, "Invalid OAuth access token.");
  EXPECT_EQ(code, 190);
  // The error has to be an object. Plain text there, the shape the database uses, is not taken for
  // a social error.
  EXPECT_FALSE(wire::socialError(R"({"error":"x"})", message, code));
}

TEST(ScoresPageTest, APageOfScoresWithThePlayersOwnEntry) {
  // Ranks, scores and counts arrive as JSON strings and have to be turned into numbers. The
  // player's own entry is separate from the items, so a player outside the top still gets one.
  const ScoresPage page = parseScores(R"({"kind":"games#leaderboardScores","numScores":"3",
    "items":[{"player":{"playerId":"p1","displayName":"Ann"},"scoreRank":"1","scoreValue":"2147483647","formattedScore":"x"},
             {"player":{"playerId":"p2","displayName":"Bo"},"scoreRank":"2","scoreValue":"-5"}],
    "playerScore":{"player":{"playerId":"p3","displayName":"Me"},"scoreRank":"3","scoreValue":"1"}})");
  ASSERT_EQ(page.error, ServiceError::None) << page.message;
  ASSERT_EQ(page.top.size(), 2u);
  EXPECT_EQ(page.top[0].score, 2147483647);
  EXPECT_EQ(page.top[1].score, -5);
  EXPECT_EQ(page.top[1].displayName, "Bo");
  EXPECT_TRUE(page.hasPlayer);
  EXPECT_EQ(page.player.rank, 3);
  EXPECT_EQ(page.numScores, 3);
  // A page without items or a player's entry is a valid empty board, not a bad reply.
  const ScoresPage empty = parseScores(R"({"kind":"games#leaderboardScores","numScores":"0"})");
  EXPECT_EQ(empty.error, ServiceError::None);
  EXPECT_TRUE(empty.top.empty());
  EXPECT_FALSE(empty.hasPlayer);
}

TEST(ScoresPageTest, OddPagesAreBadRepliesThatSayWhy) {
  // Each body is paired with a word its message has to contain. 2147483648 is one above the 32-bit
  // limit, and "12abc" is refused whole instead of being read as 12.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "not valid JSON"},
      {R"({"kind":"games#leaderboardScores","items":[{"player":{"playerId":"p"},"scoreRank":"1","scoreValue":"2147483648"}]})", "32-bit"},
      {R"({"kind":"games#leaderboardScores","items":[{"player":{"playerId":"p"},"scoreRank":"one","scoreValue":"1"}]})", "scoreRank"},
      {R"({"kind":"games#leaderboardScores","items":[{"scoreRank":"1","scoreValue":"1"}]})", "playerId"},
      {R"({"kind":"games#leaderboardScores","items":{}})", "items"},
      {R"({"kind":"games#leaderboardScores","items":[{"player":{"playerId":"p"},"scoreRank":"1","scoreValue":"12abc"}]})", "32-bit"},
      {R"([1,2,3])", "not a page"},
      {R"({"kind":"games#leaderboardScores","items":[)", "not valid JSON"},
  };
  for (const auto& [body, why] : cases) {
    const ScoresPage page = parseScores(body);
    EXPECT_EQ(page.error, ServiceError::BadReply) << body;
    // Looks for the word anywhere in the message, so the rest of the wording may change.
    EXPECT_NE(page.message.find(why), std::string::npos) << body << " -> " << page.message;
    EXPECT_TRUE(page.top.empty());
  }
}
