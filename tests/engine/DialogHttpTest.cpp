#include <dlfcn.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "CurlLibrary.h"
#include "EngineFixture.h"
#include "engine/Button.h"
#include "engine/Dialog.h"
#include "engine/Http.h"
#include "engine/MainThreadQueue.h"

using namespace engine;

class DialogTest : public EngineTest {};

TEST_F(DialogTest, AnAlertIsModalAndTellsWhichButtonClosedIt) {
  std::vector<TouchEventType> sceneTouches;
  auto under = Button::create("");
  under->setContentSize({1080, 1920});
  under->setPosition(540, 960);
  // The button covers the whole 1080 x 1920 design area, so a touch the dialog lets through
  // anywhere would be recorded here.
  under->addTouchEventListener([&](Node*, TouchEventType t) { sceneTouches.push_back(t); });
  scene->addChild(under);

  std::vector<std::pair<int, int>> closed;
  Dialogs::shared().show({"World Locked", "You have not enough Levels Won.", {"OK", "Later"}, 7,
                          [&](int tag, int button) { closed.push_back({tag, button}); }});
  ASSERT_TRUE(Dialogs::shared().isShowing());
  EXPECT_EQ(Dialogs::shared().current()->title, "World Locked");
  backend.tap({30, 30});  // outside the panel: swallowed by the dialog
  EXPECT_TRUE(sceneTouches.empty());

  // Button names count from zero: "button1" is the second one, "Later", which is why the callback
  // is expected to report tag 7 with button 1.
  Node* later = Dialogs::shared().overlay()->getChildByName("panel")->getChildByName("button1");
  ASSERT_NE(later, nullptr);
  // Half the content size is the middle in the button's own coordinates. Converting it to world
  // space lets the tap land wherever the panel's layout has put the button.
  const Vec2 centre = later->convertToWorldSpace({later->getContentSize().width / 2, later->getContentSize().height / 2});
  backend.tap(centre);
  EXPECT_EQ(closed, (std::vector<std::pair<int, int>>{{7, 1}}));
  EXPECT_FALSE(Dialogs::shared().isShowing());

  // An empty button list is shown with a single "OK", and a null callback is allowed. Closing this
  // dialog therefore adds nothing to closed.
  Dialogs::shared().show({"One", "", {}, 1, nullptr});
  Dialogs::shared().show({"Two", "", {"A", "B", "C", "D"}, 2, [&](int tag, int b) { closed.push_back({tag, b}); }});
  EXPECT_EQ(Dialogs::shared().current()->title, "One");  // the second waits its turn
  EXPECT_EQ(Dialogs::shared().current()->buttons, std::vector<std::string>{"OK"});
  // Answering "One" brings up "Two" at once, without a frame between. Its four buttons are cut to
  // indexes 0 to 2, so answer(3) is refused and leaves the dialog open for answer(2).
  EXPECT_TRUE(Dialogs::shared().answer(0));
  EXPECT_FALSE(Dialogs::shared().answer(3));  // only three buttons are kept
  EXPECT_TRUE(Dialogs::shared().answer(2));
  EXPECT_EQ(closed.back(), (std::pair<int, int>{2, 2}));
  EXPECT_EQ(Dialogs::shared().history().size(), 3u);
  backend.tap({540, 960});
  EXPECT_EQ(sceneTouches.size(), 2u);  // the scene has its touches back
}

// A screen that asks a question and keeps the answer in itself.
class AskingScene : public Scene {
 public:
  explicit AskingScene(int* calls) : calls(calls) {}
  void ask() {
    // The callback uses a raw this, so the weak reference passed last is what protects it: once
    // the scene has expired, the dialog closes without calling. The scene has to be owned by a
    // shared_ptr, or weak_from_this() has nothing to refer to.
    Dialogs::shared().show({"Quit?", "", {"Yes", "No"}, 3,
                            [this](int, int button) {
                              answer = button;
                              ++*calls;
                            }},
                           weak_from_this());
  }
  int answer = -1;
  // The counter belongs to the test, so it can still be read after the scene is destroyed.
  int* calls;
};

