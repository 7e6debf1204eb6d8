#pragma once
// The database tree in memory: objects of named children down to scalar leaves, in the order
// the realtime database lists keys (integer keys first, by value, then the rest as text). JSON
// arrays are kept as objects keyed "0", "1", ... and read back as arrays.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nibblebox::server {

constexpr int maxDepth = 32;       // levels below the root a leaf may sit at
constexpr size_t maxKeyBytes = 768;

struct KeyOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct Node {
  enum class Kind { Null, Bool, Number, String, Object };
  Kind kind = Kind::Null;
  bool flag = false;
  std::string text;  // a number as written, or a string's content
  std::map<std::string, Node, KeyOrder> children;

  bool isNull() const { return kind == Kind::Null; }
  bool isObject() const { return kind == Kind::Object; }
  int depth() const;  // 0 for a scalar
};

using Path = std::vector<std::string>;

// A key the database accepts: not empty, not too long, valid UTF-8, none of . # $ [ ] / or control characters.
bool validKey(const std::string& key);
// "users/abc/x" (leading, trailing and doubled slashes ignored) into keys; false when a key is refused.
bool parsePath(const std::string& text, Path& out);
std::string joinPath(const Path& path);  // "users/abc"; "" for the root

struct ParseResult {
  enum class Fault { None, Syntax, BadKey, TooDeep, BadServerValue };
  Fault fault = Fault::None;
  std::string detail;
};
// Parses JSON into a node; nulls inside objects and arrays are dropped, empty objects vanish.
// `roomBelow` is how many levels the value may have. `keepTopNulls` reads a children update:
// nulls among the top object's children are kept (they delete), and its keys may be paths.
ParseResult parseJson(const std::string& json, int roomBelow, Node& out, bool keepTopNulls = false);
// The same for a value to write: each {".sv": "timestamp"} in it becomes the number `nowMillis`
// (the server's time, so every such value of one write reads the same); any other object with a
// ".sv" key is refused as BadServerValue.
ParseResult parseWrite(const std::string& json, int roomBelow, Node& out, int64_t nowMillis, bool keepTopNulls = false);

std::string toJson(const Node& node);
std::string quoteJson(const std::string& text);
void writeJson(const Node& node, std::string& out);

// The node at `path`, or null when nothing is there.
const Node* find(const Node& root, const Path& path, size_t from = 0);
// Sets the value at `path` (null removes it) and prunes the objects this leaves empty.
void setAt(Node& root, const Path& path, Node value);
// Drops null and empty children below, and makes an empty object null.
void normalise(Node& node);

// Order of values for queries: null, false, true, numbers, strings, objects.
int compareValues(const Node& a, const Node& b);
// The same scalar written the same way (numbers by value), for index keys.
std::string canonicalScalar(const Node& node);

// Every scalar leaf below `node`, with its path from `prefix`.
void forEachLeaf(const Node& node, Path& prefix, const std::function<void(const Path&, const Node&)>& visit);

}  // namespace nibblebox::server
