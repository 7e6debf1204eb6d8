// The clients facing a server that misbehaves, served from canned bytes on a free port: garbage
// and cut-off replies, a stall, a server that is not there, and event streams that are not what
// they should be. Each ends in a clear error or a reconnection, never a crash.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Pump.h"
#include "Wire.h"
#include "engine/Log.h"
#include "services/Database.h"
#include "services/SignIn.h"
#include "services/Social.h"

using namespace services;

namespace {

// Starts an in-process HTTP server for each test, lets the test script its replies, and checks
// which error or value the real clients report. The port is bound before anything is served, so a
// test registers its handlers first, then calls serve(), and then creates clients aimed at url().
// Handlers run on the server's threads while the test's own thread pumps the clients until a
// condition holds, which is why handler counters are atomic. Teardown wakes handlers that are
// still waiting before it stops the server.
class CannedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Context::reset();
    // Curl keeps connections open; one request per connection lets the server stop at once.
    server.set_keep_alive_max_count(1);
    // Binding apart from listening makes the port known before serve(), so url() and the session
    // file names can be built from it.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
  }
  // The order matters: joining waits for handlers still running, so one blocked on `release` has
  // to be woken before the server thread is joined. The server and its thread must both be
  // finished before the members that handlers use are destroyed.
  void TearDown() override {
    engine::Context::reset();
    {
      // Setting the flag under the mutex closes the gap between a handler's check of `released`
      // and its going to sleep; otherwise the notification could fall into that gap and be lost.
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    release.notify_all();
    server.stop();
    // A test may have joined the thread already, as NoServerIsADisconnectedError does, or may have
    // failed before starting it.
    if (serving.joinable()) serving.join();
    engine::Context::reset();
  }
  // Call it after registering the handlers. It returns only once the server reports that it is
  // running, so the first request finds it accepting and a later stop() acts on a running server.
  void serve() {
    serving = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  // Retry pauses are cut to 0.05 s, growing to 0.1 s at most, so a test that needs three
  // reconnections spends about 0.3 s or less in pauses.
  DatabaseOptions options() const {
    DatabaseOptions o;
    o.baseUrl = url();
    o.firstRetrySeconds = 0.05;
    o.longestRetrySeconds = 0.1;
    return o;
  }

  httplib::Server server;
  std::thread serving;
  int port = 0;
  std::mutex mutex;
  std::condition_variable release;
  // Guarded by `mutex`. Handlers test it as their wait condition, so a spurious wake-up does not
  // end the wait and a release that came before the wait is still seen.
  bool released = false;
};

// Pumps until the future has an answer. The pump's own result is dropped, so if it gives up the
// future comes back still pending and the caller's expectations have to catch that.
Future settled(const Future& f) {
  pumpUntil([&] { return !f.pending(); });
  return f;
}

}  // namespace

TEST_F(CannedServer, GarbageAndCutOffRepliesAreClearErrors) {
  server.Get("/garbage.json", [](const httplib::Request&, httplib::Response& r) { r.set_content("<html>oops</html>", "text/html"); });
  // The HTTP reply is complete and only its JSON stops mid-object, so this tests the parser,
  // whereas /short.json below breaks the transfer itself.
  server.Get("/cut.json", [](const httplib::Request&, httplib::Response& r) { r.set_content("{\"a\":{\"b\":", "application/json"); });
  server.Get("/short.json", [](const httplib::Request&, httplib::Response& r) {
    // Promises 100 bytes and hangs up after 10.
    r.set_content_provider(100, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("{\"a\":12345", 10);
      // Returning false makes the server abandon the reply, leaving the client 90 bytes short of
      // the declared length.
      return false;
    });
  });
  server.Get("/refused.json", [](const httplib::Request&, httplib::Response& r) {
    r.status = 500;
    r.set_content("\x01\x02 not json", "application/octet-stream");
  });
  serve();
  Database db(options(), nullptr);
  const Future garbage = settled(db.get("garbage"));
  EXPECT_EQ(garbage.error(), ServiceError::BadReply);
  // The message names the path as the caller gave it, without the ".json" that the request
  // carries.
  EXPECT_NE(garbage.errorMessage().find("GET /garbage: not valid JSON"), std::string::npos) << garbage.errorMessage();
  const Future cut = settled(db.get("cut"));
  EXPECT_EQ(cut.error(), ServiceError::BadReply);
  // The ten bytes received are not valid JSON either, but the broken transfer decides the error:
  // Disconnected, not BadReply.
  const Future shortReply = settled(db.get("short"));
  EXPECT_EQ(shortReply.error(), ServiceError::Disconnected) << shortReply.errorMessage();
  // The body is unreadable here too, yet the status takes precedence: the error is Failed rather
  // than BadReply, and the message falls back on the status number.
  const Future refused = settled(db.get("refused"));
  EXPECT_EQ(refused.error(), ServiceError::Failed);
  EXPECT_NE(refused.errorMessage().find("status 500"), std::string::npos) << refused.errorMessage();
  EXPECT_TRUE(refused.value().IsNull());
}