TEST_F(DialogTest, AnAnswerAfterItsScreenWasReplacedCallsNothing) {
  int calls = 0;
  auto asking = std::make_shared<AskingScene>(&calls);
  Director::shared().replaceScene(asking);
  backend.stepFrames(1);
  asking->ask();
  // The second question stays queued behind the first. One is answered while the scene lives, the
  // other after it has gone.
  asking->ask();
  EXPECT_TRUE(Dialogs::shared().answer(1));  // the screen is still there: it hears the answer
  EXPECT_EQ(asking->answer, 1);

  std::weak_ptr<Scene> gone = asking;
  // Both owners must let go: the test's pointer here, and the Director, which changes scenes only
  // when a frame ends. The assertion on gone makes sure the scene really was destroyed before the
  // second answer.
  asking.reset();
  Director::shared().replaceScene(Scene::create());
  backend.stepFrames(2);
  ASSERT_TRUE(gone.expired());
  ASSERT_TRUE(Dialogs::shared().isShowing());
  EXPECT_TRUE(Dialogs::shared().answer(0));  // closes, but nobody is left to tell
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(Dialogs::shared().isShowing());
}

class HttpTest : public EngineTest {
 protected:
  // The engine comes up first, then the routes are registered, and only then does the server
  // listen. Tests add further routes of their own before they request them.
  void SetUp() override {
    EngineTest::SetUp();
    server.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("sweet", "text/plain"); });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(5000, 'x'), "text/plain"); });
    server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    // Binding on this thread gives the port number before the listener starts, so url() is valid
    // as soon as SetUp returns.
    port = server.bind_to_any_port("127.0.0.1");
    // The loop after this holds the test back until the server reports that it is running, so
    // neither a request nor a stop() can come too early.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  // Handlers parked in awaitStage have to be released before the join, because the server thread
  // cannot finish while one of them still waits. The flag is set under the lock so that a handler
  // about to sleep cannot miss it.
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(gate);
      stopServing = true;
    }
    turn.notify_all();
    server.stop();
    thread.join();
    // A waker set by a test refers to that test's local variables, so it must not stay installed
    // for the next one.
    MainThreadQueue::shared().setWaker(nullptr);
    EngineTest::TearDown();
  }
  // Frames until the callbacks have run, waiting on the sockets (never on the clock).
  void runUntil(const std::function<bool()>& done) {
    // The condition is tested before each round, so one that already holds costs no frame. After
    // 500 rounds the loop gives up without failing, which is why callers check the result again
    // afterwards.
    for (int i = 0; i < 500 && !done(); ++i) {
      HttpClient::shared().wait(10);
      backend.stepFrames(1);
    }
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  // The server's handlers wait here for the test to let them go on (stage), so what the client
  // sees does not depend on how fast either side runs.
  bool awaitStage(int wanted) {
    std::unique_lock<std::mutex> lock(gate);
    // Any stage at or above the wanted one will do, so a jump from 0 to 2 also releases those
    // waiting for 1. The result is false once the server is stopping, even if the stage was
    // reached.
    turn.wait(lock, [&] { return stage >= wanted || stopServing; });
    return !stopServing;
  }
  void setStage(int next) {
    {
      // The lock is dropped before the notification, so a woken handler does not have to wait for
      // this thread to release it.
      std::lock_guard<std::mutex> lock(gate);
      stage = next;
    }
    turn.notify_all();
  }
  // An event stream that sends the given chunks, each once the test has reached its stage
  // (chunk i waits for stage i), then stays open and silent until the server stops.
  void serveStream(const std::string& path, std::vector<std::string> chunks) {
    // The chunks are copied into the handler and again into the provider, since both run on server
    // threads after serveStream has returned.
    server.Get(path, [this, chunks](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [this, chunks](std::size_t, httplib::DataSink& sink) {
        // Chunk 0 waits for stage 0, which is the starting value, so it goes out as soon as a
        // client connects. A stop or a failed write ends the stream early.
        for (std::size_t i = 0; i < chunks.size(); ++i)
          if (!awaitStage(int(i)) || !sink.write(chunks[i].data(), chunks[i].size())) return false;
        // No test sets a stage this high, so only stopServing ends the wait. Returning before that
        // would close the stream and the client would see an end instead of silence.
        awaitStage(1 << 30);
        return false;
      });
    });
  }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Guards stage and stopServing, which the test thread writes and the server threads read.
  std::mutex gate;
  std::condition_variable turn;
  int stage = 0;
  bool stopServing = false;
};

