// The cloud sign-in as the game goes through it, against a canned server on loopback whose
// replies are the input: the exchange of the social token for a user, the user's look-up, and a
// refresh of the id token. The input holds the three replies in that order, apart by a line
// "----"; a reply starts with its status on a line of its own ("200"), else it is 200:
//
//   200
//   {"localId":"u1","idToken":"...","refreshToken":"...","expiresIn":"3600"}
//   ----
//   {"users":[{"localId":"u1","displayName":"Ann"}]}
//   ----
//   400
//   {"error":{"code":400,"message":"TOKEN_EXPIRED"}}
//
// Past the faults a sanitizer sees, a sign-in told that it went through must still be signed
// in, as the same user, when the game starts again from its session file; and the database
// listener that the game then opens on the player's record must keep to one stream.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CannedServer.h"
#include "FuzzSupport.h"
#include "services/Database.h"
#include "services/SignIn.h"

namespace {

const char* const signInPath = "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp";
const char* const lookUpPath = "/identitytoolkit.googleapis.com/v1/accounts:lookup";
const char* const refreshPath = "/securetoken.googleapis.com/v1/token";
const char* const recordPath = "/users/fuzz.json";

struct Harness {
  Harness() : folder(fuzz::scratchFolder("nibblebox-signin-fuzz")) {}
  ~Harness() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  fuzz::CannedServer server;
  std::string folder;
};

Harness& harness() {
  static Harness* made = [] {
    fuzz::quietLog();
    return new Harness();
  }();
  return *made;
}

// The input's replies, in order; those it does not hold are empty 200s.
std::vector<fuzz::CannedReply> repliesOf(const std::string& input, std::size_t count) {
  std::vector<fuzz::CannedReply> replies;
  std::size_t at = 0;
  while (replies.size() < count) {
    const std::size_t end = input.find("\n----\n", at);
    std::string part = at > input.size() ? "" : input.substr(at, end == std::string::npos ? std::string::npos : end - at);
    fuzz::CannedReply reply;
    const std::size_t line = part.find('\n');
    const std::string first = part.substr(0, line);
    if (first.size() == 3 && first.find_first_not_of("0123456789") == std::string::npos) {
      reply.status = std::stoi(first);
      part = line == std::string::npos ? "" : part.substr(line + 1);
    }
    reply.body = std::move(part);
    replies.push_back(std::move(reply));
    at = end == std::string::npos ? input.size() + 1 : end + 6;
  }
  return replies;
}

void fail(const char* what) {
  std::fprintf(stderr, "sign-in fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Harness& h = harness();
  const std::vector<fuzz::CannedReply> replies = repliesOf(std::string(reinterpret_cast<const char*>(data), size), 3);
  h.server.set(signInPath, replies[0]);
  h.server.set(lookUpPath, replies[1]);
  h.server.set(refreshPath, replies[2]);
  h.server.set(recordPath, {200, "text/event-stream", ""});

  services::SignInOptions options;
  options.signInUrl = h.server.url();
  options.apiKey = "fuzz-key";
  options.sessionFile = h.folder + "/cloud-session.json";
  std::error_code ignored;
  std::filesystem::remove(options.sessionFile, ignored);

  services::SignIn signIn(options);
  bool done = false;
  services::ServiceError error = services::ServiceError::Failed;
  signIn.signInWithSocialToken("fuzz-access-token", [&](services::ServiceError e, const std::string&) {
    error = e;
    done = true;
  });
  if (!fuzz::pumpUntil([&] { return done; })) fail("the sign-in never ended");
  if (error != services::ServiceError::None) {
    if (signIn.signedIn()) fail("a sign-in that failed left a user signed in");
    h.server.clear();
    return 0;
  }
  const std::string uid = signIn.user().localId;
  {
    services::SignIn again(options);
    if (!again.signedIn() || again.user().localId != uid) fail("a signed-in user is signed out after a restart");
  }

  // The game listens on the player's record with the new tokens; a stream that ends at once waits
  // for its reconnection, and its renewal waits for the token's expiry.
  services::DatabaseOptions databaseOptions;
  databaseOptions.baseUrl = h.server.url();
  databaseOptions.firstRetrySeconds = 600;
  databaseOptions.longestRetrySeconds = 600;
  {
    services::Database database(databaseOptions, &signIn);
    const auto id = database.listen("users/fuzz", {});
    fuzz::pumpUntil([&] { return h.server.answered(recordPath) > 0 && engine::HttpClient::shared().activeRequests() == 0; }, 2);
    // A few frames more: a renewal due at once would open the stream again and again.
    fuzz::pumpUntil([] { return false; }, 0.02);
    if (h.server.answered(recordPath) > 2) fail("the listener reopens its stream without end");
    database.stopListening(id);
  }

  bool refreshed = false;
  std::string token;
  signIn.refreshIdToken([&](const std::string& idToken, const std::string&) {
    token = idToken;
    refreshed = true;
  });
  if (!fuzz::pumpUntil([&] { return refreshed; })) fail("the token refresh never ended");
  if (signIn.signedIn()) {
    services::SignIn again(options);
    if (!again.signedIn() || again.user().localId != uid) fail("a refreshed session is lost after a restart");
  }
  h.server.clear();
  return 0;
}
