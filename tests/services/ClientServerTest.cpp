// The clients against the real game server on a free port: the browser login with the test as
// the browser, the sign-in and its sessions across restarts, every database verb and the rules
// as a client meets them, listeners across token expiry and a server restart, the social
// network's friends, pictures and dialogs, and the leaderboards.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Pump.h"
#include "TestBrowser.h"
#include "Wire.h"
#include "nibblebox/server/Server.h"
#include "services/Database.h"
#include "services/Endpoints.h"
#include "services/Leaderboards.h"
#include "services/ServerLeaderboard.h"
#include "services/SignIn.h"
#include "services/Social.h"

using namespace services;

namespace {

// The server is started with this key and each client sends it, so the two sides agree without any
// further setup.
const char* apiKey = "test-project-key";
const char* appId = "nibblebox-test-app";

// Parse errors are not reported here: text that does not parse leaves a null document, which then
// fails the comparison or lookup in the calling test.
rapidjson::Document json(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

std::string text(const rapidjson::Value& v) { return wire::toJson(v); }

// Records what the social client reports, for tests to wait on. Events that can repeat are counted
// rather than flagged, so a test can tell a new answer from an earlier one.
struct Heard : SocialListener {
  int logins = 0;
  bool lastLogin = false;
  std::string lastMessage;
  int logouts = 0;
  int friendsFetched = 0;
  bool friendsOk = false;
  int invites = 0;
  bool inviteOk = false;
  std::string inviteRequest;
  std::vector<std::string> invited;
  std::string shared;
  int shareCancels = 0;
  std::vector<std::string> apiReplies;
  void onLogin(bool ok, const std::string& message) override {
    ++logins;
    lastLogin = ok;
    lastMessage = message;
  }
  void onLogout() override { ++logouts; }
  // Packs tag, outcome and body into one string: a good reply {"id":"7"} for the tag me is kept as
  // me:{"id":"7"}, a failed one as me! and the body.
  void onAPI(const std::string& tag, bool ok, const std::string& body) override { apiReplies.push_back(tag + (ok ? ":" : "!") + body); }
  void onFetchFriends(bool ok, const std::string&) override {
    ++friendsFetched;
    friendsOk = ok;
  }
  void onInviteFriendsResult(bool ok, const std::string& request, const std::vector<std::string>& to) override {
    ++invites;
    inviteOk = ok;
    inviteRequest = request;
    invited = to;
  }
  void onSharedSuccess(const std::string& post) override { shared = post; }
  void onSharedCancel() override { ++shareCancels; }
};

// One player at the game: their social client, sign-in, database and boards, each file in
// their own data directory, as two copies of the game would have.
struct Player {
  // Builds the clients in order of dependence: the database and the boards borrow the raw SignIn
  // pointer, so it must exist first. Both session files are named by the directory alone, so a
  // second Player on the same directory finds what the first one left there.
  Player(const std::string& server, const std::string& dir, std::function<bool(const std::string&)> browser) : dataDir(dir) {
    const Endpoints e = Endpoints::onServer(server, apiKey, appId);
    SocialOptions so;
    so.socialUrl = e.socialUrl;
    so.appId = e.appId;
    so.sessionFile = dir + "/social-session.json";
    so.openBrowser = std::move(browser);
    // The social client keeps reporting to this address, so a Player must not move; the fixture
    // holds each one behind a unique_ptr for that reason.
    social = std::make_unique<Social>(so, &heard);
    SignInOptions si;
    si.signInUrl = e.signInUrl;
    si.apiKey = e.apiKey;
    si.sessionFile = dir + "/cloud-session.json";
    signIn = std::make_unique<SignIn>(si);
    DatabaseOptions d;
    d.baseUrl = e.databaseUrl;
    // Retries 50 to 200 milliseconds apart let a listener reconnect several times within the five
    // seconds that pumpUntil waits by default.
    d.firstRetrySeconds = 0.05;
    d.longestRetrySeconds = 0.2;
    database = std::make_unique<Database>(d, signIn.get());
    boards = std::make_unique<Leaderboards>(LeaderboardsOptions{e.leaderboardsUrl}, signIn.get());
  }
  std::string dataDir;
  // Declaration order matters here. Members are destroyed from the last to the first, so boards
  // and database go before the SignIn they point to, and the social client goes before the
  // listener it reports to.
  Heard heard;
  std::unique_ptr<Social> social;
  std::unique_ptr<SignIn> signIn;
  std::unique_ptr<Database> database;
  std::unique_ptr<Leaderboards> boards;
};

// Gives the permission bits alone, so a private regular file with mode 0100600 reads as 0600. The
// result is -1 when stat fails, which the tests use to show that a session file is gone.
int modeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Pumps the main thread until the request has its answer. The outcome of the wait is not checked,
// so after five seconds the future may come back still pending and the caller's own expectations
// have to judge it.
Future settled(const Future& f) {
  pumpUntil([&] { return !f.pending(); });
  return f;
}

class ClientServer : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Context::reset();
    char pattern[] = "/tmp/nibblebox-clients-XXXXXX";
    // mkdtemp writes the finished name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    // Players go first, while the engine context and the server they talk to still exist. The
    // directory goes last, because the server's data and the players' session files are inside it.
    players.clear();
    engine::Context::reset();
    server.reset();
    std::system(("rm -rf '" + root + "'").c_str());
  }

