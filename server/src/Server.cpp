/*
 * Builds the server out of its parts and takes it apart again. start() checks the options, binds
 * the port, opens the store, creates the parts that share it, installs their routes and only then
 * lets the listener's threads run. stop() ends those threads before it frees what their handlers
 * use. The state sits in Impl, where a listener that is set marks the server as started. A start
 * that fails returns Impl to its stopped state and leaves the reason for lastError().
 */
#include "nibblebox/server/Server.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <thread>

#include "Auth.h"
#include "Boards.h"
#include "Database.h"
#include "Demo.h"
#include "Http.h"
#include "Social.h"
#include "Store.h"

namespace nibblebox::server {

struct Server::Impl {
  // Later code calls log and clock without testing them, so empty ones get defaults here. `say`
  // captures `this`, so an Impl must not be copied or moved; Server keeps it behind a pointer.
  explicit Impl(ServerOptions given) : options(std::move(given)) {
    if (!options.log) options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    if (!options.clock) options.clock = nowSeconds;
    say = [this](const std::string& line) { options.log("nibblebox-server: " + line); };
  }

  ServerOptions options;
  std::function<void(const std::string&)> say;
  // Each part is declared after those it refers to. Destruction runs backwards, so the order
  // matters here just as it does in stop().
  std::unique_ptr<Store> store;
  std::unique_ptr<Database> database;
  std::unique_ptr<Social> social;
  std::unique_ptr<Auth> auth;
  std::unique_ptr<Boards> boards;
  std::unique_ptr<http::Router> routes;
  std::unique_ptr<http::Listener> listener;
  int port = 0;
  std::string error;
};

Server::Server(ServerOptions options) : impl(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() { stop(); }

int Server::port() const { return impl->port; }

const std::string& Server::lastError() const { return impl->error; }

std::string Server::baseUrl() const {
  // A server open to every address is reached from this machine through loopback.
  const std::string& address = impl->options.bindAddress;
  // An IPv6 address needs brackets in a URL, or its colons would run into the port's: "::1"
  // becomes "[::1]".
  const std::string host = address == "0.0.0.0" || address.empty() ? "127.0.0.1"
                           : address == "::"                      ? "[::1]"
                           : address.find(':') != std::string::npos ? "[" + address + "]"
                                                                   : address;
  return "http://" + host + ":" + std::to_string(impl->port);
}

bool Server::start() {
  Impl& s = *impl;
  if (s.listener) return true;
  const ServerOptions& o = s.options;
  // Usable from any stage of start(): resetting a part not yet made does nothing. The listener
  // goes first because it refers to the routes.
  const auto fail = [&s](const std::string& why) {
    s.error = why;
    s.say(why);
    s.listener.reset();
    s.routes.reset();
    s.boards.reset();
    s.auth.reset();
    s.social.reset();
    s.database.reset();
    s.store.reset();
    s.port = 0;
    return false;
  };
  if (o.dataDir.empty()) return fail("no data directory given");
  if (o.tokenSeconds < 1) return fail("token lifetime must be at least one second");
  if (o.refreshTokenDays < 1) return fail("refresh tokens must live at least one day");
  // It is written into every id token's issuer address.
  static const std::regex projectId("[A-Za-z0-9._:-]{0,100}");
  if (!std::regex_match(o.projectId, projectId)) {
    return fail("the project id may hold only letters, digits, '-', '.', '_' and ':', at most 100 of them");
  }
  const bool loopbackOnly = o.bindAddress == "127.0.0.1" || o.bindAddress == "localhost" || o.bindAddress == "::1";
  if (!o.adminToken.empty() && !loopbackOnly) {
    return fail("an admin token is taken only by a server bound to loopback (127.0.0.1, ::1 or localhost), not " +
                o.bindAddress);
  }
  http::Limits limits;
  limits.headerTime = o.headerTimeout;
  limits.bodyTime = o.bodyTimeout;
  limits.idleTime = o.idleTimeout;
  limits.perPeer = o.maxConnectionsPerPeer;
  limits.maxBodyBytes = o.maxBodyBytes;
  limits.allowedOrigins = o.allowedOrigins;
  s.routes = std::make_unique<http::Router>();
  // The listener refers to the router while it is still empty; every route must be added before
  // run().
  s.listener = std::make_unique<http::Listener>(*s.routes, limits, s.say);
  std::string why;
  s.port = s.listener->bind(o.bindAddress, o.port, why);
  if (s.port <= 0) return fail(why);
  if (o.onBound) o.onBound(s.port);
  // Until the listener runs, clients wait in its queue; a failure from here gives the port back.
  s.store = std::make_unique<Store>(s.say);
  if (!s.store->open(o.dataDir, why)) return fail(why);
  s.database = std::make_unique<Database>(*s.store, s.say);
  if (s.store->rescued) s.database->rebuildIndex();
  s.social = std::make_unique<Social>(*s.store, s.say, o.clock);
  s.auth = std::make_unique<Auth>(*s.store, *s.social, s.say,
                                  Auth::Settings{o.tokenSeconds, o.apiKey, o.projectId, o.refreshTokenDays, o.clock});
  if (!s.auth->loadKey(o.dataDir, why)) return fail(why);
  // `verify` holds a plain pointer, so it may be called only while Auth lives.
  Auth* auth = s.auth.get();
  const VerifyToken verify = [auth](const std::string& token, Identity& who) { return auth->verify(token, who); };
  s.boards = std::make_unique<Boards>(*s.store, verify);

  s.social->install(*s.routes);
  s.auth->install(*s.routes);
  s.boards->install(*s.routes);
  s.database->setAdminToken(o.adminToken);
  s.database->setClock(o.clock);
  s.database->install(*s.routes, verify, o.keepAlive, o.maxBodyBytes);

  if (o.demo && !seedDemo(*s.database, *s.social, *s.auth, baseUrl())) s.say("the demo players could not all be seeded");
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // Without a given count, one core or an unknown number (0) gives 2 threads, and 16 cores give 4.
  s.listener->run(o.threads > 0 ? o.threads : std::clamp(cores, 2, 4));
  if (!loopbackOnly) {
    s.say("listening beyond this machine: anyone who reaches " + o.bindAddress +
          " can pick any profile on the login page");
  }
  s.error.clear();
  return true;
}

void Server::stop() {
  Impl& s = *impl;
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (!s.listener) return;
  s.database->shutdown();
  s.listener->stop();
  s.listener.reset();
  s.routes.reset();
  s.boards.reset();
  s.auth.reset();
  s.social.reset();
  s.database.reset();
  s.store.reset();
  s.port = 0;
}

size_t Server::threadCount() const { return impl->listener ? impl->listener->threadCount() : 0; }

size_t Server::openConnections() const { return impl->listener ? impl->listener->openConnections() : 0; }

}  // namespace nibblebox::server
