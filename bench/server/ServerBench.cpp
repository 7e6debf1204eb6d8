// Figures of the game server, printed one per line:
//   - writes per second and write-to-event latency (p50, p99) with 200 event streams open on
//     loopback, each player writing to the record their stream listens to;
//   - what 10,000 full player records cost in memory and on disk;
//   - a query by userFBid against reading the whole users tree, at 10,000 and 100,000 records.
//
//   bench_server [--streams N] [--seconds S] [--work DIR]

#include <httplib.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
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
using namespace nibblebox::server;
using Clock = std::chrono::steady_clock;

namespace {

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
  if (bits) out += alphabet[(value << (6 - bits)) & 63];
  return out;
}

std::string field(const std::string& json, const std::string& name) {
  std::smatch match;
  return std::regex_search(json, match, std::regex("\"" + name + "\":\"([^\"]*)\"")) ? match[1].str() : "";
}

struct Player {
  std::string uid, idToken;
};

// A new profile through the login dialog, its code exchanged, then the cloud sign-in.
Player signIn(int port, int n) {
  httplib::Client c("127.0.0.1", port);
  const std::string verifier = "bench-verifier-for-player-number-" + std::to_string(n) + "-xxxxxxxxxx";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  const std::string redirect = "http%3A%2F%2F127.0.0.1%3A9%2Fdone";
  const std::string form = "client_id=bench&redirect_uri=" + redirect + "&state=s&response_type=code&code_challenge=" +
                           b64url(digest, sizeof digest) + "&code_challenge_method=S256&name=P" + std::to_string(n);
  const auto made = c.Post("/dialog/oauth/create", form, "application/x-www-form-urlencoded");
  std::smatch code;
  const std::string location = made ? made->get_header_value("Location") : "";
  if (!std::regex_search(location, code, std::regex("code=([A-Za-z0-9_-]+)"))) return {};
  const auto token = c.Get(("/oauth/access_token?client_id=bench&redirect_uri=" + redirect + "&code=" + code[1].str() +
                            "&code_verifier=" + verifier).c_str());
  const auto cloud = c.Post("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=nibblebox-local-key",
                            "{\"postBody\":\"access_token=" + field(token->body, "access_token") +
                                "&providerId=facebook.com\",\"requestUri\":\"http://localhost\"}",
                            "application/json");
  return {field(cloud->body, "localId"), field(cloud->body, "idToken")};
}

long long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

void streams(const fs::path& work, int count, double seconds) {
  ServerOptions options;
  options.dataDir = (work / "streams").string();
  options.maxConnectionsPerPeer = 0;
  options.log = [](const std::string&) {};
  fs::remove_all(options.dataDir);
  Server server(options);
  if (!server.start()) {
    std::printf("streams: the server did not start: %s\n", server.lastError().c_str());
    return;
  }
  std::vector<Player> players;
  for (int i = 0; i < count; ++i) players.push_back(signIn(server.port(), i));

  const auto origin = Clock::now();
  std::mutex latencyMutex;
  std::vector<double> latencies;  // milliseconds
  std::atomic<bool> stop{false};
  std::atomic<int> opened{0};
  std::vector<std::unique_ptr<httplib::Client>> readers;
  std::vector<std::thread> listening;
  for (const Player& player : players) {
    readers.push_back(std::make_unique<httplib::Client>("127.0.0.1", server.port()));
    httplib::Client* client = readers.back().get();
    listening.emplace_back([&, client, player] {
      std::string buffer;
      bool first = true;
      client->Get(("/users/" + player.uid + "/sent.json?auth=" + player.idToken).c_str(),
                  {{"Accept", "text/event-stream"}}, [&](const char* data, size_t size) {
                    const double now = std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
                    buffer.append(data, size);
                    for (size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
                      const std::string block = buffer.substr(0, end);
                      if (first) {
                        first = false;
                        ++opened;
                        continue;
                      }
                      const size_t at = block.find("\"data\":");
                      if (block.rfind("event: put", 0) != 0 || at == std::string::npos) continue;
                      const double sent = std::atof(block.c_str() + at + 7);
                      std::lock_guard<std::mutex> lock(latencyMutex);
                      latencies.push_back(now - sent);
                    }
                    return !stop;
                  });
    });
  }
  while (opened < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::atomic<long> writes{0};
  std::vector<std::thread> writers;
  const int writerCount = 8;
  const auto started = Clock::now();
  for (int w = 0; w < writerCount; ++w) {
    writers.emplace_back([&, w] {
      httplib::Client c("127.0.0.1", server.port());
      c.set_tcp_nodelay(true);
      for (size_t i = static_cast<size_t>(w); !stop; i += writerCount) {
        const Player& player = players[i % players.size()];
        char sent[32];
        std::snprintf(sent, sizeof sent, "%.3f", std::chrono::duration<double, std::milli>(Clock::now() - origin).count());
        const auto reply = c.Put(("/users/" + player.uid + "/sent.json?auth=" + player.idToken).c_str(), sent, "application/json");
        if (reply && reply->status == 200) ++writes;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& writer : writers) writer.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto& reader : readers) reader->stop();
  for (auto& thread : listening) thread.join();
  std::lock_guard<std::mutex> lock(latencyMutex);
  std::printf("streams: %d open, %d writers: %.0f acknowledged writes/s; write-to-event p50 %.2f ms, p99 %.2f ms (%zu events)\n",
              count, writerCount, static_cast<double>(writes) / elapsed, percentile(latencies, 0.5), percentile(latencies, 0.99),
              latencies.size());
  server.stop();
}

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

void seed(Database& database, int from, int to, bool full) {
  std::vector<Change> batch;
  for (int n = from; n < to; ++n) {
    batch.push_back({{"users", "uid" + std::to_string(n)}, record(n, full)});
    if (batch.size() == 100) {
      database.write(batch);
      batch.clear();
    }
  }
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
  const long long before = residentKiB();
  seed(database, 0, 10000, true);
  const long long after = residentKiB();
  const double sqliteHeap = static_cast<double>(sqlite3_memory_used()) / (1024.0 * 1024.0);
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
    seed(database, have, size, false);
    have = size;
    Node wanted = scalar(Node::Kind::String, "1" + std::to_string(1000000000 + size / 2));
    const int rounds = 200;
    auto start = Clock::now();
    size_t found = 0;
    for (int i = 0; i < rounds; ++i) found += database.findUsers(wanted).children.size();
    const double query = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
    start = Clock::now();
    const Node all = database.read({"users"});
    const double whole = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("queries: %d records (profile and 10 levels each): userFBid query %.3f ms (%zu found), whole users tree %.0f ms (%zu records)\n",
                size, query, found / rounds, whole, all.children.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  double seconds = 5;
  fs::path work = fs::temp_directory_path() / "nibblebox-bench-server";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--streams") count = std::atoi(argv[i + 1]);
    if (option == "--seconds") seconds = std::atof(argv[i + 1]);
    if (option == "--work") work = argv[i + 1];
  }
  fs::create_directories(work);
  streams(work, count, seconds);
  memory(work);
  queries(work);
  fs::remove_all(work);
  return 0;
}
