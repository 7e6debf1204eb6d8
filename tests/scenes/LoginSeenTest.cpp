// Logging in as the player sees it, with the game on the headless engine and the game server on
// a free port, both real, and the test as the player's browser: who is logged in on the settings
// screen, what the share and invite dialogs show, and what a login that cannot start or is given
// up says.

#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "FirebaseHelper.h"
#include "InternetStatus.h"
#include "LoginScene.h"
#include "OnlineServices.h"
#include "OnlineScreenFixture.h"
#include "ServicesConfig.h"
#include "SettingsScene.h"
#include "TestBrowser.h"
#include "engine/Http.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "nibblebox/server/Server.h"

using namespace engine;

class LoginSeenTest : public OnlineScreenTest {
 protected:
  void SetUp() override {
    OnlineScreenTest::SetUp();
    auto o = serverOptions();
    o.demo = true;
    startServer(o);
    pointTheGameAt(server->baseUrl());
  }

  // The dialog the game opened last, as the browser shows it.
  std::string lastDialog() {
    const auto page = browser.go(opened.back());
    return page && page->status == 200 ? page->body : "<no page: " + opened.back() + ">";
  }
};

TEST_F(LoginSeenTest, TheSettingsScreenSaysWhoIsLoggedInBesideLogOut) {
  freshInstall();
  startTheGame("login");
  logInFromTheLoginScreen("Ada Lovelace");

  show(SettingsScene::createScene());
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log Out");
  EXPECT_EQ(text("playerName"), "Logged in as\nAda Lovelace");
  ASSERT_NE(find("facebookCaption"), nullptr);
  EXPECT_FALSE(find("facebookCaption")->isVisible()) << "the invitation to log in gives way";
  // The player's picture, as the social server draws it, above the name.
  auto* picture = findAs<Sprite>("playerPicture");
  ASSERT_NE(picture, nullptr);
  ASSERT_TRUE(runUntil([&] { return picture->isVisible() && picture->hasImage(); })) << "the picture never came";
  EXPECT_EQ(picture->getSpriteFrame()->texture->getPixelsWide(), 200) << "the social network's large picture";
  EXPECT_GT(centreOf(picture).y, centreOf(find("playerName")).y);
  EXPECT_NEAR(picture->getContentSize().width * picture->getScaleX(), SettingsScene::pictureSide, 0.5);
  snapshot("settings-logged-in");

  tap("buttonFacebookLogInOut");
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");
  EXPECT_EQ(text("playerName"), "");
  EXPECT_TRUE(find("facebookCaption")->isVisible());
  EXPECT_FALSE(picture->isVisible());
}

TEST_F(LoginSeenTest, AShareCarriesItsTitleAndPictureAndAnInviteTheAppLinkAndPicture) {
  freshInstall();
  startTheGame("login");
  logInFromTheLoginScreen("Bea");
  const ServicesConfig& config = ServicesConfig::shared();

  opened.clear();
  Facebook::Instance()->Share("I won level 3 of Nibblebox");
  ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
  std::string page = lastDialog();
  EXPECT_NE(page.find("<h2>Crumbleton</h2>"), std::string::npos) << page;
  EXPECT_NE(page.find("<img class=\"preview\" src=\"" + config.previewImageUrl + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("href=\"" + config.storePageUrl + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("I won level 3 of Nibblebox"), std::string::npos);

  opened.clear();
  Facebook::Instance()->openInviteDialog();
  ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
  page = lastDialog();
  EXPECT_NE(page.find("href=\"" + config.inviteAppLinkUrl + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("<img class=\"preview\" src=\"" + config.previewImageUrl + "\""), std::string::npos) << page;
  EXPECT_EQ(page.find("Come and play"), std::string::npos) << "no made-up message";
}

TEST_F(LoginSeenTest, OfflineTheLoginButtonsSayTheGameIsOffline) {
  // The program started with --offline: no online services at all.
  ServicesConfig::shared().endpoints = {};
  freshInstall();
  struct Screen {
    const char* name;
    std::function<std::shared_ptr<Scene>()> make;
  };
  for (const Screen& screen : {Screen{"login", [] { return LoginScene::createScene(); }},
                               Screen{"settings", [] { return SettingsScene::createScene(); }}}) {
    SCOPED_TRACE(screen.name);
    Dialogs::shared().reset();
    show(screen.make());
    tap("buttonFacebookLogInOut");
    backend.stepFrames(2);
    ASSERT_TRUE(Dialogs::shared().isShowing());
    EXPECT_EQ(Dialogs::shared().current()->title, "Playing offline");
    EXPECT_NE(Dialogs::shared().current()->message.find("offline"), std::string::npos);
    EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In") << "the button is idle again";
    EXPECT_TRUE(opened.empty()) << "no browser opens";
  }
}

TEST_F(LoginSeenTest, ALoginTheBrowserNeverAnswersEndsInAnAlertAndTheIdleButton) {
  freshInstall();
  startTheGame("login");
  tap("buttonFacebookLogInOut");
  ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait");
  // What the social client tells when its wait for the browser runs out (its own test shows
  // it does so in time).
  Facebook::Instance()->onLogin(false, services::noAnswerFromTheBrowser);
  ASSERT_TRUE(Dialogs::shared().isShowing());
  EXPECT_EQ(Dialogs::shared().current()->title, "Login given up");
  EXPECT_NE(Dialogs::shared().current()->message.find("No answer came from the login page"), std::string::npos);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");
  EXPECT_EQ(Dialogs::shared().current()->buttons, std::vector<std::string>{"OK"});

  // A login the player turns down in the browser is no surprise: nothing is shown.
  Dialogs::shared().answer(0);
  Facebook::Instance()->onLogin(false, "the login was cancelled");
  EXPECT_FALSE(Dialogs::shared().isShowing());
}