TEST_F(HttpTest, GetsCompleteOnTheMainThreadDuringAFrame) {
  std::vector<HttpResponse> got;
  const auto mainThread = std::this_thread::get_id();
  // Once false it stays false, so a single callback on another thread is enough to fail the test.
  bool onMain = true;
  auto keep = [&](const HttpResponse& r) {
    onMain = onMain && std::this_thread::get_id() == mainThread;
    got.push_back(r);
  };
  // Dropping a handle silences its callback, so the handles are kept until every reply is in.
  std::vector<HttpHandle> handles;
  handles.push_back(HttpClient::shared().get(url("/hello"), keep));
  handles.push_back(HttpClient::shared().get(url("/missing"), keep));
  // The last argument limits the body: 5000 bytes against 1000 must fail with an error that names
  // the limit.
  handles.push_back(HttpClient::shared().get(url("/big"), keep, 15, 1000));
  // Even an address that is refused outright reports through the callback during a frame, not from
  // inside get().
  handles.push_back(HttpClient::shared().get("file:///etc/passwd", keep));
  EXPECT_TRUE(got.empty());  // nothing before a frame
  runUntil([&] { return got.size() == 4; });
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(onMain);
  // The four replies may finish in any order, so they are looked up by address and not by
  // position.
  std::map<std::string, HttpResponse> byUrl;
  for (auto& r : got) byUrl[r.url] = r;
  EXPECT_TRUE(byUrl[url("/hello")].succeeded());
  EXPECT_EQ(byUrl[url("/hello")].body, "sweet");
  EXPECT_EQ(byUrl[url("/hello")].header("Content-Type"), "text/plain");
  EXPECT_EQ(byUrl[url("/missing")].status, 404);
  EXPECT_FALSE(byUrl[url("/missing")].succeeded());
  EXPECT_FALSE(byUrl[url("/big")].succeeded());
  EXPECT_NE(byUrl[url("/big")].error.find("larger than 1000"), std::string::npos);
  EXPECT_FALSE(byUrl["file:///etc/passwd"].succeeded());
  EXPECT_EQ(byUrl["file:///etc/passwd"].body, "");
  for (auto& h : handles) EXPECT_FALSE(h.active());
}

namespace {
constexpr const char* curlName = "libcurl.so.4";
bool isLoaded(const char* library) { return dlopen(library, RTLD_NOW | RTLD_NOLOAD) != nullptr; }
// Before main: whether the program was linked to libcurl, so that it loads with the program.
const bool curlLoadedWithTheProgram = isLoaded(curlName);
}  // namespace

