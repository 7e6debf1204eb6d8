// The connectivity probe: real sockets on the loopback address, an address that cannot be
// used, and a probe held back on purpose to show that the question never waits for it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "InternetStatus.h"
#include "engine/Context.h"
#include "engine/Log.h"

namespace {

// A TCP socket on 127.0.0.1 at a free port, listening or only bound.
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || (listening && listen(fd, 8) != 0)) {
      ADD_FAILURE() << "no loopback socket";
    }
    port = ntohs(address.sin_port);
  }
  ~LoopbackPort() { close(fd); }
  std::string url(const std::string& host = "127.0.0.1") const { return "http://" + host + ":" + std::to_string(port) + "/"; }
  int fd = -1;
  int port = 0;
};

// A probe that waits until the test lets it answer, and says when it has started.
class HeldProbe {
 public:
  InternetStatus::Probe probe() {
    return [this](const std::string&, int) {
      std::unique_lock<std::mutex> lock(mutex);
      ++started;
      changed.notify_all();
      changed.wait(lock, [this] { return !answers.empty(); });
      const bool answer = answers.front();
      answers.pop_front();
      return answer;
    };
  }
  void waitUntilStarted(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started >= count; }));
  }
  void answer(bool connected) {
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back(connected);
    changed.notify_all();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<bool> answers;
  int started = 0;
};

}  // namespace

class InternetStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(InternetStatus::environmentVariable);
    engine::setLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex);
      logLines.push_back(line);
    });
    engine::Context::reset();
  }
  void TearDown() override {
    engine::Context::reset();  // ends the probe's thread
    engine::setLogSink(nullptr);
    unsetenv(InternetStatus::environmentVariable);
  }
  // The answer once the probe of the address has come back.
  bool answerFor(const std::string& url) {
    InternetStatus::setCloudAddress(url);
    EXPECT_TRUE(InternetStatus::waitForProbe(10));
    return InternetStatus::hasInternetConnection();
  }
  long count(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    return std::count(logLines.begin(), logLines.end(), line);
  }
  long countContaining(const std::string& part) {
    std::lock_guard<std::mutex> lock(logMutex);
    return std::count_if(logLines.begin(), logLines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  std::mutex logMutex;
  std::vector<std::string> logLines;
};

TEST_F(InternetStatusTest, ALoopbackAddressIsConnectedOnlyWhileSomethingListensThere) {
  LoopbackPort listening(true);
  EXPECT_TRUE(answerFor(listening.url()));
  EXPECT_EQ(count("is connected: 1"), 1);
  EXPECT_TRUE(answerFor(listening.url("localhost"))) << "a name that means the loopback address";

  LoopbackPort bound(false);
  EXPECT_FALSE(answerFor(bound.url()));
  EXPECT_EQ(count("is connected: 0"), 1);
}

TEST_F(InternetStatusTest, TheEnvironmentNamesTheAddressWhenTheProgramSetNone) {
  LoopbackPort listening(true);
  setenv(InternetStatus::environmentVariable, listening.url().c_str(), 1);
  InternetStatus::start();  // the application start: the first question then has its answer
  ASSERT_TRUE(InternetStatus::waitForProbe(10));
  EXPECT_EQ(InternetStatus::cloudAddress(), listening.url());
  EXPECT_TRUE(InternetStatus::hasInternetConnection());
}

TEST_F(InternetStatusTest, NoAddressOrOneThatCannotBeUsedIsNotConnectedAndSaysSoOnce) {
  EXPECT_FALSE(InternetStatus::hasInternetConnection());
  EXPECT_FALSE(InternetStatus::hasInternetConnection());
  EXPECT_EQ(count("InternetStatus: no cloud address configured; not connected"), 1);
  EXPECT_EQ(countContaining("is connected"), 0);

  for (const char* url : {"ftp://127.0.0.1/", "127.0.0.1:8080", "http://", "http://127.0.0.1:99999/", "http://127.0.0.1:/",
                          "http://[::1:8080/", "http://127.0.0.1:80x/"}) {
    SCOPED_TRACE(url);
    InternetStatus::setCloudAddress(url);
    EXPECT_FALSE(InternetStatus::hasInternetConnection());
    EXPECT_FALSE(InternetStatus::hasInternetConnection());
    EXPECT_EQ(countContaining(std::string("the cloud address \"") + url + "\" cannot be used"), 1);
  }
  EXPECT_EQ(countContaining("is connected"), 0);
}

TEST_F(InternetStatusTest, TheQuestionReturnsTheLastAnswerAtOnceWhileAProbeIsHeldBack) {
  HeldProbe held;
  InternetStatus::setProbe(held.probe());
  const std::string url = "http://127.0.0.1:9/";
  InternetStatus::setCloudAddress(url);
  held.waitUntilStarted(1);
  EXPECT_FALSE(InternetStatus::hasInternetConnection()) << "no answer yet";
  held.answer(true);
  ASSERT_TRUE(InternetStatus::waitForProbe(10));
  EXPECT_TRUE(InternetStatus::hasInternetConnection());

  // A new probe of the same address, held: the question still gets the last answer.
  InternetStatus::setCloudAddress(url);
  held.waitUntilStarted(2);
  EXPECT_TRUE(InternetStatus::hasInternetConnection());
  held.answer(false);
  ASSERT_TRUE(InternetStatus::waitForProbe(10));
  EXPECT_FALSE(InternetStatus::hasInternetConnection());

  // Another address forgets the answer about the old one, even one that comes late.
  InternetStatus::setCloudAddress(url);
  held.waitUntilStarted(3);
  InternetStatus::setCloudAddress("http://127.0.0.1:10/");
  held.answer(true);
  held.waitUntilStarted(4);  // the new address is probed as soon as the old probe is back
  EXPECT_FALSE(InternetStatus::hasInternetConnection()) << "the late answer was about the old address";
  held.answer(true);
  ASSERT_TRUE(InternetStatus::waitForProbe(10));
  EXPECT_TRUE(InternetStatus::hasInternetConnection());
}