  // Port 0 lets the system choose a free port; a restart passes the earlier port so that clients
  // find the server at the address they already have. The data directory is the same for each
  // start within a test, so records survive a restart.
  void startServer(int tokenSeconds = 3600, int port = 0) {
    nibblebox::server::ServerOptions o;
    o.port = port;
    o.dataDir = root + "/server";
    o.apiKey = apiKey;
    o.tokenSeconds = tokenSeconds;
    o.demo = true;
    o.keepAlive = std::chrono::milliseconds(300);
    o.threads = 1;
    o.log = [](const std::string&) {};
    server = std::make_unique<nibblebox::server::Server>(o);
    ASSERT_TRUE(server->start()) << server->lastError();
  }

  Player& newPlayer(const std::string& name) {
    const std::string dir = root + "/" + name;
    // The result is ignored on purpose of reuse: a directory that already exists keeps its files,
    // and asking for the same name again acts as a new start of that player's game.
    mkdir(dir.c_str(), 0700);
    // Instead of opening a browser, the hook notes the address and reports success. The test then
    // visits the address itself, one step at a time.
    players.push_back(std::make_unique<Player>(server->baseUrl(), dir, [this](const std::string& url) {
      opened.push_back(url);
      return true;
    }));
    // The reference stays valid when more players are added, since the vector moves only the
    // pointers. It ends with players.clear().
    return *players.back();
  }

  // The login in the browser: the page's choose link for the `which`-th player listed, and
  // the redirect it answers followed to the game's loopback listener.
  void loginInBrowser(Player& p, std::size_t which) {
    // All players share this list, so it is emptied before the login; the size check below then
    // proves that this login opened exactly one page.
    opened.clear();
    p.social->login({"public_profile", "user_friends"});
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0].rfind(server->baseUrl() + "/dialog/oauth?", 0), 0u) << opened[0];
    const auto page = browser.go(opened[0]);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    // The links come back with their HTML entities undone, so &amp; in the page is a plain & in
    // the address that is requested next.
    const std::vector<std::string> choices = matches(page->body, "href=\"(/dialog/oauth/choose\\?[^\"]+)\"");
    ASSERT_GT(choices.size(), which);
    const auto chosen = browser.go(server->baseUrl() + choices[which]);
    ASSERT_TRUE(chosen);
    // The test browser does not follow redirects, which is why the 302 and its Location can be
    // checked before the game hears anything.
    ASSERT_EQ(chosen->status, 302);
    const std::string back = chosen->get_header_value("Location");
    ASSERT_EQ(back.rfind("http://127.0.0.1:", 0), 0u) << back;
    const auto landed = browser.go(back);
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->status, 200);
    // The count can be taken this late because browser.go does not pump: the login's result is
    // delivered by the wait that follows. Comparing with the old count keeps the helper usable for
    // a player who has logged in before.
    const int before = p.heard.logins;
    ASSERT_TRUE(pumpUntil([&] { return p.heard.logins > before; }));
    ASSERT_TRUE(p.heard.lastLogin) << p.heard.lastMessage;
  }

  void signIn(Player& p) {
    bool done = false;
    ServiceError error = ServiceError::Failed;
    std::string message;
    // Trades the social access token for a cloud session, so loginInBrowser has to have succeeded
    // for this player first.
    p.signIn->signInWithSocialToken(p.social->accessToken(), [&](ServiceError e, const std::string& m) {
      error = e;
      message = m;
      done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_EQ(error, ServiceError::None) << message;
  }

  // Players who must be different people need different values of which, as in 0 for ann and 1 for
  // bob; the name chooses only the data directory.
  Player& signedInPlayer(const std::string& name, std::size_t which) {
    Player& p = newPlayer(name);
    loginInBrowser(p, which);
    signIn(p);
    return p;
  }

  // The path of the player's own record: a localId of abc gives users/abc. It needs a signed-in
  // player, because the id comes from the cloud session.
  std::string record(const Player& p) { return "users/" + p.signIn->user().localId; }

  std::string root;
  std::unique_ptr<nibblebox::server::Server> server;
  std::vector<std::unique_ptr<Player>> players;
  std::vector<std::string> opened;
  // One browser serves all players of a test and carries its cookie from one login to the next.
  Browser browser;
};

}  // namespace