// The network library is not among what the program loads to start: frames pump a client that
// has none, and it comes with the first transfer.
TEST_F(HttpTest, TheNetworkLibraryComesWithTheFirstTransferNotWithTheProgram) {
  EXPECT_FALSE(curlLoadedWithTheProgram);
  const bool loadedBefore = isLoaded(curlName);  // by an earlier test in this process
  backend.stepFrames(3);
  if (!loadedBefore) {
    EXPECT_FALSE(isLoaded(curlName));
  }
  std::vector<HttpResponse> got;
  HttpHandle handle = HttpClient::shared().get(url("/hello"), [&](const HttpResponse& r) { got.push_back(r); });
  EXPECT_TRUE(isLoaded(curlName));
  runUntil([&] { return !got.empty(); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, "sweet");
}

// libcurl is found by its name; a library that is missing or is not libcurl is refused, saying
// which and why, and every transfer then ends with that reason.
TEST(CurlLibraryTest, LibcurlIsLoadedByItsNameAndAnythingElseIsRefusedSayingWhy) {
  struct Case {
    const char* name;
    bool loads;
    const char* says;
  };
  for (const Case& c : {Case{"", true, ""}, Case{"libno-such-curl.so.4", false, "libno-such-curl.so.4"},
                        Case{"libz.so.1", false, "libz.so.1 is not libcurl 7.68 or later"}}) {
    SCOPED_TRACE(*c.name ? c.name : "libcurl");
    std::string error;
    const CurlLibrary* curl = loadCurlLibrary(error, c.name);
    EXPECT_EQ(curl != nullptr, c.loads);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    if (curl) {
      EXPECT_NE(curl->easySetopt, nullptr);
    }
  }
}

TEST_F(HttpTest, AClosedPortFailsAndTokensStayOutOfTheLog) {
  // The port number is kept after the stop, so url() now leads to an address where nobody listens.
  // TearDown still joins the thread.
  server.stop();
  std::vector<HttpResponse> got;
  HttpHandle handle = HttpClient::shared().get(url("/users.json?auth=SECRET-TOKEN"), [&](const HttpResponse& r) { got.push_back(r); });
  runUntil([&] { return !got.empty(); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].succeeded());
  EXPECT_FALSE(got[0].error.empty());
  // The log line names the path without its query, which is where the token sits.
  EXPECT_TRUE(logged("/users.json failed"));
  EXPECT_FALSE(logged("SECRET-TOKEN"));
}

TEST_F(HttpTest, EveryMethodCarriesItsBodyAndHeadersAndReadsTheReplysHeaders) {
  // The server answers with what it was sent, so each row shows the request as it arrived.
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    // POST answers 201 and the others 200, so a client that reported a fixed success code would
    // fail one of the rows.
    res.status = req.method == "POST" ? 201 : 200;
    res.set_header("Location", "/made/" + req.method);
    res.set_header("ETag", "\"v7\"");
    res.set_content(req.method + " " + req.get_header_value("X-Player") + " " + req.get_header_value("Content-Type") +
                        " [" + req.body + "]",
                    "application/json; charset=utf-8");
  };
  server.Put("/echo", echo);
  server.Patch("/echo", echo);
  server.Post("/echo", echo);
  server.Delete("/echo", echo);
  server.Get("/echo", echo);

  struct Case {
    HttpMethod method;
    std::string body;
    long status;
    // The body the echo handler must return: method, X-Player, Content-Type, then the request body
    // in brackets.
    std::string seen;
  };
  const std::vector<Case> cases = {
      {HttpMethod::Get, "", 200, "GET 17 application/json []"},
      {HttpMethod::Put, "{\"stars\":3}", 200, "PUT 17 application/json [{\"stars\":3}]"},
      {HttpMethod::Patch, "{\"a/b\":1}", 200, "PATCH 17 application/json [{\"a/b\":1}]"},
      {HttpMethod::Post, std::string(3000, 'p'), 201, "POST 17 application/json [" + std::string(3000, 'p') + "]"},
      {HttpMethod::Delete, "", 200, "DELETE 17 application/json []"},
  };
  // Sized in advance because each callback writes to its own index, in whatever order the replies
  // come.
  std::vector<HttpResponse> got(cases.size());
  std::vector<HttpHandle> handles;
  int done = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    HttpRequest request;
    request.method = cases[i].method;
    request.url = url("/echo");
    request.headers = {{"X-Player", "17"}, {"Content-Type", "application/json"}};
    request.body = cases[i].body;
    // The index is captured by value, since the loop variable is gone by the time the callback
    // runs.
    handles.push_back(HttpClient::shared().send(request, [&, i](const HttpResponse& r) {
      got[i] = r;
      ++done;
    }));
  }
  // A header value that would start a header of its own is never sent.
  HttpRequest smuggling;
  smuggling.url = url("/echo");
  // Written out as it stands, the value would end the X-Player line after 17 and add X-Admin as a
  // second header. The request must fail with status 0, meaning no reply was read.
  smuggling.headers = {{"X-Player", "17\r\nX-Admin: yes"}};
  HttpResponse refused;
  handles.push_back(HttpClient::shared().send(smuggling, [&](const HttpResponse& r) {
    refused = r;
    ++done;
  }));
  runUntil([&] { return done == int(cases.size()) + 1; });
  ASSERT_EQ(done, int(cases.size()) + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Twenty characters identify the row, as in "POST 17 application/", without printing the 3000
    // byte body.
    SCOPED_TRACE(cases[i].seen.substr(0, 20));
    EXPECT_TRUE(got[i].succeeded()) << got[i].error;
    EXPECT_EQ(got[i].status, cases[i].status);
    EXPECT_EQ(got[i].body, cases[i].seen);
    EXPECT_EQ(got[i].header("content-type"), "application/json; charset=utf-8");
    // The expected path is built from the first word of seen: for "GET 17 ..." the space is at
    // index 3, which gives "/made/GET".
    EXPECT_EQ(got[i].header("Location"), "/made/" + cases[i].seen.substr(0, cases[i].seen.find(' ')));
    // The server sent "ETag" and the test asks for "ETAG", because header names are matched
    // without regard to case.
    EXPECT_EQ(got[i].header("ETAG"), "\"v7\"");
  }
  EXPECT_FALSE(refused.succeeded());
  EXPECT_EQ(refused.status, 0);
  EXPECT_NE(refused.error.find("line break"), std::string::npos);
}

