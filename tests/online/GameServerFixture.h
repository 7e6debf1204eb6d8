#pragma once
// The game's online side against the real game server on a free port: players made through the
// social network's login page (the test plays their browser), each with their own clients and
// cloud record, and the game's own services connected and signed in as one of them. The
// headless engine's fixed clock drives the game's polls while real HTTP runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Facebook.h"
#include "FirebaseHelper.h"
#include "OnlineServices.h"
#include "Pump.h"
#include "TestBrowser.h"
#include "engine/Context.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Log.h"
#include "nibblebox/server/Server.h"
#include "services/Database.h"
#include "services/Endpoints.h"
#include "services/SignIn.h"
#include "services/Social.h"

class GameServerTest : public ::testing::Test {
 protected:
  static constexpr const char* apiKey = "test-project-key";
  static constexpr const char* appId = "nibblebox-test-app";

  // Another player at another copy of the game: their own social, sign-in and database clients.
  struct Player {
    std::string name;
    std::unique_ptr<services::Social> social;
    std::unique_ptr<services::SignIn> signIn;
    std::unique_ptr<services::Database> database;
    std::string socialId() const { return social->user().id; }
    std::string uid() const { return signIn->user().localId; }
  };

  void SetUp() override {
    char pattern[] = "/tmp/nibblebox-online-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    gameDir = root + "/game";
    std::filesystem::create_directories(gameDir);
    engine::Context::reset();
    Facebook::deleteInstance();
    engine::setLogSink([this](const std::string& line) { logLines.push_back(line); });
    engine::FileUtils::setWritableDirectory(gameDir);
    ASSERT_TRUE(backend.open({}));
    engine::setCurrentBackend(&backend);

    nibblebox::server::ServerOptions o;
    o.dataDir = root + "/server";
    o.apiKey = apiKey;
    o.threads = 1;
    o.log = [](const std::string&) {};
    server = std::make_unique<nibblebox::server::Server>(o);
    ASSERT_TRUE(server->start()) << server->lastError();
  }

  void TearDown() override {
    players.clear();
    engine::setCurrentBackend(nullptr);
    engine::Context::reset();
    Facebook::deleteInstance();
    engine::setLogSink(nullptr);
    server.reset();
    std::filesystem::remove_all(root);
  }

  // The login page's "make a profile" form, friends with `friends` (social ids), followed back
  // to the client's loopback listener.
  void createOnLoginPage(services::Social& social, const std::string& name, const std::vector<std::string>& friends) {
    opened.clear();
    social.login(Facebook::loginPermissions());
    ASSERT_EQ(opened.size(), 1u);
    const auto page = browser.go(opened[0]);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    std::vector<std::pair<std::string, std::string>> fields{{"name", name}};
    for (const std::string& id : friends) fields.emplace_back("friend", id);
    const auto created = browser.submit(server->baseUrl(), page->body, "/dialog/oauth/create", fields);
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 302) << created->body;
    ASSERT_TRUE(browser.go(created->get_header_value("Location")));
    ASSERT_TRUE(pumpUntil([&] { return social.loggedIn(); })) << name << " is not logged in";
  }

  static void signInToCloud(services::SignIn& signIn, const std::string& token) {
    bool done = false;
    services::ServiceError error = services::ServiceError::Failed;
    std::string message;
    signIn.signInWithSocialToken(token, [&](services::ServiceError e, const std::string& m) {
      error = e;
      message = m;
      done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_EQ(error, services::ServiceError::None) << message;
  }

  // A new player, logged in and signed in, friends with `friends`.
  Player& newPlayer(const std::string& name, const std::vector<std::string>& friends = {}) {
    const std::string dir = root + "/" + name;
    std::filesystem::create_directories(dir);
    auto p = std::make_unique<Player>();
    p->name = name;
    const services::Endpoints e = services::Endpoints::onServer(server->baseUrl(), apiKey, appId);
    services::SocialOptions so;
    so.socialUrl = e.socialUrl;
    so.appId = e.appId;
    so.sessionFile = dir + "/social-session.json";
    so.openBrowser = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
    p->social = std::make_unique<services::Social>(so, nullptr);
    services::SignInOptions si;
    si.signInUrl = e.signInUrl;
    si.apiKey = e.apiKey;
    si.sessionFile = dir + "/cloud-session.json";
    p->signIn = std::make_unique<services::SignIn>(si);
    services::DatabaseOptions d;
    d.baseUrl = e.databaseUrl;
    p->database = std::make_unique<services::Database>(d, p->signIn.get());
    createOnLoginPage(*p->social, name, friends);
    signInToCloud(*p->signIn, p->social->accessToken());
    players.push_back(std::move(p));
    return *players.back();
  }

  // Writes `record` (a JSON object) as the player's own record.
  void writeRecord(Player& p, const std::string& record) {
    rapidjson::Document value;
    value.Parse(record.c_str());
    ASSERT_FALSE(value.HasParseError()) << record;
    const services::Future put = p.database->put("users/" + p.uid(), value);
    ASSERT_TRUE(pumpUntil([&] { return !put.pending(); }));
    ASSERT_TRUE(put.succeeded()) << put.errorMessage();
  }

  // The game's services on this server (the database at `databaseUrl` when given), logged in as
  // a new player friends with `friends`, signed in to the cloud, and its friends fetched.
  void connectGame(const std::vector<std::string>& friends, const std::string& databaseUrl = "") {
    services::Endpoints e = services::Endpoints::onServer(server->baseUrl(), apiKey, appId);
    if (!databaseUrl.empty()) e.databaseUrl = databaseUrl;
    OnlineServices& online = OnlineServices::connect(e, gameDir, [this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
    createOnLoginPage(online.social(), "Me", friends);
    signInToCloud(online.signIn(), online.social().accessToken());
    // The session is there already: the game's listener takes it as an automatic login.
    Facebook::Instance()->Init();
    bool fetched = false;
    Facebook::Instance()->fetchFriends([&](const std::string&, const std::string&) { fetched = true; });
    ASSERT_TRUE(pumpUntil([&] { return fetched; }));
  }

  bool logged(const std::string& line) const { return std::count(logLines.begin(), logLines.end(), line) > 0; }
  long countLogged(const std::string& line) const { return std::count(logLines.begin(), logLines.end(), line); }
  bool loggedContaining(const std::string& part) const {
    return std::any_of(logLines.begin(), logLines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  std::string root, gameDir;
  engine::HeadlessBackend backend;
  std::unique_ptr<nibblebox::server::Server> server;
  std::vector<std::unique_ptr<Player>> players;
  std::vector<std::string> opened;
  std::vector<std::string> logLines;
  Browser browser;
};