TEST_F(ClientServer, ABrowserLoginSignsThePlayerInAndBothSessionsOutliveARestart) {
  startServer();
  Player& p = newPlayer("ann");
  loginInBrowser(p, 0);
  EXPECT_FALSE(p.social->user().id.empty());
  EXPECT_FALSE(p.social->user().name.empty());
  // The session file lets its holder act as the player, so only the owner of the file may read or
  // write it.
  EXPECT_EQ(modeOf(p.dataDir + "/social-session.json"), 0600);
  signIn(p);
  const CloudUser user = p.signIn->user();
  EXPECT_FALSE(user.localId.empty());
  // The cloud profile takes its name and picture from the social account behind the token.
  EXPECT_EQ(user.displayName, p.social->user().name);
  EXPECT_EQ(user.photoUrl, p.social->pictureUrl(p.social->user().id));
  EXPECT_EQ(modeOf(p.dataDir + "/cloud-session.json"), 0600);

  // The same player always gets the same cloud user.
  signIn(p);
  EXPECT_EQ(p.signIn->user().localId, user.localId);

  // A new start of the game finds both sessions and can use them at once.
  players.clear();
  Player& again = newPlayer("ann");
  // Nothing has been pumped since the new player was made, so both answers can only come from the
  // session files read during construction.
  EXPECT_TRUE(again.social->loggedIn());
  EXPECT_TRUE(again.signIn->signedIn());
  EXPECT_EQ(again.signIn->user().localId, user.localId);
  const Future mine = settled(again.database->get("users/" + user.localId));
  EXPECT_TRUE(mine.succeeded()) << mine.errorMessage();

  again.social->logout();
  again.signIn->signOut();
  EXPECT_EQ(again.heard.logouts, 1);
  EXPECT_FALSE(again.social->loggedIn());
  EXPECT_EQ(modeOf(again.dataDir + "/social-session.json"), -1);
  EXPECT_EQ(modeOf(again.dataDir + "/cloud-session.json"), -1);
  // The id saved earlier is used for the path, since the sign-in has been cleared. The database
  // reports the lack of a sign-in as its own error, distinct from a refusal by the rules.
  const Future signedOut = settled(again.database->get("users/" + user.localId));
  EXPECT_EQ(signedOut.error(), ServiceError::NotSignedIn);
}