TEST_F(HttpTest, RedirectsAreFollowedOnlyToWebAddressesAndOnlySoFar) {
  auto to = [](const std::string& where) {
    // The returned handler holds its own copy of the address, as it runs long after to() has
    // returned.
    return [where](const httplib::Request&, httplib::Response& res) { res.set_redirect(where.c_str(), 307); };
  };
  server.Get("/hop", to(url("/hello")));
  server.Get("/toFile", to("file:///etc/passwd"));
  server.Get("/toFtp", to("ftp://127.0.0.1/secret"));
  // This route leads back to itself, so only the client's own limit on redirects can end the
  // request.
  server.Get("/round", to(url("/round")));

  std::map<std::string, HttpResponse> got;
  std::vector<HttpHandle> handles;
  // Replies are keyed by r.url, which stays the address first asked for: the "sweet" body that
  // comes from /hello is found under /hop.
  for (const char* path : {"/hop", "/toFile", "/toFtp", "/round"})
    handles.push_back(HttpClient::shared().get(url(path), [&](const HttpResponse& r) { got[r.url] = r; }));
  runUntil([&] { return got.size() == 4; });
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[url("/hop")].succeeded());
  EXPECT_EQ(got[url("/hop")].body, "sweet");
  for (const char* path : {"/toFile", "/toFtp"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(got[url(path)].succeeded());
    EXPECT_EQ(got[url(path)].error, "redirected to an address that is not http or https");
    EXPECT_EQ(got[url(path)].body, "");
  }
  EXPECT_FALSE(got[url("/round")].succeeded());
  EXPECT_NE(got[url("/round")].error, "");
}

