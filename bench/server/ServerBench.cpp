// Figures of the game server, printed one per line. The server runs in a child process of its
// own, so its memory is measured apart from the clients'; the crowds of clients are plain
// sockets on one event loop, so thousands of them cost this program no thread each.
//   - fan-out: N open event streams on one record, a write every 100 ms: write-to-event
//     latency over every stream (p50, p99, the slowest) and the server's memory per stream;
//   - writes: acknowledged writes per second by 8 clients with N streams open, one per player,
//     each player writing to the record their stream listens to, and write-to-event latency;
//   - query streams: a write to an unrelated record with 300 userFBid query streams open;
//   - crowd: with 1,000 clients sending their headers slowly and 1,000 idle kept-alive clients
//     connected, a fresh client's read (p50, p99);
//   - sign-ins per second by 8 clients;
//   - what 10,000 full player records cost in memory and on disk;
//   - a query by userFBid against reading the whole users tree, at 10,000 and 100,000 records.
//
//   bench_server [--streams N] [--fanout N] [--threads N] [--seconds S] [--work DIR]
//   (--streams: the streams of the writes figure, 1,000 by default; --fanout: those of the
//   fan-out figure, as many by default; --threads: the server's, its default by default)

#include <httplib.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "Database.h"
#include "Store.h"
#include "nibblebox/server/Server.h"

namespace fs = std::filesystem;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace nibblebox::server;
using Steady = std::chrono::steady_clock;

namespace {

// Write times and arrival times are both taken against this one instant, in this process and on a
// monotonic clock. A latency is therefore a plain subtraction, and the server's own clock plays no
// part in it.
const auto origin = Steady::now();
// Set in main before the first server is forked; the child works from the copy it has at the fork,
// so a later change would not reach a running server.
int serverThreads = 0;  // the server's default: one per core, 2 to 4

double sinceOrigin() { return std::chrono::duration<double, std::milli>(Steady::now() - origin).count(); }

// Base64 with the URL alphabet and no padding, the form a PKCE code challenge takes. Bits collect
// in value and leave six at a time from the top; old high bits shift out of the unsigned
// harmlessly, since at most 13 are waiting at once. The byte 0xFF gives 63 ('_') with two bits
// left, so the result is "_w". A 32-byte digest gives 43 characters.
std::string b64url(const unsigned char* data, size_t size) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (size_t i = 0; i < size; ++i) {
    value = (value << 8) | data[i];
    bits += 8;
    while (bits >= 6) out += alphabet[(value >> (bits -= 6)) & 63];
  }
  // The last two or four bits are moved up to fill a group of six with zeros below: for 0xFF, (255
  // << 4) & 63 is 48, 'w'. An input whose length is a multiple of three leaves nothing over.
  if (bits) out += alphabet[(value << (6 - bits)) & 63];
  return out;
}

// Takes the first string member of that name by pattern, not by parsing. It needs compact JSON
// with no space around the colon, does not undo escapes, and gives an empty string when the member
// is missing or is not a string. The name goes into the pattern unescaped, so it must hold no
// regex characters.
std::string field(const std::string& json, const std::string& name) {
  std::smatch match;
  return std::regex_search(json, match, std::regex("\"" + name + "\":\"([^\"]*)\"")) ? match[1].str() : "";
}

struct Player {
  std::string uid, idToken, accessToken;
};

const char signInPath[] = "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=nibblebox-local-key";

// The token goes in as it is, inside form data inside JSON, so it must need no escaping in either.
std::string signInBody(const std::string& accessToken) {
  return "{\"postBody\":\"access_token=" + accessToken + "&providerId=facebook.com\",\"requestUri\":\"http://localhost\"}";
}