TEST_F(ClientServer, SigningOutGivesTheRefreshTokenBackWithoutWaitingForTheServer) {
  startServer();
  Player& a = signedInPlayer("ann", 0);
  // The token is copied out before signing out, because signing out deletes the file. The copy
  // stands for a session file someone has kept.
  std::ifstream file(a.dataDir + "/cloud-session.json");
  const std::string kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const rapidjson::Document session = json(kept);
  ASSERT_TRUE(session.IsObject() && session.HasMember("refreshToken") && session["refreshToken"].IsString());
  const std::string refreshToken = session["refreshToken"].GetString();
  httplib::Client c(server->baseUrl());
  // Sends the refresh request directly, past the SignIn class, so the answer shows what the server
  // itself thinks of the token. The token is percent-encoded because it travels in a form body.
  const auto refresh = [&] {
    return c.Post((std::string("/securetoken.googleapis.com/v1/token?key=") + apiKey).c_str(),
                  "grant_type=refresh_token&refresh_token=" + wire::percentEncode(refreshToken),
                  "application/x-www-form-urlencoded");
  };
  // Proves that the token works beforehand; without this, the refusal below could have some other
  // cause.
  ASSERT_EQ(refresh()->status, 200);
  a.signIn->signOut();
  EXPECT_FALSE(a.signIn->signedIn());
  // The player is signed out locally at once, while the request that gives the token back is still
  // under way. The server's view may be checked only after that request has ended.
  ASSERT_TRUE(pumpUntil([] { return engine::HttpClient::shared().activeRequests() == 0; }));
  const auto refused = refresh();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(wire::signInErrorCode(refused->body), "INVALID_REFRESH_TOKEN") << "a copy of the session signs nobody in";

  // With the server out of reach (the session taken to a game pointed at a closed port) the
  // player is signed out at once all the same.
  Player& b = signedInPlayer("bob", 1);
  // A second SignIn reads the session file that bob's own client wrote, so it starts signed in
  // without contacting anyone.
  SignInOptions away;
  away.signInUrl = "http://127.0.0.1:1";
  away.apiKey = apiKey;
  away.sessionFile = b.dataDir + "/cloud-session.json";
  SignIn unreachable(away);
  ASSERT_TRUE(unreachable.signedIn());
  unreachable.signOut();
  EXPECT_FALSE(unreachable.signedIn());
  EXPECT_EQ(modeOf(away.sessionFile), -1);
  // Lets the request to the closed port fail, to show that its late error does not bring the
  // session back.
  ASSERT_TRUE(pumpUntil([] { return engine::HttpClient::shared().activeRequests() == 0; }));
  EXPECT_FALSE(unreachable.signedIn());
}

TEST_F(ClientServer, ALoginAnswerWithAnotherStateIsRefused) {
  startServer();
  Player& p = newPlayer("eve");
  p.social->login({"public_profile"});
  ASSERT_EQ(opened.size(), 1u);
  const auto page = browser.go(opened[0]);
  ASSERT_TRUE(page);
  const std::vector<std::string> choices = matches(page->body, "href=\"(/dialog/oauth/choose\\?[^\"]+)\"");
  ASSERT_FALSE(choices.empty());
  const auto chosen = browser.go(server->baseUrl() + choices[0]);
  ASSERT_TRUE(chosen);
  // A page elsewhere that sends the player's browser to the game with a state of its own.
  const std::string forged = std::regex_replace(chosen->get_header_value("Location"), std::regex("state=[^&]*"), "state=forged");
  // Only the state was replaced, from state= up to the next & or the end. The rest of the redirect
  // is what the server issued, so the state alone must cause the refusal.
  ASSERT_TRUE(browser.go(forged));
  ASSERT_TRUE(pumpUntil([&] { return p.heard.logins == 1; }));
  EXPECT_FALSE(p.heard.lastLogin);
  EXPECT_NE(p.heard.lastMessage.find("state"), std::string::npos) << p.heard.lastMessage;
  EXPECT_FALSE(p.social->loggedIn());
}