TEST_F(HttpTest, AStreamDeliversCompleteLinesAcrossChunksAndRestsWhileSilent) {
  // Lines end with \n, \r\n or \r, and a chunk may end anywhere, even between \r and \n.
  serveStream("/listen.json", {"event: put\nda", "ta: {\"a\":1}\r", "\n\r\nlast\rnext\n"});
  std::atomic<int> wakes{0};
  MainThreadQueue::shared().setWaker([&] { ++wakes; });

  HttpResponse opened, ended;
  std::vector<std::string> lines;
  bool ended_ = false;
  HttpStreamRequest request;
  request.url = url("/listen.json?auth=STREAM-TOKEN");
  request.headers = {{"Accept", "text/event-stream"}};
  HttpHandle stream = HttpClient::shared().openStream(
      request, {[&](const HttpResponse& r) { opened = r; }, [&](const std::string& line) { lines.push_back(line); },
                [&](const HttpResponse& r) {
                  ended = r;
                  ended_ = true;
                }});
  runUntil([&] { return lines.size() == 1; });
  EXPECT_EQ(opened.status, 200);
  EXPECT_EQ(opened.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(lines, std::vector<std::string>{"event: put"});  // "da" waits for the rest of its line

  // Open and silent: the loop may rest, and bytes arriving wake it.
  backend.stepFrames(3);
  EXPECT_FALSE(HttpClient::shared().isBusy());
  EXPECT_TRUE(Director::shared().isIdle());
  const int wakesBefore = wakes;
  setStage(1);
  HttpClient::shared().wait(5000);
  // The network thread hands the bytes over, then wakes the loop: the wait above can return
  // between the two, so the wake is given a moment to follow.
  for (int i = 0; i < 2000 && wakes == wakesBefore; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(wakes, wakesBefore);
  runUntil([&] { return lines.size() == 2; });
  setStage(2);
  runUntil([&] { return lines.size() == 5; });
  EXPECT_EQ(lines, (std::vector<std::string>{"event: put", "data: {\"a\":1}", "", "last", "next"}));
  EXPECT_TRUE(stream.active());
  EXPECT_FALSE(ended_);
  EXPECT_FALSE(logged("STREAM-TOKEN"));
}

TEST_F(HttpTest, AStreamThatGoesQuietEndsWithAnErrorAndOneClosedByItsCallerSaysNothingMore) {
  serveStream("/quiet", {"hello\n"});
  serveStream("/chatty", {"one\ntwo\n"});
  std::vector<std::string> quietLines, chattyLines;
  std::vector<HttpResponse> quietEnds;
  int chattyEnds = 0;
  HttpStreamRequest quiet;
  quiet.url = url("/quiet");
  quiet.idleSeconds = 0.3;
  HttpHandle quietStream = HttpClient::shared().openStream(
      quiet, {nullptr, [&](const std::string& l) { quietLines.push_back(l); }, [&](const HttpResponse& r) { quietEnds.push_back(r); }});
  HttpStreamRequest chatty;
  chatty.url = url("/chatty");
  // The same limit as the quiet stream, so if closing had left this one running it would time out
  // at about the same moment.
  chatty.idleSeconds = 0.3;
  // Declared before it is assigned so that the line callback can refer to it and close the stream.
  HttpHandle chattyStream;
  chattyStream = HttpClient::shared().openStream(chatty, {nullptr,
                                                          [&](const std::string& l) {
                                                            chattyLines.push_back(l);
                                                            // Both lines arrive in one chunk, so closing here
                                                            // must also stop "two", which has already been
                                                            // received.
                                                            chattyStream.reset();  // from inside its own callback
                                                          },
                                                          [&](const HttpResponse&) { ++chattyEnds; }});
  runUntil([&] { return !quietEnds.empty(); });
  ASSERT_EQ(quietEnds.size(), 1u);
  EXPECT_EQ(quietLines, std::vector<std::string>{"hello"});
  // The status from the opening reply is kept even though the stream ended with an error.
  EXPECT_EQ(quietEnds[0].status, 200);
  EXPECT_EQ(quietEnds[0].error, "no data for 0.3 s");
  EXPECT_FALSE(quietStream.active());
  EXPECT_TRUE(logged("stream http://127.0.0.1:" + std::to_string(port) + "/quiet failed: no data"));

  // The closed one heard its first line only, and neither an end nor an idle time-out since,
  // though the quiet one's time-out has come and gone.
  EXPECT_EQ(chattyLines, std::vector<std::string>{"one"});
  EXPECT_EQ(chattyEnds, 0);
  EXPECT_FALSE(chattyStream.active());
  EXPECT_EQ(HttpClient::shared().activeRequests(), 0u);
}

// A screen that loads something and keeps the answer in itself.
struct LoadingScreen {
  void load(const std::string& address, int* calls) {
    // The callback writes through a raw this. Storing the handle in the same object ties the two
    // lifetimes together: destroying the screen drops the request and the callback with it.
    request = HttpClient::shared().get(address, [this, calls](const HttpResponse& r) {
      body = r.body;
      ++*calls;
    });
  }
  HttpHandle request;
  std::string body;
};

TEST_F(HttpTest, AReplyForAScreenThatIsGoneCallsNothing) {
  int released = 0;
  server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // Holds back both replies until one screen has been destroyed, so its request is certain to be
    // unanswered at that point.
    awaitStage(1);
    res.set_content("late", "text/plain");
    // Taken only after awaitStage has returned, since that call locks the same mutex and the mutex
    // is not recursive.
    std::lock_guard<std::mutex> lock(gate);
    ++released;
  });
  int goneCalls = 0, stayCalls = 0;
  auto gone = std::make_unique<LoadingScreen>();
  auto stays = std::make_unique<LoadingScreen>();
  gone->load(url("/slow"), &goneCalls);
  stays->load(url("/slow"), &stayCalls);
  backend.stepFrames(2);
  gone.reset();  // replaced before its reply came
  setStage(1);
  runUntil([&] { return stayCalls == 1; });
  // Waits until both handlers have passed the gate or the client has nothing left in flight.
  // released is written on server threads, so it is read under the lock.
  runUntil([&] {
    std::lock_guard<std::mutex> lock(gate);
    return released == 2 || HttpClient::shared().activeRequests() == 0;
  });
  // A few more frames give a stray callback the chance to show itself before goneCalls is checked.
  backend.stepFrames(3);
  EXPECT_EQ(stayCalls, 1);
  EXPECT_EQ(stays->body, "late");
  EXPECT_EQ(goneCalls, 0);
}
