#include "nibblebox/server/Server.h"

#include <httplib.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <thread>

#include "Auth.h"
#include "Boards.h"
#include "Database.h"
#include "Demo.h"
#include "Social.h"
#include "Store.h"

namespace nibblebox::server {

struct Server::Impl {
  explicit Impl(ServerOptions given) : options(std::move(given)) {
    if (!options.log) options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    if (!options.clock) options.clock = nowSeconds;
    say = [this](const std::string& line) { options.log("nibblebox-server: " + line); };
  }

  ServerOptions options;
  std::function<void(const std::string&)> say;
  std::unique_ptr<Store> store;
  std::unique_ptr<Database> database;
  std::unique_ptr<Social> social;
  std::unique_ptr<Auth> auth;
  std::unique_ptr<Boards> boards;
  std::unique_ptr<httplib::Server> http;
  std::thread listener;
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
  const std::string host = address == "0.0.0.0" || address.empty() ? "127.0.0.1"
                           : address == "::"                      ? "[::1]"
                           : address.find(':') != std::string::npos ? "[" + address + "]"
                                                                   : address;
  return "http://" + host + ":" + std::to_string(impl->port);
}

bool Server::start() {
  Impl& s = *impl;
  if (s.http) return true;
  const ServerOptions& o = s.options;
  const auto fail = [&s](const std::string& why) {
    s.error = why;
    s.say(why);
    s.database.reset();
    s.store.reset();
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
  auto http = std::make_unique<httplib::Server>();
  const int workers = o.workers < 8 ? 8 : o.workers;
  http->new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<size_t>(workers)); };
  http->set_payload_max_length(o.maxBodyBytes);
  http->set_keep_alive_max_count(10000);
  // Events are small writes: without this they wait on the peer's delayed acknowledgement.
  http->set_tcp_nodelay(true);
  // The port is this server's alone: with the library's default (SO_REUSEPORT as well) a second
  // server on the same port would silently share its connections.
  http->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&yes), sizeof yes);
  });
  http->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.status == 413) {
      response.set_content("{\"error\" : \"Data to write exceeds the maximum size that can be modified with a single request.\"}",
                           "application/json; charset=utf-8");
    } else if (response.body.empty()) {
      const char* what = response.status == 404 ? "Not found" : response.status == 405 ? "Method not allowed" : "Bad request";
      response.set_content(std::string("{\"error\" : \"") + what + "\"}", "application/json; charset=utf-8");
    }
  });
  http->set_exception_handler([say = s.say](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
    // The path only: a query string may carry a token.
    say("a request to " + request.path + " failed inside the server");
    response.status = 500;
    response.set_content("{\"error\" : \"Internal error\"}", "application/json; charset=utf-8");
  });
  s.port = o.port == 0 ? http->bind_to_any_port(o.bindAddress) : (http->bind_to_port(o.bindAddress, o.port) ? o.port : -1);
  if (s.port <= 0) {
    s.port = 0;
    return fail("cannot listen on " + o.bindAddress + ":" + std::to_string(o.port));
  }
  if (o.onBound) o.onBound(s.port);
  // From here a failure must give the port back, which only a stop of a running loop does.
  const auto failBound = [&s, &fail, &http](const std::string& why) {
    std::thread loop([&http] { http->listen_after_bind(); });
    for (int waited = 0; !http->is_running() && waited < 5000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    http->stop();
    loop.join();
    s.port = 0;
    return fail(why);
  };
  s.store = std::make_unique<Store>(s.say);
  std::string why;
  if (!s.store->open(o.dataDir, why)) return failBound(why);
  s.database = std::make_unique<Database>(*s.store, s.say);
  if (s.store->rescued) s.database->rebuildIndex();
  s.social = std::make_unique<Social>(*s.store, s.say, o.clock);
  s.auth = std::make_unique<Auth>(*s.store, *s.social, s.say,
                                  Auth::Settings{o.tokenSeconds, o.apiKey, o.projectId, o.refreshTokenDays, o.clock});
  if (!s.auth->loadKey(o.dataDir, why)) return failBound(why);
  Auth* auth = s.auth.get();
  const VerifyToken verify = [auth](const std::string& token, Identity& who) { return auth->verify(token, who); };
  s.boards = std::make_unique<Boards>(*s.store, verify);

  s.social->install(*http);
  s.auth->install(*http);
  s.boards->install(*http);
  s.database->setAdminToken(o.adminToken);
  s.database->install(*http, verify, o.keepAlive, o.maxBodyBytes);

  if (o.demo && !seedDemo(*s.database, *s.social, *s.auth, baseUrl())) s.say("the demo players could not all be seeded");
  s.http = std::move(http);
  httplib::Server* serving = s.http.get();
  // The listening loop and the workers it starts inherit this thread's signal mask: with SIGPIPE
  // blocked there, a client gone mid-write ends that write with an error (EPIPE) and never takes
  // the process down, whatever the program running the server does with the signal.
  sigset_t brokenPipe, before;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
  s.listener = std::thread([serving] { serving->listen_after_bind(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // Until the loop runs, a stop would not reach it.
  for (int waited = 0; !serving->is_running() && waited < 5000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!loopbackOnly) {
    s.say("listening beyond this machine: anyone who reaches " + o.bindAddress +
          " can pick any profile on the login page");
  }
  s.error.clear();
  return true;
}

void Server::stop() {
  Impl& s = *impl;
  if (!s.http) return;
  s.database->shutdown();
  s.http->stop();
  if (s.listener.joinable()) s.listener.join();
  s.http.reset();
  s.boards.reset();
  s.auth.reset();
  s.social.reset();
  s.database.reset();
  s.store.reset();
  s.port = 0;
}

}  // namespace nibblebox::server