TEST_F(ClientServer, EveryVerbOnThePlayersOwnRecord) {
  startServer();
  Player& a = signedInPlayer("ann", 0);
  Player& b = signedInPlayer("bob", 1);
  const std::string mine = record(a);
  // The social id is spliced into the text, so an id of 42 gives
  // {"userFBid":"42","name":"Ann","stars":3}. The search further down relies on this field.
  const rapidjson::Document value = json(R"({"userFBid":")" + a.social->user().id + R"(","name":"Ann","stars":3})");
  const Future put = settled(a.database->put(mine, value));
  ASSERT_TRUE(put.succeeded()) << put.errorMessage();
  // The database answers with its own order of keys.
  EXPECT_TRUE(put.value() == value) << text(put.value());

  // A patch key with slashes is a path below the record: this one creates levelCompleted, then
  // kStarsAchievedInLevel3, then level. Keys that are not named stay, so stars goes from 3 to 5
  // while the name is kept.
  const Future patched = settled(a.database->patch(mine, json(R"({"levelCompleted/kStarsAchievedInLevel3/level":3,"stars":5})")));
  ASSERT_TRUE(patched.succeeded()) << patched.errorMessage();
  const Future got = settled(a.database->get(mine));
  ASSERT_TRUE(got.succeeded()) << got.errorMessage();
  EXPECT_EQ(got.value()["stars"].GetInt(), 5);
  EXPECT_EQ(got.value()["levelCompleted"]["kStarsAchievedInLevel3"]["level"].GetInt(), 3);
  EXPECT_EQ(std::string(got.value()["name"].GetString()), "Ann");

  // Another player finds the record only by asking for its social id.
  const Future found = settled(b.database->get("users", Query::childEquals("userFBid", a.social->user().id)));
  ASSERT_TRUE(found.succeeded()) << found.errorMessage();
  ASSERT_TRUE(found.value().IsObject());
  // The result is an object keyed by cloud user id, so ann's record appears under her localId and
  // not under the social id that was searched for.
  EXPECT_TRUE(found.value().HasMember(a.signIn->user().localId.c_str())) << text(found.value());

  const Future removed = settled(a.database->remove(mine + "/stars"));
  ASSERT_TRUE(removed.succeeded()) << removed.errorMessage();
  EXPECT_FALSE(settled(a.database->get(mine)).value().HasMember("stars"));
  ASSERT_TRUE(settled(a.database->remove(mine)).succeeded());
  // Reading a path where nothing is stored gives null.
  EXPECT_TRUE(settled(a.database->get(mine)).value().IsNull());
}

TEST_F(ClientServer, TheRulesAsTheClientMeetsThem) {
  startServer();
  Player& a = signedInPlayer("ann", 0);
  Player& b = signedInPlayer("bob", 1);
  ASSERT_TRUE(settled(a.database->put(record(a), json(R"({"name":"Ann"})"))).succeeded());
  ASSERT_TRUE(settled(b.database->put(record(b), json(R"({"name":"Bob"})"))).succeeded());

  const Future read = settled(b.database->get(record(a)));
  EXPECT_EQ(read.error(), ServiceError::PermissionDenied) << read.errorMessage();
  EXPECT_TRUE(read.value().IsNull());
  const Future write = settled(b.database->put(record(a) + "/name", json(R"("Mallory")")));
  EXPECT_EQ(write.error(), ServiceError::PermissionDenied);
  // With no SignIn at all, the request does go out and the server's rules refuse it. That differs
  // from a signed-out SignIn, which yields NotSignedIn.
  Database anonymous({server->baseUrl()}, nullptr);
  EXPECT_EQ(settled(anonymous.get(record(a))).error(), ServiceError::PermissionDenied);

  // One update touching both records: refused whole, Bob's own part included.
  const Future both = settled(b.database->patch("users", json(("{\"" + b.signIn->user().localId + "/name\":\"B2\",\"" +
                                                               a.signIn->user().localId + "/name\":\"A2\"}").c_str())));
  EXPECT_EQ(both.error(), ServiceError::PermissionDenied) << both.errorMessage();
  // Bob may write his own name, so finding the old value here shows that the permitted half was
  // not applied either.
  EXPECT_EQ(std::string(settled(b.database->get(record(b) + "/name")).value().GetString()), "Bob");
  EXPECT_EQ(std::string(settled(a.database->get(record(a) + "/name")).value().GetString()), "Ann");

  // A key the database would refuse never leaves the game.
  const Future dotted = settled(a.database->patch(record(a), json(R"({"ok":1,"bad.key":2})")));
  EXPECT_EQ(dotted.error(), ServiceError::InvalidPath);
  // The valid key ok shared the patch with the bad one, and its absence shows that nothing was
  // sent in part.
  EXPECT_FALSE(settled(a.database->get(record(a))).value().HasMember("ok"));
}

