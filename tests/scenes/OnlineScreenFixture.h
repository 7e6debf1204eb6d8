#pragma once
// What the online screen tests share: the game on the headless engine and the game server on a
// free port, both real, the test as the player's browser (the pages the game asks to open are
// listed in `opened`, and `browser` walks them).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "FirebaseHelper.h"
#include "InternetStatus.h"
#include "MainMenuScene.h"
#include "OnlineServices.h"
#include "ScreenFixture.h"
#include "ServicesConfig.h"
#include "TestBrowser.h"
#include "engine/Http.h"
#include "rapidjson/document.h"
#include "nibblebox/server/Server.h"

class OnlineScreenTest : public ScreenTest {
 protected:
  static constexpr const char* apiKey = "online-test-key";
  static constexpr const char* appId = "nibblebox-online-test";

  void SetUp() override {
    ScreenTest::SetUp();
    serverData = directory + "/server-data";
  }

  void TearDown() override {
    app.reset();
    resetServices();
    ServicesConfig::shared().endpoints = {};
    ServicesConfig::shared().openBrowser = nullptr;
    InternetStatus::setProbe(nullptr);
    InternetStatus::setCloudAddress("");
    FirebaseHelper::Instance()->setCloudWriter(nullptr);
    server.reset();
    ScreenTest::TearDown();
  }

  // The server as most tests want it; a test changes what it needs before startServer().
  nibblebox::server::ServerOptions serverOptions() const {
    nibblebox::server::ServerOptions o;
    o.dataDir = serverData;
    o.apiKey = apiKey;
    o.threads = 1;
    o.keepAlive = std::chrono::milliseconds(300);
    o.log = [](const std::string&) {};
    return o;
  }
  void startServer(const nibblebox::server::ServerOptions& o) {
    server = std::make_unique<nibblebox::server::Server>(o);
    ASSERT_TRUE(server->start()) << server->lastError();
  }

  // The game's services at `url`, and the browser the test.
  void pointTheGameAt(const std::string& url) {
    ServicesConfig::shared().endpoints = services::Endpoints::onServer(url, apiKey, appId);
    ServicesConfig::shared().openBrowser = [this](const std::string& address) {
      opened.push_back(address);
      return true;
    };
    InternetStatus::setCloudAddress(url);
    ASSERT_TRUE(InternetStatus::waitForProbe(5));
  }

  // One run of the program on this device's data directory, from the screen given ("" for the
  // launch screen).
  void startTheGame(const std::string& screen, bool logInAtStart = false) {
    StartOptions options;
    options.screen = screen;
    options.logInAtStart = logInAtStart;
    options.alerts = false;
    app = std::make_unique<AppDelegate>(options);
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    backend.stepFrames(1);
  }

  // The program closed (its writes under way get their moment): what it held in memory is gone,
  // the data directory stays.
  void quitTheGame() {
    app.reset();
    resetServices();
    engine::Audio::install(&backend.recorder);
    logLines.clear();
  }

  // Frames of the fixed clock while the network works in real time, until `done` holds.
  bool runUntil(const std::function<bool()>& done, double realSeconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      backend.stepFrames(1);
      if (engine::HttpClient::shared().activeRequests() > 0) engine::HttpClient::shared().wait(2);
    }
    return true;
  }

  // The screen's login button tapped: the login page the game asks the browser to open.
  void openTheLoginPage() {
    opened.clear();
    tap("buttonFacebookLogInOut");
    ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
  }

  // The login page in the browser: a new profile made, or a player already there chosen, and the
  // way back to the game, until the record has come.
  void logInFromTheLoginScreen(const std::string& newPlayer) {
    openTheLoginPage();
    ASSERT_EQ(browser.loginAsNewPlayer(server->baseUrl(), opened.back(), newPlayer), "");
    ASSERT_TRUE(runUntil([&] { return count("Login callback") > 0; })) << "the record never came";
  }
  void logInAgainAs(const std::string& playerId) {
    openTheLoginPage();
    const auto page = browser.go(opened.back());
    ASSERT_TRUE(page);
    const auto links = matches(page->body, "href=\"(/dialog/oauth/choose\\?[^\"]+player=" + playerId + ")\"");
    ASSERT_EQ(links.size(), 1u) << playerId;
    const auto chosen = browser.go(server->baseUrl() + links[0]);
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->status, 302);
    ASSERT_TRUE(browser.go(chosen->get_header_value("Location")));
    ASSERT_TRUE(runUntil([&] { return count("Login callback") > 0; })) << "the record never came";
  }

  template <typename T>
  T* layerOf() const {
    if (!canvas()) return nullptr;
    for (const auto& child : canvas()->getChildren())
      if (auto* layer = dynamic_cast<T*>(child.get())) return layer;
    return nullptr;
  }
  bool onMainMenu() const { return layerOf<MainMenuScene>() != nullptr; }

  // The signed-in player's record as the server holds it (read with their own sign-in).
  rapidjson::Document record() {
    rapidjson::Document copy;
    OnlineServices* online = OnlineServices::current();
    if (!online || !online->signIn().signedIn()) return copy;
    services::Future read = online->database().get("users/" + online->signIn().user().localId);
    if (!runUntil([&] { return !read.pending(); })) return copy;
    copy.CopyFrom(read.value(), copy.GetAllocator());
    return copy;
  }

  std::string serverData;
  std::unique_ptr<nibblebox::server::Server> server;
  std::unique_ptr<AppDelegate> app;
  std::vector<std::string> opened;
  Browser browser;
};
