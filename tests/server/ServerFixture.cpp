#include "ServerFixture.h"

#include <regex>

#include "Crypto.h"

namespace servertest {


std::string queryValue(const std::string& url, const std::string& name) {
  // The ? or & in front keeps "code" from matching inside "postcode". The name enters the pattern
  // as it is, so it must hold no regex signs. A missing parameter and an empty one both give "".
  const std::regex pattern("[?&]" + name + "=([^&#]*)");
  std::smatch match;
  if (!std::regex_search(url, match, pattern)) return "";
  std::string raw = match[1].str(), out;
  for (size_t i = 0; i < raw.size(); ++i) {
    // Turns "a%20b+c" into "a b c". A percent sign with fewer than two characters after it is kept
    // as it stands.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += raw[i] == '+' ? ' ' : raw[i];
    }
  }
  return out;
}

std::string challengeOf(const std::string& verifier) {
  return nibblebox::server::base64Url(nibblebox::server::sha256(verifier));
}

std::string jsonString(const std::string& json, const std::string& field) {
  // Searches the text without parsing it: the first field of this name wins, and the value ends at
  // the next quotation mark, which suits ids and tokens without escapes. A missing field or one
  // that is not a string gives "".
  const std::regex pattern("\"" + field + "\"\\s*:\\s*\"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(json, match, pattern) ? match[1].str() : "";
}

void ServerTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dataDir = std::filesystem::path(NIBBLEBOX_TEST_WORK) / (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::remove_all(dataDir);
  options.dataDir = dataDir.string();
  options.keepAlive = std::chrono::milliseconds(100);
  options.threads = 2;
  options.log = [this](const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.push_back(line);
  };
}

void ServerTest::TearDown() {
  // Null when a test never started a server. The stop has to come here: logLines and logMutex are
  // declared after server and are therefore destroyed before it, while the log callback uses both.
  if (server) server->stop();
  // No token, key or refresh token ever reaches the log.
  std::lock_guard<std::mutex> lock(logMutex);
  for (const std::string& line : logLines) {
    EXPECT_EQ(line.find("eyJ"), std::string::npos) << line;
  }
}

void ServerTest::startServer() {
  // make_unique builds the new server before the assignment destroys the old one, so it is stop()
  // that has to give up the data directory and port. It may have been called by the test already.
  if (server) server->stop();
  server = std::make_unique<nibblebox::server::Server>(options);
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_TRUE(server->start()) << server->lastError();
  ASSERT_GT(server->port(), 0);
}

httplib::Client ServerTest::client() const {
  // Needs a started server, and holds the port of that moment: after a restart, take a new client.
  httplib::Client c("127.0.0.1", server->port());
  c.set_read_timeout(5, 0);
  return c;
}

std::string ServerTest::loginQuery(const std::string& verifier, const std::string& state) const {
  // Nobody has to listen at the redirect address, since httplib follows no redirect unless told to
  // and the helpers just read the Location header. The code exchange names the same address again.
  return "client_id=nibblebox-app&redirect_uri=" + urlEncode("http://127.0.0.1:7777/done") + "&state=" + urlEncode(state) +
         "&scope=public_profile,user_friends&response_type=code&code_challenge=" + challengeOf(verifier) +
         "&code_challenge_method=S256";
}

SignedIn ServerTest::signIn(const std::string& name, bool befriendEveryone) {
  SignedIn who;
  httplib::Client c = client();
  std::string verifier = "verifier-of-" + name + "-long-enough-to-be-a-real-pkce-verifier";
  // The verifier goes into a URL unencoded later, so other characters become dashes: "Ada Lee"
  // gives "verifier-of-Ada-Lee-long-...". This c hides the client of the same name.
  for (char& c : verifier) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  // Skips the 12 characters of "verifier-of-", so the state starts with the name: "Lea-long-eno"
  // for Lea.
  const std::string state = verifier.substr(12, 12);
  const auto page = c.Get(("/dialog/oauth?" + loginQuery(verifier, state)).c_str());
  EXPECT_TRUE(page && page->status == 200);
  // The form's hidden fields, and the friends it offers, as a browser would send them.
  std::string form;
  const std::regex hidden("<input type=\"hidden\" name=\"([a-z_]+)\" value=\"([^\"]*)\">");
  for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), hidden); it != std::sregex_iterator(); ++it) {
    std::string value = (*it)[2].str();
    // The ampersand comes last. Done first, it would turn "&amp;lt;" into "&lt;" and then into
    // "<", though the page meant the text "&lt;".
    for (const auto& [entity, text] : std::vector<std::pair<const char*, const char*>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
      value = std::regex_replace(value, std::regex(entity), text);
    }
    form += (*it)[1].str() + "=" + urlEncode(value) + "&";
  }
  if (befriendEveryone) {
    const std::regex friendBox("name=\"friend\" value=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), friendBox); it != std::sregex_iterator(); ++it) {
      // The key repeats once per ticked box; without befriendEveryone none is sent, like a form
      // with no box ticked.
      form += "friend=" + (*it)[1].str() + "&";
    }
  }
  form += "name=" + urlEncode(name);
  const auto made = c.Post("/dialog/oauth/create", form, "application/x-www-form-urlencoded");
  EXPECT_TRUE(made && made->status == 302);
  if (!made) return who;
  const std::string location = made->get_header_value("Location");
  EXPECT_EQ(location.rfind("http://127.0.0.1:7777/done?", 0), 0u) << location;
  EXPECT_EQ(queryValue(location, "state"), state) << location;
  // The verifier is shown only now; the dialog saw just its challenge.
  const auto token = c.Get(("/oauth/access_token?client_id=nibblebox-app&redirect_uri=" +
                            urlEncode("http://127.0.0.1:7777/done") + "&code=" + urlEncode(queryValue(location, "code")) +
                            "&code_verifier=" + verifier).c_str());
  EXPECT_TRUE(token && token->status == 200) << (token ? token->body : "no reply");
  if (!token) return who;
  who.accessToken = jsonString(token->body, "access_token");
  const auto me = c.Get(("/me?fields=id,name&access_token=" + who.accessToken).c_str());
  EXPECT_TRUE(me && me->status == 200);
  if (me) who.playerId = jsonString(me->body, "id");
  // The postBody is a form-encoded string inside a JSON string, and the access token is put into
  // it unescaped.
  const auto cloud = c.Post(("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=" + options.apiKey).c_str(),
                            "{\"postBody\":\"access_token=" + who.accessToken +
                                "&providerId=facebook.com\",\"requestUri\":\"http://localhost\",\"returnSecureToken\":true}",
                            "application/json");
  EXPECT_TRUE(cloud && cloud->status == 200) << (cloud ? cloud->body : "no reply");
  if (!cloud) return who;
  who.uid = jsonString(cloud->body, "localId");
  who.idToken = jsonString(cloud->body, "idToken");
  who.refreshToken = jsonString(cloud->body, "refreshToken");
  return who;
}

