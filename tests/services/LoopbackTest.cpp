// The listener a browser dialog answers to, in the real window of the SDL back end (on SDL's
// dummy driver): the browser takes the window's focus, and the answer must still reach the
// game at once, not when the player clicks back into the window.

#include <SDL.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Loopback.h"
#include "Pump.h"
#include "engine/Application.h"
#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/Scene.h"
#include "engine/SdlBackend.h"
#include "services/Social.h"

using namespace engine;

namespace {

struct CountingApplication : Application {
  bool applicationDidFinishLaunching() override { return true; }
  void applicationDidEnterBackground() override {
    ++backgrounds;
    Application::applicationDidEnterBackground();
  }
  int backgrounds = 0;
};

void pushWindowEvent(Uint8 event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Context::reset();
    ASSERT_TRUE(window.open({"Nibblebox", 108, 192, false}));
    Director::shared().runWithScene(Scene::create());
    window.pumpEvents(&app);  // the window's own first events
    Director::shared().startAnimation();
    app.backgrounds = 0;
  }
  void TearDown() override { Context::reset(); }

  // Frames of the frame loop, as long as it runs, until `done` or five seconds.
  bool framesUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      window.pumpEvents(&app);
      Director::shared().update(1.0 / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  SdlBackend window;
  CountingApplication app;
};

}  // namespace

TEST_F(LoopbackTest, TheBrowsersAnswerIsTakenWhileTheBrowserHasTheFocus) {
  std::optional<services::Loopback> loopback(std::in_place);
  std::string code;
  std::string error;
  ASSERT_TRUE(loopback->start([&code](const services::Loopback::Fields& query) { code = services::field(query, "code"); }, error))
      << error;

  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);  // the browser comes to the front
  window.pumpEvents(&app);
  EXPECT_TRUE(Director::shared().isAnimating()) << "the game waits for the browser with its loop running";
  EXPECT_EQ(app.backgrounds, 0);

  const std::string address = loopback->redirectUri();
  std::thread browser([address] {
    const std::size_t path = address.find('/', 7);
    httplib::Client client(address.substr(0, path));
    const auto page = client.Get((address.substr(path) + "?code=the-code&state=s").c_str());
    EXPECT_TRUE(page && page->status == 200 && page->body.find("All done") != std::string::npos);
  });
  browser.join();
  EXPECT_TRUE(framesUntil([&code] { return !code.empty(); })) << "the answer waited for the window's focus";
  EXPECT_EQ(code, "the-code");

  // Once no dialog waits, losing the focus is going to the background again.
  loopback.reset();
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  window.pumpEvents(&app);
  EXPECT_FALSE(Director::shared().isAnimating());
  EXPECT_EQ(app.backgrounds, 1);
}

TEST_F(LoopbackTest, AMinimisedWindowGoesToTheBackgroundEvenWhileADialogWaits) {
  services::Loopback loopback;
  std::string error;
  ASSERT_TRUE(loopback.start([](const services::Loopback::Fields&) {}, error)) << error;
  pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  window.pumpEvents(&app);
  EXPECT_FALSE(Director::shared().isAnimating());
  EXPECT_EQ(app.backgrounds, 1);
}

TEST(LoopbackCloseTest, AListenerClosedTheMomentItStartsLetsGo) {
  // What a dialog does when no browser can be opened: start listening, then give up at once.
  for (int i = 0; i < 50; ++i) {
    services::Loopback loopback;
    std::string error;
    ASSERT_TRUE(loopback.start([](const services::Loopback::Fields&) {}, error)) << error;
  }
}

TEST(LoopbackCloseTest, ALoginTheBrowserNeverAnswersIsGivenUpInTimeWithItsOwnReason) {
  Context::reset();
  struct Listener : services::SocialListener {
    void onLogin(bool loggedIn, const std::string& message) override { answers.emplace_back(loggedIn, message); }
    std::vector<std::pair<bool, std::string>> answers;
  } listener;
  services::SocialOptions options;
  options.socialUrl = "http://127.0.0.1:9";
  options.appId = "nibblebox-test";
  options.openBrowser = [](const std::string&) { return true; };  // a browser that never comes back
  options.dialogWaitSeconds = 0.3;
  services::Social social(options, &listener);
  social.login({"public_profile"});
  EXPECT_TRUE(engine::AwayHold::held()) << "the game waits for the browser";
  ASSERT_TRUE(pumpUntil([&] { return !listener.answers.empty(); }, 5));
  EXPECT_EQ(listener.answers, (std::vector<std::pair<bool, std::string>>{{false, services::noAnswerFromTheBrowser}}));
  EXPECT_FALSE(engine::AwayHold::held()) << "given up, the game no longer waits";
  Context::reset();
}
