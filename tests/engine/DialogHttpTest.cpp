#include <httplib.h>

#include <thread>

#include "EngineFixture.h"
#include "engine/Button.h"
#include "engine/Dialog.h"
#include "engine/Http.h"

using namespace engine;

class DialogTest : public EngineTest {};

TEST_F(DialogTest, AnAlertIsModalAndTellsWhichButtonClosedIt) {
  std::vector<TouchEventType> sceneTouches;
  auto under = Button::create("");
  under->setContentSize({1080, 1920});
  under->setPosition(540, 960);
  under->addTouchEventListener([&](Node*, TouchEventType t) { sceneTouches.push_back(t); });
  scene->addChild(under);

  std::vector<std::pair<int, int>> closed;
  Dialogs::shared().show({"World Locked", "You have not enough Levels Won.", {"OK", "Later"}, 7,
                          [&](int tag, int button) { closed.push_back({tag, button}); }});
  ASSERT_TRUE(Dialogs::shared().isShowing());
  EXPECT_EQ(Dialogs::shared().current()->title, "World Locked");
  backend.tap({30, 30});  // outside the panel: swallowed by the dialog
  EXPECT_TRUE(sceneTouches.empty());

  Node* later = Dialogs::shared().overlay()->getChildByName("panel")->getChildByName("button1");
  ASSERT_NE(later, nullptr);
  const Vec2 centre = later->convertToWorldSpace({later->getContentSize().width / 2, later->getContentSize().height / 2});
  backend.tap(centre);
  EXPECT_EQ(closed, (std::vector<std::pair<int, int>>{{7, 1}}));
  EXPECT_FALSE(Dialogs::shared().isShowing());

  Dialogs::shared().show({"One", "", {}, 1, nullptr});
  Dialogs::shared().show({"Two", "", {"A", "B", "C", "D"}, 2, [&](int tag, int b) { closed.push_back({tag, b}); }});
  EXPECT_EQ(Dialogs::shared().current()->title, "One");  // the second waits its turn
  EXPECT_EQ(Dialogs::shared().current()->buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(Dialogs::shared().answer(0));
  EXPECT_FALSE(Dialogs::shared().answer(3));  // only three buttons are kept
  EXPECT_TRUE(Dialogs::shared().answer(2));
  EXPECT_EQ(closed.back(), (std::pair<int, int>{2, 2}));
  EXPECT_EQ(Dialogs::shared().history().size(), 3u);
  backend.tap({540, 960});
  EXPECT_EQ(sceneTouches.size(), 2u);  // the scene has its touches back
}

class HttpTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    server.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("sweet", "text/plain"); });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(5000, 'x'), "text/plain"); });
    server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    server.stop();
    thread.join();
    EngineTest::TearDown();
  }
  // Frames until the callbacks have run, waiting on the sockets (never on the clock).
  void runUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      HttpClient::shared().wait(10);
      backend.stepFrames(1);
    }
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

TEST_F(HttpTest, GetsCompleteOnTheMainThreadDuringAFrame) {
  std::vector<HttpResponse> got;
  const auto mainThread = std::this_thread::get_id();
  bool onMain = true;
  auto keep = [&](const HttpResponse& r) {
    onMain = onMain && std::this_thread::get_id() == mainThread;
    got.push_back(r);
  };
  HttpClient::shared().get(url("/hello"), keep);
  HttpClient::shared().get(url("/missing"), keep);
  HttpClient::shared().get(url("/big"), keep, 15, 1000);
  HttpClient::shared().get("file:///etc/passwd", keep);
  EXPECT_TRUE(got.empty());  // nothing before a frame
  runUntil([&] { return got.size() == 4; });
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(onMain);
  std::map<std::string, HttpResponse> byUrl;
  for (auto& r : got) byUrl[r.url] = r;
  EXPECT_TRUE(byUrl[url("/hello")].succeeded());
  EXPECT_EQ(byUrl[url("/hello")].body, "sweet");
  EXPECT_EQ(byUrl[url("/missing")].status, 404);
  EXPECT_FALSE(byUrl[url("/missing")].succeeded());
  EXPECT_FALSE(byUrl[url("/big")].succeeded());
  EXPECT_NE(byUrl[url("/big")].error.find("larger than 1000"), std::string::npos);
  EXPECT_FALSE(byUrl["file:///etc/passwd"].succeeded());
  EXPECT_EQ(byUrl["file:///etc/passwd"].body, "");
}

TEST_F(HttpTest, AClosedPortFailsAndTokensStayOutOfTheLog) {
  server.stop();
  std::vector<HttpResponse> got;
  HttpClient::shared().get(url("/users.json?auth=SECRET-TOKEN"), [&](const HttpResponse& r) { got.push_back(r); });
  runUntil([&] { return !got.empty(); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].succeeded());
  EXPECT_FALSE(got[0].error.empty());
  EXPECT_TRUE(logged("/users.json failed"));
  EXPECT_FALSE(logged("SECRET-TOKEN"));
}
