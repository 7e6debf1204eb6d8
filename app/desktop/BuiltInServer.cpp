#include "BuiltInServer.h"

#include <csignal>
#include <fstream>

#include "DataDirectory.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "nibblebox/server/Server.h"

namespace {

// One player's game and browser: one thread serves every connection, streams among them.
constexpr int serverThreads = 1;

int rememberedPort(const std::string& file) {
  std::ifstream in(file);
  long port = 0;
  if (!(in >> port) || port < 1024 || port > 65535) return 0;
  return int(port);
}

void rememberPort(const std::string& file, int port) {
  const std::string temporary = file + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << port << "\n";
    if (!out.flush()) return;
  }
  std::rename(temporary.c_str(), file.c_str());
}

}  // namespace

BuiltInServer::BuiltInServer() = default;

BuiltInServer::~BuiltInServer() {
  if (starting.joinable()) starting.join();
  stop();
}

bool BuiltInServer::start(const std::string& dataDir, const std::string& apiKey, std::string& error) {
  return startOn(&engine::MainThreadQueue::shared(), dataDir, apiKey, error);
}

void BuiltInServer::startInBackground(const std::string& dataDir, const std::string& apiKey) {
  // The queue is reached here, on the main thread; the worker only posts to it.
  engine::MainThreadQueue* queue = &engine::MainThreadQueue::shared();
  starting = std::thread([this, queue, dataDir, apiKey] {
    std::string error;
    const bool ok = startOn(queue, dataDir, apiKey, error);
    // The game may already have been given the address: it hears why nothing answers there.
    if (!ok) queue->post([error] { engine::log("nibblebox: the built-in server stopped starting: %s", error.c_str()); });
    std::lock_guard<std::mutex> hold(boundLock);
    started = ok;
    startError = error;
    startEnded = true;
    boundChanged.notify_all();
  });
}

std::string BuiltInServer::address() {
  std::unique_lock<std::mutex> hold(boundLock);
  boundChanged.wait(hold, [this] { return boundPort != 0 || startEnded; });
  return boundPort != 0 ? "http://127.0.0.1:" + std::to_string(boundPort) : std::string();
}

bool BuiltInServer::finishStart(std::string& error) {
  if (starting.joinable()) starting.join();
  error = startError;
  return started;
}

bool BuiltInServer::startOn(engine::MainThreadQueue* queue, const std::string& dataDir, const std::string& apiKey,
                            std::string& error) {
  // A player's client going away while the server writes to it must not end the game.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string folder = dataDir + "/" + folderName;
  if (!makePrivateDirectory(folder, error)) return false;
  const std::string portFile = folder + "/" + portFileName;

  nibblebox::server::ServerOptions options;
  options.dataDir = folder;
  options.apiKey = apiKey;
  options.threads = serverThreads;
  // The server's lines join the game's log from its own threads, so they are handed to the
  // main thread, which owns the log.
  options.log = [queue](const std::string& line) {
    queue->post([line] { engine::log("server: %s", line.c_str()); });
  };

  // The first port bound is the game's address from then on, whatever follows.
  bool bound = false;
  options.onBound = [this, &bound](int port) {
    bound = true;
    std::lock_guard<std::mutex> hold(boundLock);
    if (boundPort == 0) boundPort = port;
    boundChanged.notify_all();
  };

  const int kept = rememberedPort(portFile);
  for (const int port : {kept, 0}) {
    if (port == 0 && kept != 0) {
      queue->post([kept] { engine::log("nibblebox: port %d is taken; the built-in server moves to a free one", kept); });
    }
    options.port = port;
    server = std::make_unique<nibblebox::server::Server>(options);
    if (server->start()) break;
    error = server->lastError();
    server.reset();
    // Only a port that could not be bound is worth another try.
    if (port == 0 || bound) return false;
  }
  if (server->port() != kept) rememberPort(portFile, server->port());
  return true;
}

void BuiltInServer::stop() {
  if (server) server->stop();
  server.reset();
}

std::string BuiltInServer::baseUrl() const { return server ? server->baseUrl() : std::string(); }