TEST_F(ClientServer, AListenerHearsTheValueAtOnceAndAfterEachChangeAcrossTokenExpiryAndARestart) {
  // Tokens of four seconds: the client renews one a second before its end, and the server,
  // counting whole seconds, may end it up to a second early.
  startServer(4);
  Player& a = signedInPlayer("ann", 0);
  // The record is written before listening, so the first event has a known value to show.
  ASSERT_TRUE(settled(a.database->put(record(a), json(R"({"stars":1})"))).succeeded());
  std::vector<std::string> heard;
  bool cancelled = false;
  a.database->listen(record(a), {[&](const rapidjson::Value& v) { heard.push_back(text(v)); },
                                 [&](ServiceError, const std::string&) { cancelled = true; }});
  // The first event arrives without any change being made after listen, as the current value.
  ASSERT_TRUE(pumpUntil([&] { return heard.size() == 1; }));
  EXPECT_EQ(heard[0], R"({"stars":1})");
  // Compared as values: the server may order keys its own way.
  auto lastIs = [&](const char* expected) { return !heard.empty() && json(heard.back()) == json(expected); };
  ASSERT_TRUE(settled(a.database->patch(record(a), json(R"({"stars":2,"levels":{"3":3}})"))).succeeded());
  // The wait looks at the latest value and not at the number of events, because one patch of two
  // keys may be reported in more than one step.
  ASSERT_TRUE(pumpUntil([&] { return lastIs(R"({"stars":2,"levels":{"3":3}})"); }));

  // Past the token's end the stream and the writes go on with fresh ones.
  pumpFor(4.5);
  // By now 4.5 seconds have passed, more than the four-second life of a token, so this write
  // cannot rely on the token from the sign-in.
  ASSERT_TRUE(settled(a.database->put(record(a) + "/stars", json("7"))).succeeded());
  ASSERT_TRUE(pumpUntil([&] { return lastIs(R"({"stars":7,"levels":{"3":3}})"); }));
  EXPECT_FALSE(cancelled);

  // The server goes away and comes back on the same port: the listener picks up where it was.
  const int port = server->port();
  // The old server must be gone before the new one starts, since both use the same port and data
  // directory.
  server.reset();
  // Pumping lets the client notice the broken stream and begin its retries while nobody is
  // listening on the port.
  pumpFor(0.3);
  startServer(4, port);
  ASSERT_TRUE(settled(a.database->put(record(a) + "/stars", json("8"))).succeeded());
  // (A server that starts again may add its own fields to the record, such as the picture.)
  auto starsNow = [&] {
    const rapidjson::Document last = json(heard.back());
    // A value without stars counts as 0, so the wait simply goes on until the 8 arrives.
    return last.IsObject() && last.HasMember("stars") ? last["stars"].GetInt() : 0;
  };
  ASSERT_TRUE(pumpUntil([&] { return starsNow() == 8; }));
  EXPECT_FALSE(cancelled);
}

TEST_F(ClientServer, FriendsPicturesAndTheInviteAndShareDialogs) {
  startServer();
  Player& a = signedInPlayer("ann", 0);
  a.social->graph("/me", "id,name", "me");
  a.social->fetchFriends();
  // The two replies may come in either order, so the wait asks for both.
  ASSERT_TRUE(pumpUntil([&] { return a.heard.friendsFetched == 1 && a.heard.apiReplies.size() == 1; }));
  EXPECT_TRUE(a.heard.friendsOk);
  EXPECT_EQ(a.heard.apiReplies[0].rfind("me:{", 0), 0u) << a.heard.apiReplies[0];
  ASSERT_FALSE(a.social->friends().empty()) << "the demo players are friends";
  const auto picture = browser.go(a.social->pictureUrl(a.social->friends()[0].id));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type").rfind("image/png", 0), 0u);

  opened.clear();
  a.social->openInviteDialog("Come and play");
  ASSERT_EQ(opened.size(), 1u);
  const auto invitePage = browser.go(opened[0]);
  ASSERT_TRUE(invitePage);
  ASSERT_EQ(invitePage->status, 200) << invitePage->body;
  const std::string friendId = a.social->friends()[0].id;
  // Submits the page's own hidden fields together with the chosen friend, as a form in a browser
  // would.
  const auto sent = browser.submit(server->baseUrl(), invitePage->body, "/dialog/apprequests/send", {{"to", friendId}});
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 302) << sent->body;
  // The dialog's result is carried by the redirect to the game's listener, so the invite is not
  // reported until the browser has followed it.
  ASSERT_TRUE(browser.go(sent->get_header_value("Location")));
  ASSERT_TRUE(pumpUntil([&] { return a.heard.invites == 1; }));
  EXPECT_TRUE(a.heard.inviteOk) << a.heard.inviteRequest;
  EXPECT_FALSE(a.heard.inviteRequest.empty());
  EXPECT_EQ(a.heard.invited, std::vector<std::string>{friendId});

  opened.clear();
  a.social->share("https://nibblebox.example/level/3", "Three stars!");
  ASSERT_EQ(opened.size(), 1u);
  const auto sharePage = browser.go(opened[0]);
  ASSERT_TRUE(sharePage);
  const auto posted = browser.submit(server->baseUrl(), sharePage->body, "/dialog/share/post", {});
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 302) << posted->body;
  ASSERT_TRUE(browser.go(posted->get_header_value("Location")));
  // A successful share is known by the post id, which is empty until then.
  ASSERT_TRUE(pumpUntil([&] { return !a.heard.shared.empty(); }));

  opened.clear();
  a.social->share("https://nibblebox.example/level/4", "Again");
  // at(0) throws if no page was opened, which ends the test with a clear failure.
  const auto again = browser.go(opened.at(0));
  const std::vector<std::string> cancel = matches(again->body, "href=\"(/dialog/share/cancel\\?[^\"]+)\"");
  ASSERT_FALSE(cancel.empty());
  const auto back = browser.go(server->baseUrl() + cancel[0]);
  ASSERT_TRUE(browser.go(back->get_header_value("Location")));
  // Cancelling also ends in a redirect to the game, reported through onSharedCancel and not as a
  // share.
  ASSERT_TRUE(pumpUntil([&] { return a.heard.shareCancels == 1; }));
}