// A new profile through the login dialog, its code exchanged, then the cloud sign-in.
Player signIn(int port, int n) {
  httplib::Client c("127.0.0.1", port);
  // A PKCE verifier has to be at least 43 characters long, which the padding ensures: for n = 0 it
  // is 33 + 1 + 11 = 45. The number makes it differ from player to player.
  const std::string verifier = "bench-verifier-for-player-number-" + std::to_string(n) + "-xxxxxxxxxx";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // Already percent-encoded, and used unchanged in both requests, because the code is exchanged
  // under the same redirect address it was issued for. Nothing has to listen there: the client
  // does not follow redirects and the code is read from the Location header.
  const std::string redirect = "http%3A%2F%2F127.0.0.1%3A9%2Fdone";
  const std::string form = "client_id=bench&redirect_uri=" + redirect + "&state=s&response_type=code&code_challenge=" +
                           b64url(digest, sizeof digest) + "&code_challenge_method=S256&name=P" + std::to_string(n);
  const auto made = c.Post("/dialog/oauth/create", form, "application/x-www-form-urlencoded");
  std::smatch code;
  // Kept in a named string because the match below points into it. A request that failed leaves it
  // empty, so the search finds no code and an empty Player comes back.
  const std::string location = made ? made->get_header_value("Location") : "";
  if (!std::regex_search(location, code, std::regex("code=([A-Za-z0-9_-]+)"))) return {};
  // The verifier itself is sent here, where the first request sent its SHA-256; the server can
  // hash it and compare the two.
  const auto token = c.Get(("/oauth/access_token?client_id=bench&redirect_uri=" + redirect + "&code=" + code[1].str() +
                            "&code_verifier=" + verifier).c_str());
  if (!token) return {};
  const std::string accessToken = field(token->body, "access_token");
  const auto cloud = c.Post(signInPath, signInBody(accessToken), "application/json");
  if (!cloud) return {};
  // Reply statuses are not looked at: a reply without these members gives empty strings in their
  // place.
  return {field(cloud->body, "localId"), field(cloud->body, "idToken"), accessToken};
}

// Lifts the soft limit on open files to the hard one, which needs no privilege. Each connection
// costs a descriptor at both ends: crowd alone holds 2,000 sockets here and as many in the server.
// If the limit cannot be read or set, the old one stays.
void raiseFileLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

// Reads the process's resident set from Linux's /proc. The number follows the six characters of
// "VmRSS:"; stoll skips the blanks before it and stops at the unit, kB. Gives 0 when the file or
// the line is not there, as for a process that has gone.
long long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

// Sorts its own copy, so the caller's order is kept, and picks one measured value without
// interpolating. With 200 values, 0.5 takes index 100 and 0.99 takes index 198, the second
// largest; 1.0 would give index 200 and is held to 199, the slowest. No values give 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// The server in a child process; called while this program has no other thread.
struct ServerProcess {
  // Forks, starts the server in the child on an emptied data directory, and waits until the child
  // has sent its port through a pipe. When the constructor returns, the server is listening or
  // port is 0, which is what callers test.
  explicit ServerProcess(const fs::path& dir) {
    fs::remove_all(dir);
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    // The child must not leave this block, or it would run the rest of the bench as a second copy.
    // It ends with _exit, which does not flush the output buffers inherited from the parent, so no
    // line is printed twice.
    if (pid == 0) {
      close(ready[0]);
      raiseFileLimit();
      ServerOptions options;
      options.dataDir = dir.string();
      options.maxConnectionsPerPeer = 0;  // every client of the bench comes from loopback
      options.threads = serverThreads;
      options.log = [](const std::string&) {};
      Server server(options);
      const int bound = server.start() ? server.port() : 0;
      if (write(ready[1], &bound, sizeof bound) != sizeof bound) _exit(1);
      if (bound == 0) _exit(1);
      // The server object lives on this stack frame, so the child stays here until it is killed.
      // pause returns after a handled signal, hence the loop.
      for (;;) pause();
    }
    // The parent has to close its copy of the writing end before it reads: if the child dies
    // without writing, the read then meets the end of the pipe and port becomes 0, instead of
    // waiting forever.
    close(ready[1]);
    if (read(ready[0], &port, sizeof port) != sizeof port) port = 0;
    close(ready[0]);
  }
  ~ServerProcess() {
    // The test matters because pid is -1 when the pipe or the fork failed, and kill with -1
    // signals every process this user may signal. waitpid then reaps the child so that no zombie
    // stays behind.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
  int port = 0;
};

// Event-stream readers on one event loop: each notes when a `put` arrives and how long after
// the write whose time it carries.
class Readers {
 public:
  explicit Readers(int port) : port(port) {}

