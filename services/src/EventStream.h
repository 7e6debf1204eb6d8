#pragma once
// The database's event stream as the client reads it: lines into events, and the events'
// changes applied to the listener's local copy of the value.

#include <rapidjson/document.h>

#include <string>

namespace services::stream {

struct Event {
  std::string name;  // put, patch, keep-alive, cancel, auth_revoked (others are ignored)
  std::string data;  // the data lines, joined by \n
};

// Takes the stream's lines one at a time (without their ends); an empty line ends an event.
class Parser {
 public:
  // True when `line` completed an event, which is then in `out`. A blank line with nothing
  // before it (a second blank line, a stream's opening) completes none.
  bool line(const std::string& line, Event& out);

 private:
  Event building;
  bool any = false;
};

// A put at `path` of `data` into `tree`: the value there is replaced; null removes it, and
// objects left empty by that go too, as the database has no empty objects. A path the database
// could not hold (too long, or with a forbidden character) changes nothing: the reason is
// returned, empty when the put was made.
std::string applyPut(rapidjson::Document& tree, const std::string& path, const rapidjson::Value& data);
// A patch at `path`: each member of `data` (a key or a path below `path`) is put, or none of
// them when one of their paths could not be held.
std::string applyPatch(rapidjson::Document& tree, const std::string& path, const rapidjson::Value& data);

}  // namespace services::stream
