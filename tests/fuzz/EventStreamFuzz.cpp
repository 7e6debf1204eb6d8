// The database's event stream as the game reads it: the input is the body of the stream a
// listener opens, sent by a canned server on loopback. The game's database client takes it
// through curl and the engine's HTTP client, lines into events, events into the listener's
// copy of the value, and must come out of it without a fault whatever the server sent.
//
// The stream ends with the input; the listener would reconnect after its wait, which is made
// longer than the input's run, so each input is one stream. A later connection (an event that
// asks for a fresh token reconnects at once) gets an empty stream. Every value the listener is
// told must be one the game can write again (it writes the player's record back from it).

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CannedServer.h"
#include "FuzzSupport.h"
#include "services/Database.h"

namespace {

const char* const streamPath = "/rooms/fuzz.json";

fuzz::CannedServer& server() {
  static fuzz::CannedServer* canned = [] {
    fuzz::quietLog();
    return new fuzz::CannedServer();
  }();
  return *canned;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::CannedServer& canned = server();
  const std::string events = "text/event-stream";
  canned.set(streamPath, {200, events, std::string(reinterpret_cast<const char*>(data), size)}, {200, events, ""});

  services::DatabaseOptions options;
  options.baseUrl = canned.url();
  options.firstRetrySeconds = 600;
  options.longestRetrySeconds = 600;
  services::Database database(options, nullptr);
  bool cancelled = false;
  const auto told = [](const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!value.Accept(writer)) {
      std::fprintf(stderr, "stream fuzz: the listener was told a value that cannot be written\n");
      std::abort();
    }
  };
  const auto id = database.listen("rooms/fuzz", {told, [&](services::ServiceError, const std::string&) { cancelled = true; }});
  // Over when the stream has been served and no transfer is left: it ended, was cancelled or
  // waits for its reconnection.
  const bool over = fuzz::pumpUntil([&] {
    return cancelled || (canned.answered(streamPath) > 0 && engine::HttpClient::shared().activeRequests() == 0);
  });
  if (!over) {
    std::fprintf(stderr, "stream fuzz: the listener never finished reading the stream\n");
    std::abort();
  }
  database.stopListening(id);
  canned.clear();
  return 0;
}
