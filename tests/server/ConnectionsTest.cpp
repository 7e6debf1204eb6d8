// A crowd in front of the server: hundreds of open streams, clients that send their headers
// slowly or not at all, clients that hang up, and more connections from one address than it
// may hold. Crowds are plain sockets, so the test holds them without a thread each.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerFixture.h"

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

// Drives the server from the test's one thread with plain sockets: a Socket connects in its
// constructor, sends raw request text, and gathers every byte of the reply in `received`. Both
// waiting calls go through readSome, which polls against a deadline, so no server can hang a test.
// Tests set `options` before startServer(), open their clients, then check what each client
// received and how many connections the server still counts. That count changes on the server's
// side, so waitForConnections polls it.
class Socket {
 public:
  // A failure is kept in `connected`, not thrown. Success means only that the TCP handshake is
  // done; the server may not have accepted or counted the connection yet.
  explicit Socket(int port) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Socket() { close(); }
  // Two owners would close the same descriptor, so the vectors below hold sockets through
  // unique_ptr.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // MSG_NOSIGNAL turns a write to a closed connection into a false result; without it SIGPIPE
  // could end the whole test program. A partial write counts as failure too.
  bool send(const std::string& text) { return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()); }
  void close() {
    if (fd >= 0) ::close(fd);
    // Makes a second close harmless: the destructor also runs after an explicit close(), and by
    // then the number could belong to another socket.
    fd = -1;
  }
  // Reads until `wanted` has arrived, the server closes, or the time is up; true when it arrived.
  bool readUntil(const std::string& wanted, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Searches all that has arrived since the connection opened, before reading more, because one
    // recv may already have brought the wanted text along with something earlier.
    while (received.find(wanted) == std::string::npos) {
      if (!readSome(deadline)) return false;
    }
    return true;
  }
  // True when the server closed the connection within the time.
  bool closedWithin(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Bytes that still arrive, such as a final error reply, are read past; the one deadline covers
    // them all, so a trickle cannot prolong the wait.
    while (readSome(deadline)) {
    }
    // readSome returns false for a timeout as well as for a close, so the flag has to tell them
    // apart.
    return serverClosed;
  }
  bool connected = false;
  std::string received;

 private:
  bool readSome(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd wait{fd, POLLIN, 0};
    // Less than a whole millisecond left rounds down to 0 and counts as time up. A poll error is
    // treated like a timeout, not like a close.
    if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    // 0 is an orderly close and a negative result an error such as a reset; either way the
    // connection is over.
    if (got <= 0) {
      serverClosed = true;
      return false;
    }
    received.append(chunk, static_cast<size_t>(got));
    return true;
  }
  int fd;
  bool serverClosed = false;
};

// The Accept header is what asks for an event stream instead of a single reply; the empty line at
// the end completes the request.
std::string streamRequest(const std::string& pathAndQuery) {
  return "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
}

