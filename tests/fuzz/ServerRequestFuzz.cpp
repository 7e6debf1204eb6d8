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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "nibblebox/server/Server.h"

namespace {

class FuzzServer {
 public:
  FuzzServer() {
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "nibblebox-server-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dataDir = pattern;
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    char reply[65536];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd wait{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0) break;
      if (::recv(fd, reply, sizeof reply, 0) <= 0) break;
    }
    ::close(fd);
  }

  // A server that no longer answers a plain read has hung on the input before: a finding.
  void expectAnswering() {
    static const std::string ask = "GET /x.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const int fd = connectToServer();
    ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    pollfd wait{fd, POLLIN, 0};
    char reply[16] = {};
    const bool answered = ::poll(&wait, 1, 5000) > 0 && ::recv(fd, reply, 12, MSG_WAITALL) == 12 &&
                          std::string(reply, 12) == "HTTP/1.1 401";
    ::close(fd);
    if (!answered) {
      std::fprintf(stderr, "server fuzz: the server no longer answers after this input\n");
      std::abort();
    }
  }

 private:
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