  // Starts a connection and returns at once; the callbacks connect, send the request and then read
  // on. A failure at any step ends that reader quietly, and it shows only as a stream missing from
  // opened. Nothing moves until start has been called.
  void open(const std::string& pathAndQuery) {
    // The callbacks hold the reader by shared pointer, so the socket, and the request text that
    // async_write goes on using after it returns, outlive this call.
    auto reader = std::make_shared<Reader>(io);
    reader->request = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    {
      std::lock_guard<std::mutex> lock(mutex);
      readers.push_back(reader);
    }
    reader->socket.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                                 [this, reader](boost::system::error_code error) {
                                   if (error) return;
                                   net::async_write(reader->socket, net::buffer(reader->request),
                                                    [this, reader](boost::system::error_code failed, size_t) {
                                                      if (!failed) read(reader);
                                                    });
                                 });
  }
  // A reader has one read at a time, so several threads can share the loop without a strand.
  void start() {
    for (int i = 0; i < 4; ++i) {
      loops.emplace_back([this] {
        // The guard keeps run from returning while there is nothing to do, as when the threads
        // start before the first open. It also means that the loops end only through stop.
        auto guard = net::make_work_guard(io);
        io.run();
      });
    }
  }
  // Polls until that many streams have delivered their first put, or the time is up. A stream that
  // is merely connected does not count, so writes timed afterwards go to listeners already being
  // served.
  bool waitOpen(size_t count, double seconds) {
    const auto deadline = Steady::now() + std::chrono::duration<double>(seconds);
    while (opened < count && Steady::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return opened >= count;
  }
  // May be called twice, as when a figure stops the readers and the destructor does so again:
  // joinable skips threads already joined. The join has to come before loops is destroyed, because
  // destroying a running std::thread ends the program.
  void stop() {
    io.stop();
    for (auto& loop : loops) {
      if (loop.joinable()) loop.join();
    }
  }
  ~Readers() { stop(); }
  // A copy taken under the lock, so it can be called while events are still arriving.
  std::vector<double> latencies() {
    std::lock_guard<std::mutex> lock(mutex);
    return heard;
  }
  std::atomic<size_t> opened{0};

 private:
  struct Reader {
    explicit Reader(net::io_context& io) : socket(io) {}
    tcp::socket socket;
    std::string request, pending;
    std::array<char, 4096> buffer{};
    bool first = true;
  };

  // Handles one piece of the stream and then asks for the next. Pieces need not match events: one
  // may hold several or end in the middle of one, so text collects in pending and an event is
  // taken out once its closing blank line has come.
  void read(const std::shared_ptr<Reader>& reader) {
    reader->socket.async_read_some(net::buffer(reader->buffer), [this, reader](boost::system::error_code error, size_t size) {
      if (error) return;
      // Taken before the parsing and before the lock, so neither adds to the latency. Events that
      // came in the same piece share this time.
      const double now = sinceOrigin();
      reader->pending.append(reader->buffer.data(), size);
      for (size_t at; (at = reader->pending.find("event: put\ndata: ")) != std::string::npos;) {
        const size_t end = reader->pending.find("\n\n", at);
        if (end == std::string::npos) break;
        const std::string block = reader->pending.substr(at, end - at);
        // Removes the event, its blank line and whatever other events stood before it.
        reader->pending.erase(0, end + 2);
        // The first put is the value at the time of opening, not the news of a write. It marks the
        // stream as open and is kept out of the latencies.
        if (reader->first) {
          reader->first = false;
          ++opened;
          continue;
        }
        const size_t value = block.find("\"data\":");
        if (value == std::string::npos) continue;
        std::lock_guard<std::mutex> lock(mutex);
        // The written value is its own send time, and the number starts seven characters on, after
        // "data": with its quotes and colon. An event with "data":1520.250 read at 1523.750 adds
        // 3.5 ms. The lock is needed because four threads append here.
        heard.push_back(now - std::atof(block.c_str() + value + 7));
      }
      // Events other than put are not taken out by themselves and would pile up on a stream with
      // no writes; this bounds them.
      if (reader->pending.size() > 65536) reader->pending.clear();
      read(reader);
    });
  }

  int port;
  net::io_context io;
  std::vector<std::thread> loops;
  std::vector<std::shared_ptr<Reader>> readers;
  std::mutex mutex;
  std::vector<double> heard;  // milliseconds
};

// Milliseconds since origin with three decimals, a valid JSON number, so it can be sent as a
// request body as it stands and read back by Readers.
std::string timeStamp() {
  char sent[32];
  std::snprintf(sent, sizeof sent, "%.3f", sinceOrigin());
  return sent;
}

void fanout(const fs::path& work, int count) {
  ServerProcess server(work / "fanout");
  if (server.port == 0) {
    std::printf("fan-out: the server did not start\n");
    return;
  }
  // Signed in before the first memory reading, so that the cost of the account is not counted as
  // the cost of the streams.
  const Player player = signIn(server.port, 0);
  const long long before = residentKiB(server.pid);
  const std::string path = "/users/" + player.uid + "/sent.json?auth=" + player.idToken;
  Readers readers(server.port);
  readers.start();
  const auto opening = Steady::now();
  for (int i = 0; i < count; ++i) readers.open(path);
  if (!readers.waitOpen(static_cast<size_t>(count), 120)) {
    std::printf("fan-out: only %zu of %d streams opened in 120 s\n", readers.opened.load(), count);
    return;
  }
  const double openSeconds = std::chrono::duration<double>(Steady::now() - opening).count();
  const long long after = residentKiB(server.pid);
  httplib::Client writer("127.0.0.1", server.port);
  // Without this, Nagle's algorithm could hold small packets back, and the delay would be counted
  // as the server's.
  writer.set_tcp_nodelay(true);
  const int writes = 20;
  for (int i = 0; i < writes; ++i) {
    writer.Put(path.c_str(), timeStamp(), "application/json");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The last events may still be on their way. The wait ends when count x 20 have been heard
  // (20,000 for 1,000 streams) or after ten seconds, so lost events show in the printed count and
  // do not hang the bench.
  const auto deadline = Steady::now() + std::chrono::seconds(10);
  while (readers.latencies().size() < static_cast<size_t>(count) * writes && Steady::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  readers.stop();
  const std::vector<double> heard = readers.latencies();
  std::printf("fan-out: %d open streams (opened in %.1f s, server memory %.1f KiB per stream), %d writes: "
              "%zu of %zu events, write-to-event p50 %.1f ms, p99 %.1f ms, slowest %.1f ms\n",
              count, openSeconds, static_cast<double>(after - before) / count, writes, heard.size(),
              static_cast<size_t>(count) * writes, percentile(heard, 0.5), percentile(heard, 0.99), percentile(heard, 1.0));
}

void streams(const fs::path& work, int count, double seconds) {
  ServerProcess server(work / "streams");
  if (server.port == 0) {
    std::printf("streams: the server did not start\n");
    return;
  }
  std::vector<Player> players;
  for (int i = 0; i < count; ++i) players.push_back(signIn(server.port, i));
  Readers readers(server.port);
  readers.start();
  for (const Player& player : players) readers.open("/users/" + player.uid + "/sent.json?auth=" + player.idToken);
  if (!readers.waitOpen(players.size(), 60)) {
    std::printf("streams: only %zu of %d streams opened in 60 s\n", readers.opened.load(), count);
    return;
  }
  std::atomic<bool> stop{false};
  std::atomic<long> writes{0};
  std::vector<std::thread> writers;
  const int writerCount = 8;
  const auto started = Steady::now();
  for (int w = 0; w < writerCount; ++w) {
    writers.emplace_back([&, w] {
      httplib::Client c("127.0.0.1", server.port);
      c.set_tcp_nodelay(true);
      // Each writer starts at its own index and steps by eight. With 1,000 players it goes round
      // the same 125, so no two writers touch one record; with a count that eight does not divide,
      // such as 10, their rounds overlap.
      for (size_t i = static_cast<size_t>(w); !stop; i += writerCount) {
        const Player& player = players[i % players.size()];
        const auto reply = c.Put(("/users/" + player.uid + "/sent.json?auth=" + player.idToken).c_str(), timeStamp(), "application/json");
        if (reply && reply->status == 200) ++writes;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& writer : writers) writer.join();
  // Taken after the joins, because writes in flight when stop was set are still counted and their
  // time has to be counted with them.
  const double elapsed = std::chrono::duration<double>(Steady::now() - started).count();
  // Gives the events of the last writes time to arrive before the loops are stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  readers.stop();
  const std::vector<double> heard = readers.latencies();
  std::printf("writes: %d open streams, %d writers: %.0f acknowledged writes/s; write-to-event p50 %.2f ms, p99 %.2f ms (%zu events)\n",
              count, writerCount, static_cast<double>(writes) / elapsed, percentile(heard, 0.5), percentile(heard, 0.99),
              heard.size());
}

// 300 friends' queries listening, as 100 games of three friends would: what a write to a record
// none of them shows costs, against the same write with no query open.
void queryStreams(const fs::path& work) {
  ServerProcess server(work / "query-streams");
  if (server.port == 0) {
    std::printf("query streams: the server did not start\n");
    return;
  }
  const Player reader = signIn(server.port, 0), writer = signIn(server.port, 1);
  httplib::Client c("127.0.0.1", server.port);
  c.set_tcp_nodelay(true);
  const std::string path = "/users/" + writer.uid + "/score.json?auth=" + writer.idToken;
  // The mean time of 300 writes made one after another, each waiting for its reply. It runs once
  // before the streams are opened and once after, on the same record and with the same values, so
  // the streams are the difference between the two.
  const auto timeWrites = [&] {
    const int rounds = 300;
    const auto started = Steady::now();
    for (int i = 0; i < rounds; ++i) c.Put(path.c_str(), std::to_string(i), "application/json");
    return std::chrono::duration<double, std::milli>(Steady::now() - started).count() / rounds;
  };
  const double alone = timeWrites();
  Readers readers(server.port);
  readers.start();
  for (int i = 0; i < 300; ++i) {
    // %22 is a double quote: both values are sent as JSON strings. The ids run from 5000000 to
    // 5000299, a different query per stream. waitOpen below counts on a first put arriving even
    // when a query matches no record.
    readers.open("/users.json?auth=" + reader.idToken + "&orderBy=%22userFBid%22&equalTo=%22" + std::to_string(5000000 + i) + "%22");
  }
  if (!readers.waitOpen(300, 30)) {
    std::printf("query streams: only %zu of 300 opened\n", readers.opened.load());
    return;
  }
  const double listened = timeWrites();
  std::printf("query streams: a write to a record no query shows: %.2f ms with 300 userFBid query streams open, %.2f ms with none\n",
              listened, alone);
}

void crowd(const fs::path& work) {
  ServerProcess server(work / "crowd");
  if (server.port == 0) {
    std::printf("crowd: the server did not start\n");
    return;
  }
  const Player player = signIn(server.port, 0);
  const std::string read = "GET /users/" + player.uid + ".json?auth=" + player.idToken + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Never run: the calls in this function block and need no loop. It is declared before the
  // sockets because it has to outlive them.
  net::io_context io;
  const tcp::endpoint at(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server.port));
  std::vector<std::unique_ptr<tcp::socket>> slow, idle;
  // Passing an error code keeps a refused or dropped connection from throwing and ending the
  // bench.
  boost::system::error_code error;
  char reply[4096];
  for (int i = 0; i < 1000; ++i) {
    slow.push_back(std::make_unique<tcp::socket>(io));
    slow.back()->connect(at, error);
    // There is no blank line to end the headers, so the server is left waiting for the rest of
    // this request.
    net::write(*slow.back(), net::buffer(std::string("GET /users.json HTTP/1.1\r\n")), error);
    idle.push_back(std::make_unique<tcp::socket>(io));
    idle.back()->connect(at, error);
    net::write(*idle.back(), net::buffer(read), error);
    idle.back()->read_some(net::buffer(reply), error);  // answered, then kept open and quiet
  }
  std::vector<double> took;
  for (int i = 0; i < 200; ++i) {
    // The slow clients go on sending a header line now and then.
    if (i % 20 == 0) {
      // Ten rounds over the 200 reads, sent before the clock starts. The sending is not timed,
      // though the server may still be busy with the lines during the next read.
      for (auto& socket : slow) net::write(*socket, net::buffer(std::string("X-Slow: 1\r\n")), error);
    }
    const auto started = Steady::now();
    tcp::socket fresh(io);
    fresh.connect(at, error);
    net::write(fresh, net::buffer(read), error);
    // Stops at the first bytes of the reply, so the time covers connecting, sending and the wait
    // for an answer.
    const size_t got = error ? 0 : fresh.read_some(net::buffer(reply), error);
    // A failed read counts as 1e9 ms instead of being left out, so failures push the figures up:
    // two among the 200 are enough to show in p99.
    took.push_back(got > 0 ? std::chrono::duration<double, std::milli>(Steady::now() - started).count() : 1e9);
  }
  std::printf("crowd: 1,000 slow-header and 1,000 idle kept-alive clients connected: a fresh client's read p50 %.2f ms, p99 %.2f ms\n",
              percentile(took, 0.5), percentile(took, 0.99));
}

void signIns(const fs::path& work, double seconds) {
  ServerProcess server(work / "sign-ins");
  if (server.port == 0) {
    std::printf("sign-ins: the server did not start\n");
    return;
  }
  const int clients = 8;
  std::vector<Player> players;
  // Profile and code exchange are done once per client, before the clock starts. What is timed is
  // the cloud sign-in alone, repeated with the same access token.
  for (int i = 0; i < clients; ++i) players.push_back(signIn(server.port, i));
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  std::vector<std::thread> threads;
  const auto started = Steady::now();
  for (const Player& player : players) {
    threads.emplace_back([&, player] {
      httplib::Client c("127.0.0.1", server.port);
      c.set_tcp_nodelay(true);
      while (!stop) {
        const auto reply = c.Post(signInPath, signInBody(player.accessToken), "application/json");
        if (reply && reply->status == 200) ++done;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& thread : threads) thread.join();
  std::printf("sign-ins: %d clients: %.0f sign-ins/s\n", clients,
              static_cast<double>(done) / std::chrono::duration<double>(Steady::now() - started).count());
}

// Strings and numbers alike carry their value as text. A Bool uses flag instead, which is why
// record builds the achievement status by hand.
Node scalar(Node::Kind kind, const std::string& text) {
  Node n;
  n.kind = kind;
  n.text = text;
  return n;
}

// A record as the game writes at a first sign-in: the profile, 107 levels and 29 achievements
// (`full`), or the profile and 10 levels.
Node record(int n, bool full) {
  Node r;
  r.kind = Node::Kind::Object;
  // For n = 42 this is "11000000042". queries builds the id it looks for in the same way, so the
  // two must change together or the query finds nothing.
  r.children["userFBid"] = scalar(Node::Kind::String, "1" + std::to_string(1000000000 + n));
  r.children["userName"] = scalar(Node::Kind::String, "Player " + std::to_string(n));
  r.children["profileImageUrl"] = scalar(Node::Kind::String, "http://127.0.0.1:8080/1" + std::to_string(1000000000 + n) + "/picture?type=large");
  r.children["score"] = scalar(Node::Kind::Number, std::to_string(n % 100));
  r.children["userCurrentStars"] = scalar(Node::Kind::Number, std::to_string(n % 300));
  r.children["starsToGiveForFacebookInvite"] = scalar(Node::Kind::Number, "30");
  r.children["createdDate"] = scalar(Node::Kind::String, "3/7/2018 9:5:3");
  Node& levels = r.children["levelCompleted"];
  levels.kind = Node::Kind::Object;
  for (int level = 1; level <= (full ? 107 : 10); ++level) {
    Node& entry = levels.children["kStarsAchievedInLevel" + std::to_string(level)];
    entry.kind = Node::Kind::Object;
    entry.children["level"] = scalar(Node::Kind::Number, std::to_string(level));
    entry.children["starsAchieved"] = scalar(Node::Kind::Number, std::to_string(level % 4));
  }
  // A full record has 7 + 107 x 2 + 29 x 2 = 279 leaves. memory prints that sum from its own copy
  // of the numbers, so a field added here has to be added there too.
  if (full) {
    Node& achievements = r.children["achievements"];
    achievements.kind = Node::Kind::Object;
    for (int a = 1; a <= 29; ++a) {
      Node& entry = achievements.children["AchievementBadge" + std::to_string(a)];
      entry.kind = Node::Kind::Object;
      entry.children["number"] = scalar(Node::Kind::Number, std::to_string(a));
      Node status;
      status.kind = Node::Kind::Bool;
      status.flag = a % 3 == 0;
      entry.children["status"] = status;
    }
  }
  return r;
}

// Writes records from up to but not including to, a hundred per call, so that no more than one
// batch is held here at a time. Going on from an earlier to adds records without rewriting the old
// ones.
void seed(Database& database, int from, int to, bool full) {
  std::vector<Change> batch;
  for (int n = from; n < to; ++n) {
    batch.push_back({{"users", "uid" + std::to_string(n)}, record(n, full)});
    if (batch.size() == 100) {
      database.write(batch);
      batch.clear();
    }
  }
  // The rest, when the range is not a multiple of a hundred.
  if (!batch.empty()) database.write(batch);
}

void memory(const fs::path& work) {
  const fs::path dir = work / "memory";
  fs::remove_all(dir);
  Store store([](const std::string&) {});
  std::string error;
  if (!store.open(dir.string(), error)) {
    std::printf("memory: %s\n", error.c_str());
    return;
  }
  Database database(store, [](const std::string&) {});
  // Read once the store is open, so the growth is that of the records and not of opening the
  // database.
  const long long before = residentKiB(getpid());
  seed(database, 0, 10000, true);
  const long long after = residentKiB(getpid());
  const double sqliteHeap = static_cast<double>(sqlite3_memory_used()) / (1024.0 * 1024.0);
  // Moves what is still in the write-ahead log into the database file and empties the log. It has
  // to come before the file is measured, or part of the records would be missing from its size.
  Statement checkpoint(store.handle(), "PRAGMA wal_checkpoint(TRUNCATE)");
  checkpoint.run();
  // The tree lives in the file: what stays in memory is SQLite's page cache; the resident
  // growth also counts the records this program built to write them.
  std::printf("memory: 10,000 full records (%zu leaves each): SQLite holds %.1f MiB, resident memory grew by %.1f MiB; "
              "the file holds %.1f MiB\n",
              static_cast<size_t>(7 + 107 * 2 + 29 * 2), sqliteHeap, static_cast<double>(after - before) / 1024.0,
              static_cast<double>(fs::file_size(store.path)) / (1024.0 * 1024.0));
}

void queries(const fs::path& work) {
  const fs::path dir = work / "queries";
  fs::remove_all(dir);
  Store store([](const std::string&) {});
  std::string error;
  if (!store.open(dir.string(), error)) {
    std::printf("queries: %s\n", error.c_str());
    return;
  }
  Database database(store, [](const std::string&) {});
  int have = 0;
  for (int size : {10000, 100000}) {
    // The second round adds 90,000 records to the 10,000 already there.
    seed(database, have, size, false);
    have = size;
    // An id from the middle of the records: for 10,000 it is that of n = 5000, "11000005000".
    Node wanted = scalar(Node::Kind::String, "1" + std::to_string(1000000000 + size / 2));
    const int rounds = 200;
    auto start = Steady::now();
    size_t found = 0;
    // Summed over the 200 rounds and divided by them when printed, so the line shows the matches
    // per query; the ids are unique, so 1 is expected.
    for (int i = 0; i < rounds; ++i) found += database.findUsers(wanted).children.size();
    const double query = std::chrono::duration<double, std::milli>(Steady::now() - start).count() / rounds;
    start = Steady::now();
    const Node all = database.read({"users"});
    const double whole = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    std::printf("queries: %d records (profile and 10 levels each): userFBid query %.3f ms (%zu found), whole users tree %.0f ms (%zu records)\n",
                size, query, found / rounds, whole, all.children.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // -1 means that --fanout was not given, and the fan-out then uses the count of --streams,
  // wherever that stands on the line.
  int count = 1000, fanoutCount = -1;
  double seconds = 5;
  fs::path work = fs::temp_directory_path() / "nibblebox-bench-server";
  // Options are read in pairs: a last one without a value is passed over, and an unknown one is
  // skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--streams") count = std::atoi(argv[i + 1]);
    if (option == "--fanout") fanoutCount = std::atoi(argv[i + 1]);
    if (option == "--threads") serverThreads = std::atoi(argv[i + 1]);
    if (option == "--seconds") seconds = std::atof(argv[i + 1]);
    if (option == "--work") work = argv[i + 1];
  }
  fs::create_directories(work);
  // Before the first fork and the first socket, so that both sides have the higher limit.
  raiseFileLimit();
  memory(work);  // first, while this program's heap holds nothing else
  fanout(work, fanoutCount < 0 ? count : fanoutCount);
  streams(work, count, seconds);
  queryStreams(work);
  crowd(work);
  signIns(work, seconds);
  queries(work);
  fs::remove_all(work);
  return 0;
}
