// The game server as a client on the network meets it: each input is the bytes of one
// connection (a request or several, whole or cut short), sent to a real server on loopback,
// which must answer or close and stay up for the next. The server runs once per process with
// an operator's token, so inputs that carry it ("Authorization: Bearer fuzz") reach the
// database's reads and writes past the players' rules; the rest meet the refusals, the sign-in,
// the dialogs and the leaderboards as any stranger would.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "nibblebox/server/Server.h"

namespace {

class FuzzServer {
 public:
  FuzzServer() : dataDir(fuzz::scratchFolder("nibblebox-server-fuzz")) {
    nibblebox::server::ServerOptions options;
    options.dataDir = dataDir;
    options.adminToken = "fuzz";
    options.threads = 2;
    options.demo = true;
    options.maxConnectionsPerPeer = 0;
    options.headerTimeout = std::chrono::milliseconds(2000);
    options.bodyTimeout = std::chrono::milliseconds(2000);
    options.keepAlive = std::chrono::milliseconds(50);
    options.log = [](const std::string&) {};
    server = std::make_unique<nibblebox::server::Server>(options);
    if (!server->start()) std::abort();
  }
  ~FuzzServer() {
    server->stop();
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
  }

  // Sends the bytes, says it has sent all, and reads until the server closes.
  void exchange(const std::uint8_t* data, std::size_t size) {
    const int fd = connectToServer();
    for (std::size_t sent = 0; sent < size;) {
      const ssize_t wrote = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (wrote <= 0) break;  // the server may refuse and close before the end
      sent += static_cast<std::size_t>(wrote);
    }
    ::shutdown(fd, SHUT_WR);
    // An event stream stays open until its token ends: a few keep-alives are enough to see it
    // work, then the client goes, as a player's game would.
    std::string reply;
    readFor(fd, 300, reply, SIZE_MAX);
    ::close(fd);
  }

  // A server that no longer answers a plain read has hung on the input before: a finding.
  void expectAnswering() {
    static const std::string ask = "GET /x.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const int fd = connectToServer();
    ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    std::string reply;
    readFor(fd, 30000, reply, 12);
    ::close(fd);
    if (reply.compare(0, 12, "HTTP/1.1 401") != 0) {
      std::fprintf(stderr, "server fuzz: the server no longer answers after this input (it said \"%s\")\n",
                   reply.substr(0, 40).c_str());
      std::abort();
    }
  }

 private:
  // Reads until the server closes, `enough` bytes came or the time is up. The fuzzer's own timer
  // interrupts waits now and then: they are taken up again.
  static void readFor(int fd, int milliseconds, std::string& reply, std::size_t enough) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    char chunk[65536];
    while (reply.size() < enough) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return;
      pollfd wait{fd, POLLIN, 0};
      const int ready = ::poll(&wait, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      reply.append(chunk, static_cast<std::size_t>(got));
    }
  }

  int connectToServer() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    return fd;
  }

  std::string dataDir;
  std::unique_ptr<nibblebox::server::Server> server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzServer server;
  server.exchange(data, size);
  server.expectAnswering();
  return 0;
}