TEST_F(CannedServer, AStalledServerLeavesFuturesPendingUntilTheClientsOwnTimeOut) {
  server.Get("/slow.json", [this](const httplib::Request&, httplib::Response& r) {
    std::unique_lock<std::mutex> lock(mutex);
    // Holds the request open until TearDown sets `released`, so no reply can arrive while the test
    // body runs.
    release.wait(lock, [this] { return released; });
    r.set_content("1", "application/json");
  });
  serve();
  DatabaseOptions o = options();
  // Long enough to be still running after the 0.5 s pump below, and short enough to expire well
  // inside the 5 s allowed after it.
  o.timeoutSeconds = 1.5;
  Database db(o, nullptr);
  const Future f = db.get("slow");
  // The game polls once a second; for as long as it keeps polling here, the answer is pending.
  pumpFor(0.5);
  EXPECT_TRUE(f.pending());
  ASSERT_TRUE(pumpUntil([&] { return !f.pending(); }, 5));
  EXPECT_EQ(f.error(), ServiceError::Disconnected);
  EXPECT_NE(f.errorMessage().find("no answer from the database"), std::string::npos) << f.errorMessage();
}

TEST_F(CannedServer, NoServerIsADisconnectedError) {
  serve();
  // Serving and then stopping closes the socket that SetUp bound, so url() still names a real port
  // but nothing listens on it.
  server.stop();
  serving.join();
  Database db(options(), nullptr);
  const Future f = settled(db.get("users"));
  EXPECT_EQ(f.error(), ServiceError::Disconnected);
  SignInOptions s;
  s.signInUrl = url();
  s.apiKey = "k";
  SignIn signIn(s);
  ServiceError got = ServiceError::None;
  bool done = false;
  signIn.signInWithSocialToken("token", [&](ServiceError e, const std::string&) {
    got = e;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(got, ServiceError::Disconnected);
  EXPECT_FALSE(signIn.signedIn());
}

TEST_F(CannedServer, AStreamThatDropsIsResumedAndBrokenEventsReconnect) {
  std::atomic<int> opened{0};
  server.Get("/room.json", [&](const httplib::Request& req, httplib::Response& r) {
    EXPECT_EQ(req.get_header_value("Accept"), "text/event-stream");
    // Each opening takes its own number, and the provider copies it, because `opened` may move on
    // while this stream is being written.
    const int n = ++opened;
    r.set_chunked_content_provider("text/event-stream", [n](std::size_t, httplib::DataSink& sink) {
      // The fourth opening adds "d" because a plain {"a":1} would equal what the listener holds
      // after the third and go untold. Openings after the fourth repeat the same value, so they
      // add nothing to `seen`.
      std::string events = n >= 4 ? "event: put\ndata: {\"path\":\"/\",\"data\":{\"a\":1,\"d\":4}}\n\n"
                                  : "event: put\ndata: {\"path\":\"/\",\"data\":{\"a\":1}}\n\n";
      events += "event: keep-alive\ndata: null\n\n";
      // The three event endings differ on purpose: the event stream format allows lines to end in
      // \n, \r\n or a lone \r, and the parser has to take them all.
      if (n == 1) events += "event: patch\r\ndata: {\"path\":\"/\",\"data\":{\"b\":2}}\r\n\r\n";
      if (n == 2) events += "event: put\rdata: {\"path\":\"/c\",\"data\":3}\r\r";
      if (n == 3) events += "event: put\ndata: {\"path\":\n\n";  // broken: the client reconnects
      sink.write(events.data(), events.size());
      sink.done();  // the server drops the stream after these
      return true;
    });
  });
  serve();
  Database db(options(), nullptr);
  std::vector<std::string> seen;
  db.listen("room", {[&](const rapidjson::Value& v) { seen.push_back(services::wire::toJson(v)); }, nullptr});
  ASSERT_TRUE(pumpUntil([&] { return opened >= 4 && !seen.empty() && seen.back() == R"({"a":1,"d":4})"; }));
  // Each reconnection starts again from the whole value; a value the listener already holds is
  // not told twice.
  const std::vector<std::string> expected = {R"({"a":1})", R"({"a":1,"b":2})", R"({"a":1})", R"({"a":1,"c":3})",
                                             R"({"a":1})", R"({"a":1,"d":4})"};
  // Traced by opening: the first puts {"a":1} and the patch merges in "b"; the second replaces the
  // whole value, dropping "b", then sets "c"; the third replaces it again before its broken event;
  // the fourth brings "d". The keep-alive events add no entry.
  EXPECT_EQ(seen, expected);
}

TEST_F(CannedServer, AnAnswerThatIsNotAnEventStreamIsRetriedAndARefusalCancels) {
  std::atomic<int> asked{0};
  server.Get("/page.json", [&](const httplib::Request&, httplib::Response& r) {
    ++asked;
    // Valid JSON with status 200, but not of type text/event-stream, so the client must not take
    // it for a value.
    r.set_content("{\"a\":1}", "application/json");
  });
  server.Get("/bad.json", [](const httplib::Request&, httplib::Response& r) {
    r.status = 400;
    r.set_content(R"({"error" : "Invalid path: Invalid token in path"})", "application/json");
  });
  serve();
  Database db(options(), nullptr);
  int values = 0;
  db.listen("page", {[&](const rapidjson::Value&) { ++values; }, nullptr});
  // Three requests show that the client goes on retrying rather than giving up after one wrong
  // answer.
  ASSERT_TRUE(pumpUntil([&] { return asked >= 3; }));
  EXPECT_EQ(values, 0);
  ServiceError cancelled = ServiceError::None;
  // The second callback hears of a cancellation. Unlike the wrong content type above, a 400 ends
  // the listening, and the error text in its body is what becomes InvalidPath.
  db.listen("bad", {nullptr, [&](ServiceError e, const std::string&) { cancelled = e; }});
  ASSERT_TRUE(pumpUntil([&] { return cancelled != ServiceError::None; }));
  EXPECT_EQ(cancelled, ServiceError::InvalidPath);
  ServiceError local = ServiceError::None;
  // No handler serves this path, so the InvalidPath cannot come from a canned reply.
  db.listen("a.b", {nullptr, [&](ServiceError e, const std::string&) { local = e; }});
  EXPECT_EQ(local, ServiceError::None);  // never inside listen()
  ASSERT_TRUE(pumpUntil([&] { return local != ServiceError::None; }));
  EXPECT_EQ(local, ServiceError::InvalidPath);
}

TEST_F(CannedServer, ASignInReplyWithoutItsPartsFailsTheSignIn) {
  server.Post("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp", [](const httplib::Request& req, httplib::Response& r) {
    EXPECT_EQ(req.get_param_value("key"), "the-key");
    r.set_content(R"({"localId":"u1","idToken":"t"})", "application/json");  // no refresh token
  });
  // Refuses the look-up as well. The message expected below names refreshToken, so the failure has
  // to come from the first reply and not from this one.
  server.Post("/identitytoolkit.googleapis.com/v1/accounts:lookup", [](const httplib::Request&, httplib::Response& r) {
    r.status = 400;
    r.set_content("Bad Gateway", "text/plain");
  });
  serve();
  SignInOptions s;
  // The trailing slash checks how the address is joined: the handler's path starts with a single
  // slash, so a doubled one would miss it.
  s.signInUrl = url() + "/";
  s.apiKey = "the-key";
  SignIn signIn(s);
  std::string message;
  ServiceError got = ServiceError::None;
  bool done = false;
  signIn.signInWithSocialToken("token", [&](ServiceError e, const std::string& m) {
    got = e;
    message = m;
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(got, ServiceError::BadReply);
  EXPECT_NE(message.find("refreshToken"), std::string::npos) << message;
  EXPECT_FALSE(signIn.signedIn());
}

TEST_F(CannedServer, AnEventAtAPathNoDatabaseHoldsIsABrokenEventAndChangesNothing) {
  // Two hundred thousand keys deep: a copy that deep could not be compared or copied without
  // running out of stack. The database's paths are 768 bytes at most and hold no '.'.
  std::string deep;
  // Gives 400,000 bytes, far over the 768 allowed.
  for (int i = 0; i < 200000; ++i) deep += "/a";
  std::atomic<int> opened{0};
  server.Get("/room.json", [&](const httplib::Request&, httplib::Response& r) {
    const int n = ++opened;
    r.set_chunked_content_provider("text/event-stream", [n, deep](std::size_t, httplib::DataSink& sink) {
      std::string events = "event: put\ndata: {\"path\":\"/\",\"data\":{\"a\":1}}\n\n";
      if (n == 1) events += "event: put\ndata: {\"path\":\"" + deep + "\",\"data\":2}\n\n";
      // The key drops its leading slash because patch keys are relative to the event's path. The
      // valid "b" beside it shows whether a patch is checked as a whole: it must not turn up in
      // `seen`.
      if (n == 2) events += "event: patch\ndata: {\"path\":\"/\",\"data\":{\"b\":2,\"" + deep.substr(1) + "\":3}}\n\n";
      if (n == 3) events += "event: put\ndata: {\"path\":\"/c.d\",\"data\":4}\n\n";
      if (n == 4) events += "event: put\ndata: {\"path\":\"/e\",\"data\":5}\n\n";
      sink.write(events.data(), events.size());
      sink.done();
      return true;
    });
  });
  serve();
  std::vector<std::string> logged;
  // A broken event reaches no listener callback, so the log is where the test can see why each one
  // was refused.
  engine::setLogSink([&](const std::string& line) { logged.push_back(line); });
  Database db(options(), nullptr);
  std::vector<std::string> seen;
  db.listen("room", {[&](const rapidjson::Value& v) { seen.push_back(services::wire::toJson(v)); }, nullptr});
  // Pumping stops at the fourth opening's result. A fifth would put {"a":1} again, which differs
  // from the value then held and would add an entry.
  ASSERT_TRUE(pumpUntil([&] { return !seen.empty() && seen.back() == R"({"a":1,"e":5})"; }));
  engine::setLogSink(nullptr);
  // Each broken event leaves the copy as it was (a patch not even in part) and reconnects.
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"a":1})", R"({"a":1,"e":5})"}));
  const auto said = [&](const std::string& part) {
    return std::count_if(logged.begin(), logged.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  // Two for length, from the put of the first opening and the patch of the second; the one for '.'
  // comes from the third.
  EXPECT_EQ(said("a path may not be longer than 768 bytes"), 2);
  EXPECT_EQ(said("a path may not hold '.'"), 1);
}

// A sign-in service that answers with the given token lifetime; the user look-up is as it should be.
class CannedSignIn : public CannedServer {
 protected:
  // The handler reads `expiresIn` when a request arrives, so a test can change it between sign-ins
  // without registering the handler again.
  void serveSignIn() {
    server.Post("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(R"({"localId":"u1","idToken":"t","refreshToken":"r","expiresIn":)" + expiresIn + "}", "application/json");
    });
    server.Post("/identitytoolkit.googleapis.com/v1/accounts:lookup", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(R"({"users":[{"localId":"u1","displayName":"Ann"}]})", "application/json");
    });
  }
  SignInOptions signInOptions() const {
    SignInOptions s;
    s.signInUrl = url();
    s.apiKey = "the-key";
    // The port in the name keeps servers running at the same time apart, while two clients built
    // from the same fixture share the file, which is how a restart is imitated.
    s.sessionFile = (std::filesystem::temp_directory_path() / ("nibblebox-canned-session-" + std::to_string(port))).string();
    return s;
  }
  // Pasted into the JSON unquoted, so the quotes belong to the value: "\"3600\"" yields
  // "expiresIn":"3600". It must be set before signing in, since an empty one leaves the reply
  // invalid.
  std::string expiresIn;  // as the reply writes it

  ServiceError signInWith(SignIn& signIn, std::string& message) {
    // Starts as an error, so a callback that does not come is not mistaken for a successful
    // sign-in.
    ServiceError got = ServiceError::Failed;
    bool done = false;
    signIn.signInWithSocialToken("token", [&](ServiceError e, const std::string& m) {
      got = e;
      message = m;
      done = true;
    });
    // An ASSERT returns without a value and would not compile in a function that returns one.
    EXPECT_TRUE(pumpUntil([&] { return done; }));
    return got;
  }
};

TEST_F(CannedSignIn, ATokenLifetimeThatIsNoNumberOfSecondsFailsTheSignIn) {
  // Such a lifetime cannot be kept in the session file: the player would be signed out at the
  // next start after being told they were signed in.
  serveSignIn();
  serve();
  // Text that reads as no number, as infinity, as a number beyond the range of a double, and as a
  // finite but negative one.
  for (const char* lifetime : {"\"nan\"", "\"inf\"", "\"1e999\"", "\"-3600\""}) {
    SCOPED_TRACE(lifetime);
    expiresIn = lifetime;
    SignIn signIn(signInOptions());
    std::string message;
    EXPECT_EQ(signInWith(signIn, message), ServiceError::BadReply) << message;
    EXPECT_NE(message.find("expiresIn"), std::string::npos) << message;
    EXPECT_FALSE(signIn.signedIn());
  }
}

TEST_F(CannedSignIn, ATokenThatOutlivesTheClockKeepsTheListenerOnOneStream) {
  // Still a finite double, so unlike "1e999" it is accepted, yet it is far more seconds than a
  // clock can count.
  expiresIn = "\"1e300\"";
  serveSignIn();
  std::atomic<int> opened{0};
  server.Get("/room.json", [&](const httplib::Request&, httplib::Response& r) {
    ++opened;
    r.set_chunked_content_provider("text/event-stream", [this](std::size_t offset, httplib::DataSink& sink) {
      const std::string events = "event: put\ndata: {\"path\":\"/\",\"data\":1}\n\n";
      // The provider is called again and again, with `offset` counting the bytes already sent, so
      // the event goes out on the first call only.
      if (offset == 0) sink.write(events.data(), events.size());
      // And then silence: the stream stays open until the test ends.
      std::unique_lock<std::mutex> lock(mutex);
      // Returns true after 20 ms of silence, which keeps the stream open, and false once teardown
      // sets `released`, which ends it.
      return !release.wait_for(lock, std::chrono::milliseconds(20), [this] { return released; });
    });
  });
  serve();
  const SignInOptions s = signInOptions();
  SignIn signIn(s);
  std::string message;
  ASSERT_EQ(signInWith(signIn, message), ServiceError::None) << message;
  {
    // Reads the session file the first client wrote, with no new sign-in and no pumping.
    SignIn restarted(s);
    EXPECT_TRUE(restarted.signedIn()) << "the session is kept across a start";
  }
  // Declared after `signIn`, whose address it is given, so it is destroyed first.
  Database db(options(), &signIn);
  int values = 0;
  db.listen("room", {[&](const rapidjson::Value&) { ++values; }, nullptr});
  // The renewal before the token's expiry is due in no lifetime: it never reopens the stream.
  pumpFor(0.5);
  // One value alone would not prove a single stream, because a reopened one would repeat the value
  // untold; the count of openings settles it.
  EXPECT_EQ(values, 1);
  EXPECT_EQ(opened, 1);
  signIn.signOut();
}

TEST_F(CannedServer, ALoginWhoseTokenLifetimeIsNoNumberIsKeptAcrossAStart) {
  server.Get("/oauth/access_token", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(R"({"access_token":"a","token_type":"bearer","expires_in":"1e999"})", "application/json");
  });
  server.Get("/me", [](const httplib::Request&, httplib::Response& r) { r.set_content(R"({"id":"p1","name":"Ann"})", "application/json"); });
  serve();
  // Counting the calls separates a login that failed from one that has not finished.
  struct Told : SocialListener {
    int logins = 0;
    bool ok = false;
    void onLogin(bool loggedIn, const std::string&) override {
      ++logins;
      ok = loggedIn;
    }
  } told;
  // The player's browser: it goes straight back to the game's listener with a code.
  std::thread browser;
  SocialOptions o;
  o.socialUrl = url();
  o.appId = "app";
  o.sessionFile = (std::filesystem::temp_directory_path() / ("nibblebox-canned-social-" + std::to_string(port))).string();
  o.openBrowser = [&browser](const std::string& page) {
    const std::string query = page.substr(page.find('?') + 1);
    // Plays the login page's redirect: the state from the request goes back unchanged, encoded
    // again for the new query, with "c" as the code to exchange for a token.
    const std::string back = wire::formField(query, "redirect_uri") + "?code=c&state=" + wire::percentEncode(wire::formField(query, "state"));
    // The request runs on its own thread so that openBrowser returns without waiting for the
    // reply. `back` is copied because it is local to the callback.
    browser = std::thread([back] {
      const std::size_t path = back.find('/', back.find("://") + 3);
      httplib::Client(back.substr(0, path)).Get(back.substr(path).c_str());
    });
    return true;
  };
  {
    // The block destroys this client before `restarted` is built from the same options, as if the
    // game had been closed in between.
    Social social(o, &told);
    social.login({"public_profile"});
    ASSERT_TRUE(pumpUntil([&] { return told.logins > 0; }));
    browser.join();
    ASSERT_TRUE(told.ok);
  }
  // A lifetime the session file cannot hold is taken as none given.
  Social restarted(o, nullptr);
  EXPECT_TRUE(restarted.loggedIn()) << "the login is kept across a start";
  EXPECT_EQ(restarted.user().id, "p1");
  restarted.logout();
}

// A stream that says its credential was revoked is opened again at once with a fresh token; a
// server that revokes every token it is given is tried again only after a pause, growing, so
// the game does not hammer it.
TEST_F(CannedSignIn, ARevokedCredentialIsRefreshedOnceAndAServerThatRevokesEveryTokenIsNotHammered) {
  // An hour, so a refresh during the test comes from a revocation and not from the token running
  // out.
  expiresIn = "\"3600\"";
  serveSignIn();
  std::atomic<int> refreshed{0};
  server.Post("/securetoken.googleapis.com/v1/token", [&](const httplib::Request&, httplib::Response& r) {
    ++refreshed;
    r.set_content(R"({"id_token":"t2","refresh_token":"r","expires_in":"3600","user_id":"u1"})", "application/json");
  });
  std::atomic<int> opened{0};
  std::atomic<bool> revokesAll{false};
  server.Get("/room.json", [&](const httplib::Request&, httplib::Response& r) {
    // The increment stands first so that it happens on every request, whatever `revokesAll` holds.
    const bool revoke = opened++ == 0 || revokesAll;
    r.set_content(revoke ? "event: auth_revoked\ndata: \"credential is no longer valid\"\n\n"
                         : "event: put\ndata: {\"path\":\"/\",\"data\":1}\n\n",
                  "text/event-stream");
  });
  serve();
  SignIn signIn(signInOptions());
  std::string message;
  ASSERT_EQ(signInWith(signIn, message), ServiceError::None) << message;
  std::vector<std::string> logged;
  engine::setLogSink([&](const std::string& line) { logged.push_back(line); });

  {
    SCOPED_TRACE("revoked once");
    Database db(options(), &signIn);
    int values = 0;
    db.listen("room", {[&](const rapidjson::Value&) { ++values; }, nullptr});
    EXPECT_TRUE(pumpUntil([&] { return values == 1; }));
    // Signing in took its token from another address, so this counts only the refresh that
    // followed the revocation.
    EXPECT_EQ(refreshed, 1) << "a fresh token for the second opening";
  }
  {
    SCOPED_TRACE("every token revoked");
    revokesAll = true;
    // Reset after the first Database is gone, so only this block's openings are counted.
    opened = 0;
    Database db(options(), &signIn);  // pauses of 0.05 s, then 0.1 s
    db.listen("room", {[](const rapidjson::Value&) {}, nullptr});
    // With one reopening at once and then pauses of 0.05 s and 0.1 s, about eight openings fit
    // into 0.6 s. The bounds of 3 and 10 leave room for a slow machine but not for reopening
    // without a pause.
    pumpFor(0.6);
    EXPECT_GE(opened, 3) << "it keeps trying";
    EXPECT_LE(opened, 10) << "with pauses between, not one opening after another";
  }
  engine::setLogSink(nullptr);
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& l) {
    return l.find("revoked again before anything came") != std::string::npos;
  }));
  signIn.signOut();
}