class ConnectionsTest : public ServerTest {
 protected:
  // Answered with 200 within a second, as a player's game would need it.
  void expectAFreshReadIsAnswered(const SignedIn& who) {
    // A new client means a new connection, so this tests accepting as well as answering. The
    // timeouts make a stuck server fail the test instead of holding it.
    httplib::Client c = client();
    c.set_read_timeout(1, 0);
    c.set_connection_timeout(1, 0);
    const auto started = Clock::now();
    const auto reply = c.Get(db("/users/" + who.uid, who.idToken).c_str());
    ASSERT_TRUE(reply) << "no answer to a fresh client";
    EXPECT_EQ(reply->status, 200);
    // The timeouts above bound single steps, connecting and each read, so the total is checked
    // separately.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  }

  bool waitForConnections(size_t wanted, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (server->openConnections() != wanted && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reads the count once more, so reaching the number right at the deadline still succeeds. The
    // match is exact: more connections than wanted fail too.
    return server->openConnections() == wanted;
  }
};

TEST_F(ConnectionsTest, HundredsOfOpenStreamsLeaveTheServerAnsweringAndAWriteReachesThemAll) {
  // With 0 no cap applies: all 500 sockets come from the one loopback address.
  options.maxConnectionsPerPeer = 0;
  startServer();
  const SignedIn ada = signIn("Ada");
  const std::string path = db("/users/" + ada.uid + "/score", ada.idToken);
  std::vector<std::unique_ptr<Socket>> streams;
  for (int i = 0; i < 500; ++i) {
    streams.push_back(std::make_unique<Socket>(server->port()));
    // Every request is sent before any reply is read, so the server has the whole crowd to open at
    // once.
    ASSERT_TRUE(streams.back()->connected && streams.back()->send(streamRequest(path))) << "stream " << i;
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    // The first put carries the value at opening. Waiting for it on every stream ensures that all
    // are listening before the write below.
    ASSERT_TRUE(streams[i]->readUntil("event: put", 5000)) << "stream " << i << " opened";
  }
  expectAFreshReadIsAnswered(ada);
  const auto written = client().Put(path.c_str(), "108", "application/json");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->status, 200);
  for (size_t i = 0; i < streams.size(); ++i) {
    EXPECT_TRUE(streams[i]->readUntil("\"data\":108", 5000)) << "stream " << i << " heard the write";
  }
}

TEST_F(ConnectionsTest, SlowAndSilentClientsAreDroppedInTimeAndHoldUpNobody) {
  options.maxConnectionsPerPeer = 0;
  // All three limits are cut to 400 ms, so whichever one applies to a client runs out well inside
  // the 3000 ms allowed below.
  options.headerTimeout = std::chrono::milliseconds(400);
  options.idleTimeout = std::chrono::milliseconds(400);
  options.bodyTimeout = std::chrono::milliseconds(400);
  startServer();
  const SignedIn ada = signIn("Ada");
  std::vector<std::unique_ptr<Socket>> slow, silent, slowBody;
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<Socket>(server->port()));
    ASSERT_TRUE(slow.back()->send("GET /users.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"));  // and never the end
    silent.push_back(std::make_unique<Socket>(server->port()));
  }
  for (int i = 0; i < 50; ++i) {
    slowBody.push_back(std::make_unique<Socket>(server->port()));
    // The headers are complete here, so the server is left waiting for the body, unlike the `slow`
    // clients, whose headers never end.
    ASSERT_TRUE(slowBody.back()->send("PUT /users/" + ada.uid + "/score.json?auth=" + ada.idToken +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n12"));  // 98 to come
  }
  // A client that asked once and keeps its connection for more is idle too.
  Socket keptAlive(server->port());
  ASSERT_TRUE(keptAlive.send("GET /users/" + ada.uid + ".json?auth=" + ada.idToken + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(keptAlive.readUntil("\r\n\r\n", 2000));
  EXPECT_NE(keptAlive.received.find("HTTP/1.1 200"), std::string::npos) << keptAlive.received;

  expectAFreshReadIsAnswered(ada);
  for (size_t i = 0; i < slow.size(); ++i) {
    // Each wait has its own 3000 ms, but the server's limits run side by side, so the loop does
    // not take 600 timeouts.
    EXPECT_TRUE(slow[i]->closedWithin(3000)) << "slow client " << i << " was dropped";
    EXPECT_TRUE(silent[i]->closedWithin(3000)) << "silent client " << i << " was dropped";
  }
  for (size_t i = 0; i < slowBody.size(); ++i) {
    EXPECT_TRUE(slowBody[i]->closedWithin(3000)) << "client " << i << " sending its body slowly was dropped";
  }
  EXPECT_TRUE(keptAlive.closedWithin(3000)) << "the idle kept-alive connection was closed";
  // The test still holds its ends of these sockets, so reaching 0 shows that the server let go by
  // itself.
  EXPECT_TRUE(waitForConnections(0, 2000)) << server->openConnections() << " connections left";
}

TEST_F(ConnectionsTest, AStreamWhoseClientHangsUpIsFreedAtOnce) {
  options.keepAlive = std::chrono::seconds(60);  // no keep-alive write finds the client gone
  startServer();
  const SignedIn ada = signIn("Ada");
  // Connections left over from signing in would spoil the exact count of 20 below.
  ASSERT_TRUE(waitForConnections(0, 2000));
  std::vector<std::unique_ptr<Socket>> streams;
  for (int i = 0; i < 20; ++i) {
    streams.push_back(std::make_unique<Socket>(server->port()));
    ASSERT_TRUE(streams.back()->send(streamRequest(db("/users/" + ada.uid, ada.idToken))));
    ASSERT_TRUE(streams.back()->readUntil("event: put", 3000));
  }
  EXPECT_EQ(server->openConnections(), 20u);
  for (auto& stream : streams) stream->close();
  // 2 s is far below the 60 s keep-alive, so only noticing the hang-up itself can bring the count
  // to 0 in time.
  EXPECT_TRUE(waitForConnections(0, 2000)) << server->openConnections() << " streams still held";
}

TEST_F(ConnectionsTest, OneAddressHoldsNoMoreConnectionsThanItsCap) {
  options.maxConnectionsPerPeer = 4;
  startServer();
  std::vector<std::unique_ptr<Socket>> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<Socket>(server->port()));
  // Connecting can succeed before the server has counted the client; this makes sure all four
  // places are taken before the fifth comes.
  ASSERT_TRUE(waitForConnections(4, 2000));
  Socket fifth(server->port());
  // The fifth client sends nothing and still gets an answer, so the cap is applied to the
  // connection, not to a request.
  ASSERT_TRUE(fifth.readUntil("\r\n\r\n", 2000));
  EXPECT_EQ(fifth.received.rfind("HTTP/1.1 503", 0), 0u) << fifth.received;
  EXPECT_TRUE(fifth.closedWithin(2000));
  held.pop_back();
  // The server has to notice the hang-up first, or the next client could still meet a full house.
  ASSERT_TRUE(waitForConnections(3, 2000));
  Socket again(server->port());
  ASSERT_TRUE(again.send("GET /nothing.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(again.readUntil("\r\n\r\n", 2000));
  // The request carries no token, so 401 is the expected answer; it shows that the request was
  // handled, where 503 would mean turned away.
  EXPECT_EQ(again.received.rfind("HTTP/1.1 401", 0), 0u) << "served once a place is free: " << again.received;
}

TEST_F(ConnectionsTest, AQueryStreamHearsTheRecordsItAsksForAndNoOthers) {
  startServer();
  const SignedIn ada = signIn("Ada"), bob = signIn("Bob");
  httplib::Client c = client();
  EventStream friends(server->port(), db("/users", ada.idToken, "&orderBy=%22userFBid%22&equalTo=%22" + bob.playerId + "%22"));
  std::string name, data;
  const auto nextChange = [&] {
    while (friends.next(name, data, 3000)) {
      if (name != "keep-alive") return true;
    }
    return false;
  };
  ASSERT_TRUE(nextChange());
  EXPECT_EQ(data, R"({"path":"/","data":null})");
  // Bob's record comes to hold the id asked for.
  c.Put(db("/users/" + bob.uid + "/score", bob.idToken).c_str(), "3", "application/json");
  c.Put(db("/users/" + bob.uid + "/userFBid", bob.idToken).c_str(), "\"" + bob.playerId + "\"", "application/json");
  // The score written first made no event, as the record did not yet hold the id; otherwise that
  // event would be read here instead.
  ASSERT_TRUE(nextChange());
  EXPECT_EQ(data, "{\"path\":\"/\",\"data\":{\"" + bob.uid + "\":{\"score\":3,\"userFBid\":\"" + bob.playerId + "\"}}}");
  // Writes to records it does not show say nothing; a change to the one it shows does.
  c.Put(db("/users/" + ada.uid + "/score", ada.idToken).c_str(), "9", "application/json");
  c.Put(db("/users/" + bob.uid + "/score", bob.idToken).c_str(), "4", "application/json");
  // Events are read in order, so an event for Ada's write would turn up here before Bob's new
  // score.
  ASSERT_TRUE(nextChange());
  EXPECT_EQ(data, "{\"path\":\"/\",\"data\":{\"" + bob.uid + "\":{\"score\":4,\"userFBid\":\"" + bob.playerId + "\"}}}");
  // The record gone: the answer is empty again.
  c.Delete(db("/users/" + bob.uid, bob.idToken).c_str());
  ASSERT_TRUE(nextChange());
  EXPECT_EQ(data, R"({"path":"/","data":null})");
}

TEST_F(ConnectionsTest, WebPagesMayCallTheServerOnlyFromTheOriginsAllowed) {
  options.allowedOrigins = {"https://nibblebox.example"};
  startServer();
  const SignedIn ada = signIn("Ada");
  httplib::Client c = client();
  struct Case {
    const char* origin;
    int status;
    bool allowed;
  };
  // Loopback origins pass on any port without being listed. The last one only begins like a
  // loopback address, so comparing prefixes would wrongly let it in.
  const Case preflights[] = {
      {"http://127.0.0.1:5173", 204, true},
      {"http://localhost:8080", 204, true},
      {"http://[::1]:3000", 204, true},
      {"https://nibblebox.example", 204, true},
      {"https://elsewhere.example", 403, false},
      {"http://127.0.0.1.elsewhere.example", 403, false},
  };
  for (const Case& one : preflights) {
    SCOPED_TRACE(one.origin);
    const auto asked = c.Options(db("/users/" + ada.uid, ada.idToken).c_str(),
                                 {{"Origin", one.origin}, {"Access-Control-Request-Method", "PUT"},
                                  {"Access-Control-Request-Headers", "content-type"}});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, one.status);
    // An allowed origin is echoed exactly; for the others the header is absent, which
    // get_header_value reports as an empty string.
    EXPECT_EQ(asked->get_header_value("Access-Control-Allow-Origin"), one.allowed ? one.origin : "");
    if (one.allowed) {
      EXPECT_NE(asked->get_header_value("Access-Control-Allow-Methods").find("PUT"), std::string::npos);
    }
  }
  const auto read = c.Get(db("/users/" + ada.uid, ada.idToken).c_str(), {{"Origin", "https://nibblebox.example"}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->get_header_value("Access-Control-Allow-Origin"), "https://nibblebox.example");
  EXPECT_EQ(read->get_header_value("Access-Control-Allow-Credentials"), "") << "cookies never cross origins";
  EXPECT_EQ(read->get_header_value("X-Content-Type-Options"), "nosniff");
  const auto foreign = c.Get(db("/users/" + ada.uid, ada.idToken).c_str(), {{"Origin", "https://elsewhere.example"}});
  ASSERT_TRUE(foreign);
  // The read is still answered; without this header it is the browser that keeps the reply from
  // the page.
  EXPECT_EQ(foreign->get_header_value("Access-Control-Allow-Origin"), "");
}

}  // namespace
}  // namespace servertest