SignedIn ServerTest::signInAs(const std::string& playerId) {
  SignedIn who;
  httplib::Client c = client();
  const std::string verifier = "a-verifier-for-an-existing-player-0123456789";
  // An existing player is chosen with a single GET, so there is no form to fill in; the reply is
  // the same kind of redirect with a code.
  const auto chosen = c.Get(("/dialog/oauth/choose?" + loginQuery(verifier, "again") + "&player=" + playerId).c_str());
  EXPECT_TRUE(chosen && chosen->status == 302);
  if (!chosen) return who;
  const std::string location = chosen->get_header_value("Location");
  const auto token = c.Get(("/oauth/access_token?client_id=nibblebox-app&redirect_uri=" +
                            urlEncode("http://127.0.0.1:7777/done") + "&code=" + urlEncode(queryValue(location, "code")) +
                            "&code_verifier=" + verifier).c_str());
  EXPECT_TRUE(token && token->status == 200);
  if (!token) return who;
  who.playerId = playerId;
  who.accessToken = jsonString(token->body, "access_token");
  // This form starts with an ampersand and the one in signIn() does not; the server is expected to
  // take both.
  const auto cloud = c.Post(("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=" + options.apiKey).c_str(),
                            "{\"postBody\":\"&access_token=" + who.accessToken +
                                "&providerId=facebook.com\",\"requestUri\":\"http://localhost\",\"returnSecureToken\":true}",
                            "application/json");
  EXPECT_TRUE(cloud && cloud->status == 200);
  if (!cloud) return who;
  who.uid = jsonString(cloud->body, "localId");
  who.idToken = jsonString(cloud->body, "idToken");
  who.refreshToken = jsonString(cloud->body, "refreshToken");
  return who;
}

std::string ServerTest::db(const std::string& path, const std::string& token, const std::string& extra) const {
  // For example, "/users/u1/score" with token "t" gives "/users/u1/score.json?auth=t". The extra
  // part is appended as it is, so it must start with & and be percent-encoded already.
  return path + ".json?auth=" + token + extra;
}

EventStream::EventStream(int port, const std::string& pathAndQuery) : client("127.0.0.1", port) {
  client.set_read_timeout(10, 0);
  // As the game's client does: the connection is kept for the next request once a stream ends.
  client.set_keep_alive(true);
  // Started in the constructor's body, when all members exist; the initializer list would run it
  // before the mutex and queue declared after it. The path is copied, as the caller's string may
  // be gone before the thread reads it.
  reader = std::thread([this, pathAndQuery] {
    httplib::Headers headers{{"Accept", "text/event-stream"}};
    auto result = client.Get(
        pathAndQuery.c_str(), headers,
        [this](const httplib::Response& response) {
          std::lock_guard<std::mutex> lock(mutex);
          httpStatus = response.status;
          return true;
        },
        [this](const char* data, size_t length) {
          std::lock_guard<std::mutex> lock(mutex);
          buffer.append(data, length);
          // Pieces of the body need not end where events do, so the rest waits in buffer: "event:
          // put\nda" followed by "ta: 1\n\n" gives one event, put with data 1. Blocks that are not
          // an event line plus one data line are dropped.
          for (size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
            const std::string block = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            std::smatch match;
            if (std::regex_match(block, match, std::regex("event: ([^\n]*)\ndata: (.*)"))) {
              events.emplace_back(match[1].str(), match[2].str());
            }
          }
          arrived.notify_all();
          return !stopping;
        });
    std::lock_guard<std::mutex> lock(mutex);
    if (result && httpStatus == 0) httpStatus = result->status;
    // Set after a failed connection too, so that waiting callers wake up instead of sitting out
    // their time.
    finished = true;
    arrived.notify_all();
  });
}

EventStream::~EventStream() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  // Closes the socket under a read that may be waiting for data. The lock is released by now,
  // because the reader needs it once more before join() can return.
  client.stop();
  reader.join();
}

bool EventStream::next(std::string& name, std::string& data, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex);
  arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !events.empty() || finished; });
  // The queue is checked before the end of the stream, so events that came before it are still
  // handed out. False means either that the time ran out or that the stream is over.
  if (events.empty()) return false;
  name = events.front().first;
  data = events.front().second;
  events.pop_front();
  return true;
}

bool EventStream::ended() {
  std::unique_lock<std::mutex> lock(mutex);
  arrived.wait_for(lock, std::chrono::seconds(5), [this] { return finished; });
  return finished;
}

}  // namespace servertest