TEST_F(ClientServer, BoardsKeepEachPlayersBestAndTheOverlaysProviderReadsThem) {
  startServer();
  Player& a = signedInPlayer("ann", 0);
  Player& b = signedInPlayer("bob", 1);
  int submitted = 0;
  auto count = [&](ServiceError e, const std::string& m) {
    EXPECT_EQ(e, ServiceError::None) << m;
    ++submitted;
  };
  a.boards->submit("nibblebox.bestLevel", 10, count);
  // The 10 must be stored before the 5 is sent; otherwise the test would not show that a later,
  // lower score leaves the best one alone.
  ASSERT_TRUE(pumpUntil([&] { return submitted == 1; }));
  a.boards->submit("nibblebox.bestLevel", 5, count);
  // The largest signed 32-bit value shows that a score at the limit comes back unchanged.
  b.boards->submit("nibblebox.bestLevel", 2147483647, count);
  ASSERT_TRUE(pumpUntil([&] { return submitted == 3; }));

  ServerLeaderboard provider(*a.boards);
  bool read = false;
  LeaderboardPage page;
  provider.read("nibblebox.bestLevel", 5, [&](const LeaderboardPage& p) {
    page = p;
    read = true;
  });
  EXPECT_FALSE(read);  // never inside the call
  ASSERT_TRUE(pumpUntil([&] { return read; }));
  ASSERT_TRUE(page.ok) << page.problem;
  // At least two, because the demo server may list other players as well; only the top two places
  // are fixed by the scores above.
  ASSERT_GE(page.top.size(), 2u);
  EXPECT_EQ(page.top[0].score, 2147483647);
  EXPECT_EQ(page.top[0].name, b.signIn->user().displayName);
  // The page is read through ann's boards, so isPlayer marks her entry and not bob's, even though
  // bob leads.
  EXPECT_FALSE(page.top[0].isPlayer);
  EXPECT_EQ(page.top[1].score, 10);
  EXPECT_TRUE(page.top[1].isPlayer);
  ASSERT_TRUE(page.hasPlayer);
  // Ranks count from 1, so the entry at index 1 has rank 2.
  EXPECT_EQ(page.player.rank, 2);

  // Signed out, the overlay hears that the board cannot be read.
  a.signIn->signOut();
  // The flag is still true from the first read and has to be cleared, or the wait below would end
  // before the new answer came.
  read = false;
  provider.read("nibblebox.bestLevel", 5, [&](const LeaderboardPage& p) {
    page = p;
    read = true;
  });
  // A failure is delivered later as well, never during the call, so the overlay can treat both
  // outcomes alike.
  EXPECT_FALSE(read);
  ASSERT_TRUE(pumpUntil([&] { return read; }));
  EXPECT_FALSE(page.ok);
}
