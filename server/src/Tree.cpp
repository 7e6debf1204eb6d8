/*
 * Turns JSON text into a tree of nodes, searches and edits that tree by path, and writes it back
 * as JSON. Both parse functions feed the reader's events to a Builder, which keeps a stack of open
 * containers and attaches a value to its parent once the value is complete. Null and empty
 * children are dropped while parsing, except at the top of a children update, and setAt and
 * normalise prune in the same spirit, so find treats null as absent. Children stay sorted by
 * KeyOrder, which writeJson relies on for arrays. Nothing is kept between calls.
 */
#include "Tree.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nibblebox::server {
namespace {

// Keys that read as 32-bit integers sort before all others, by value.
bool asIndex(const std::string& key, long long& value) {
  // "-2147483648" is the longest 32-bit integer at 11 characters, so this bound also keeps strtoll
  // below from overflowing.
  if (key.empty() || key.size() > 11) return false;
  size_t i = key[0] == '-' ? 1 : 0;
  // One spelling per integer: "-", "007" and "-0" are refused. If "07" counted as 7, KeyOrder
  // would find it equivalent to "7" and the map would merge two different keys.
  if (i == key.size() || (key[i] == '0' && key.size() > i + 1) || (i == 1 && key == "-0")) return false;
  for (size_t j = i; j < key.size(); ++j) {
    if (key[j] < '0' || key[j] > '9') return false;
  }
  value = std::strtoll(key.c_str(), nullptr, 10);
  return value >= -2147483648LL && value <= 2147483647LL;
}

bool validUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of continuation bytes; 4 marks a byte that cannot start a
    // character, such as a stray continuation byte, 0xc0 or 0xf5.
    const size_t more = c < 0x80                      ? 0
                        : (c & 0xe0) == 0xc0 && c >= 0xc2 ? 1
                        : (c & 0xf0) == 0xe0              ? 2
                        : (c & 0xf8) == 0xf0 && c <= 0xf4 ? 3
                                                          : 4;
    // Also refuses a sequence cut off by the end of the text, before the loop below would read
    // past it.
    if (more > 3 || i + more >= text.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

// Builds nodes from the reader's events, refusing bad keys and depth as they arrive, so a
// hostile body is never held deeper than the limit.
class Builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
 public:
  Builder(int room, bool keepTopNulls, const int64_t* serverTime)
      : room(room), keepTopNulls(keepTopNulls), serverTime(serverTime) {}

  bool Null() { return scalar(Node{}); }
  bool Bool(bool b) {
    Node n;
    n.kind = Node::Kind::Bool;
    n.flag = b;
    return scalar(std::move(n));
  }
  // Numbers arrive here as text because of kParseNumbersAsStringsFlag, and are kept as written so
  // that no digits are lost in a conversion.
  bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
    Node n;
    n.kind = Node::Kind::Number;
    n.text.assign(s, length);
    return scalar(std::move(n));
  }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    Node n;
    n.kind = Node::Kind::String;
    n.text.assign(s, length);
    return scalar(std::move(n));
  }
  bool StartObject() { return open(false); }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    std::string key(s, length);
    // A children update names places below it: its top keys may be paths, checked by the caller.
    const bool place = keepTopNulls && frames.size() == 1;
    // Let through ahead of validKey, which would refuse the dot; close() then decides whether the
    // whole object is a valid server value.
    if (!place && serverTime && key == ".sv") {
      frames.back().serverValue = true;
    } else if (place ? key.empty() || key.size() > maxKeyBytes * maxDepth : !validKey(key)) {
      fault = ParseResult::Fault::BadKey;
      detail = key;
      return false;
    }
    // Waits in this frame until its value is complete. A nested object gets a frame of its own, so
    // its keys do not disturb this one.
    frames.back().key = std::move(key);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(true); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  Node result;
  ParseResult::Fault fault = ParseResult::Fault::None;
  std::string detail;

 private:
  // One open object or array. The number of frames is the current depth, and `next` numbers the
  // elements of an array.
  struct Frame {
    Node node;
    bool array;
    long long next = 0;
    std::string key;
    bool serverValue = false;  // a ".sv" key came: the object stands for a value the server fills in
  };

  bool open(bool array) {
    // With room 2, {"a":{"b":1}} passes and a third nested container is refused when it opens,
    // even if it is empty. Room 0 admits scalars alone.
    if (static_cast<int>(frames.size()) >= room) {
      fault = ParseResult::Fault::TooDeep;
      return false;
    }
    Frame frame{Node{}, array, 0, {}, false};
    frame.node.kind = Node::Kind::Object;
    frames.push_back(std::move(frame));
    return true;
  }
  bool close() {
    const bool serverValue = frames.back().serverValue;
    Node done = std::move(frames.back().node);
    // Popped before scalar() is called, so that the finished node lands in its parent's frame, or
    // in `result` when it was the outermost.
    frames.pop_back();
    if (serverValue) {
      const auto sv = done.children.find(".sv");
      // The ".sv" entry can be missing although its key came: a null value was dropped by
      // scalar(), hence the "null" detail below.
      if (done.children.size() != 1 || sv == done.children.end() || sv->second.kind != Node::Kind::String ||
          sv->second.text != "timestamp") {
        fault = ParseResult::Fault::BadServerValue;
        detail = sv == done.children.end() ? std::string("null") : toJson(sv->second);
        return false;
      }
      done = Node{};
      done.kind = Node::Kind::Number;
      done.text = std::to_string(*serverTime);
    }
    // Emptiness spreads upwards: in {"a":{"b":{}}} b becomes null and is dropped, which empties a,
    // and then the root turns null too.
    if (done.children.empty() && done.kind == Node::Kind::Object) done = Node{};
    return scalar(std::move(done));
  }
  bool scalar(Node value) {
    if (frames.empty()) {
      result = std::move(value);
      return true;
    }
    Frame& top = frames.back();
    // The index advances even when a null element is then dropped, so [1,null,3] is kept under "0"
    // and "2" and the elements hold their positions.
    std::string key = top.array ? std::to_string(top.next++) : top.key;
    if (!value.isNull() || (keepTopNulls && frames.size() == 1)) top.node.children[key] = std::move(value);
    return true;
  }

  int room;
  bool keepTopNulls;
  const int64_t* serverTime;  // null: ".sv" is a key like any other, and refused
  std::vector<Frame> frames;
};

void writeString(const std::string& text, std::string& out) {
  out += '"';
  // Read as unsigned so that UTF-8 bytes from 0x80 up are copied unchanged instead of looking like
  // negative control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// An object whose keys are all small non-negative integers, more than half of the slots
// filled, reads back as an array (the realtime database's rule).
bool readsAsArray(const Node& node, long long& length) {
  long long highest = -1;
  for (const auto& [key, child] : node.children) {
    long long index;
    if (!asIndex(key, index) || index < 0) return false;
    highest = index > highest ? index : highest;
  }
  length = highest + 1;
  // Keys 0 and 2 give length 3, and 4 > 3 makes an array with one null; keys 0 and 3 give length
  // 4, and 4 > 4 fails, so they stay an object. An empty node fails as well. Gaps are therefore
  // always fewer than the children, which bounds the nulls written.
  return static_cast<long long>(node.children.size()) * 2 > length;
}

int rank(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return 0;
    // False and true get ranks of their own, so compareValues never has to look at the flag.
    case Node::Kind::Bool: return n.flag ? 2 : 1;
    case Node::Kind::Number: return 3;
    case Node::Kind::String: return 4;
    case Node::Kind::Object: return 5;
  }
  return 0;
}

}  // namespace

// Gives "9", "10", "a". It must stay a strict ordering in which different keys are never
// equivalent, since the children map identifies keys by it.
bool KeyOrder::operator()(const std::string& a, const std::string& b) const {
  long long x, y;
  const bool ax = asIndex(a, x), by = asIndex(b, y);
  if (ax && by) return x < y;
  if (ax != by) return ax;
  return a < b;
}

int Node::depth() const {
  int deepest = 0;
  for (const auto& entry : children) {
    const int d = entry.second.depth();
    deepest = d > deepest ? d : deepest;
  }
  return kind == Kind::Object ? deepest + 1 : 0;
}

bool validKey(const std::string& key) {
  if (key.empty() || key.size() > maxKeyBytes || !validUtf8(key)) return false;
  for (unsigned char c : key) {
    // The control character test must come first: strchr also matches the terminator, so a zero
    // byte would otherwise be judged by accident.
    if (c < 0x20 || c == 0x7f || std::strchr(".#$[]/", c)) return false;
  }
  return true;
}

// "/users//abc/" gives users and abc; an empty text gives the root. When a key is refused, `out`
// still holds the keys before it, so it is usable only after true.
bool parsePath(const std::string& text, Path& out) {
  out.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      std::string key = text.substr(start, end - start);
      if (!validKey(key)) return false;
      out.push_back(std::move(key));
    }
    start = end + 1;
  }
  return true;
}

std::string joinPath(const Path& path) {
  std::string out;
  for (const std::string& key : path) {
    if (!out.empty()) out += '/';
    out += key;
  }
  return out;
}

namespace {

ParseResult parseWith(Builder& builder, const std::string& json, Node& out) {
  rapidjson::Reader reader;
  rapidjson::StringStream stream(json.c_str());
  // Iterative parsing keeps nested input off the call stack, and kParseStopWhenDoneFlag leaves
  // whatever follows the value to the check below.
  constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                             rapidjson::kParseValidateEncodingFlag | rapidjson::kParseStopWhenDoneFlag;
  ParseResult result;
  const rapidjson::ParseResult parsed = reader.Parse<flags>(stream, builder);
  // Asked before the reader's own error: a refusing handler makes the reader report a mere
  // termination, which would hide the real reason.
  if (builder.fault != ParseResult::Fault::None) {
    result.fault = builder.fault;
    result.detail = builder.detail;
    return result;
  }
  if (parsed.IsError()) {
    result.fault = ParseResult::Fault::Syntax;
    result.detail = rapidjson::GetParseError_En(parsed.Code());
    return result;
  }
  // Only white space may follow the value; a NUL inside the body is not white space.
  for (size_t i = stream.Tell(); i < json.size(); ++i) {
    // strchr finds the terminator for a NUL, so that byte needs its own test.
    if (!std::strchr(" \t\r\n", json[i]) || json[i] == '\0') {
      result.fault = ParseResult::Fault::Syntax;
      result.detail = "text after the value";
      return result;
    }
  }
  // `out` is assigned on success alone; after a fault the caller's node is unchanged.
  out = std::move(builder.result);
  return result;
}

}  // namespace

ParseResult parseJson(const std::string& json, int roomBelow, Node& out, bool keepTopNulls) {
  Builder builder(roomBelow, keepTopNulls, nullptr);
  return parseWith(builder, json, out);
}

ParseResult parseWrite(const std::string& json, int roomBelow, Node& out, int64_t nowMillis, bool keepTopNulls) {
  // The Builder keeps a pointer to this parameter, which outlives it within the call.
  Builder builder(roomBelow, keepTopNulls, &nowMillis);
  return parseWith(builder, json, out);
}

std::string quoteJson(const std::string& text) {
  std::string out;
  writeString(text, out);
  return out;
}

void writeJson(const Node& node, std::string& out) {
  switch (node.kind) {
    case Node::Kind::Null: out += "null"; return;
    case Node::Kind::Bool: out += node.flag ? "true" : "false"; return;
    case Node::Kind::Number: out += node.text; return;
    case Node::Kind::String: writeString(node.text, out); return;
    case Node::Kind::Object: break;
  }
  long long length = 0;
  if (readsAsArray(node, length)) {
    out += '[';
    auto next = node.children.begin();
    for (long long i = 0; i < length; ++i) {
      if (i) out += ',';
      // Children come in ascending index order, so one iterator walks along with `i`, and a
      // mismatch means a gap.
      if (next != node.children.end() && next->first == std::to_string(i)) {
        writeJson(next->second, out);
        ++next;
      } else {
        out += "null";
      }
    }
    out += ']';
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, child] : node.children) {
    if (!first) out += ',';
    first = false;
    writeString(key, out);
    out += ':';
    writeJson(child, out);
  }
  out += '}';
}

std::string toJson(const Node& node) {
  std::string out;
  writeJson(node, out);
  return out;
}

// Keys before `from` are skipped, as if `root` already sat at that level. The result points into
// the tree and is valid only until that node is removed or replaced.
const Node* find(const Node& root, const Path& path, size_t from) {
  const Node* at = &root;
  for (size_t i = from; i < path.size(); ++i) {
    if (!at->isObject()) return nullptr;
    auto child = at->children.find(path[i]);
    if (child == at->children.end()) return nullptr;
    at = &child->second;
  }
  return at->isNull() ? nullptr : at;
}

void setAt(Node& root, const Path& path, Node value) {
  if (path.empty()) {
    root = std::move(value);
    if (root.isNull()) root = Node{};
    return;
  }
  if (value.isNull()) {
    // Walk down as far as the path exists, then remove and prune upwards.
    std::vector<Node*> chain{&root};
    // Afterwards chain[i] is the node reached by the first i keys, and the last entry is the
    // parent of the key to remove. A missing step means there is nothing to delete.
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      Node* at = chain.back();
      if (!at->isObject()) return;
      auto child = at->children.find(path[i]);
      if (child == at->children.end()) return;
      chain.push_back(&child->second);
    }
    if (!chain.back()->isObject()) return;
    chain.back()->children.erase(path.back());
    // Removing a/b/c from {"a":{"b":{"c":1}}} empties b, which is erased from a, then a from the
    // root. The first object that still has children ends the pruning.
    for (size_t i = chain.size(); i-- > 1;) {
      if (!chain[i]->children.empty()) break;
      chain[i - 1]->children.erase(path[i - 1]);
    }
    if (root.isObject() && root.children.empty()) root = Node{};
    return;
  }
  Node* at = &root;
  for (const std::string& key : path) {
    // A scalar or null in the way gives up its place to an object; operator[] below creates
    // missing children as null, which the next round converts.
    if (!at->isObject()) {
      *at = Node{};
      at->kind = Node::Kind::Object;
    }
    at = &at->children[key];
  }
  *at = std::move(value);
}

void normalise(Node& node) {
  if (!node.isObject()) return;
  for (auto child = node.children.begin(); child != node.children.end();) {
    // Children go first, so an object emptied by this call is already null when its parent tests
    // it.
    normalise(child->second);
    child = child->second.isNull() ? node.children.erase(child) : std::next(child);
  }
  if (node.children.empty()) node = Node{};
}

int compareValues(const Node& a, const Node& b) {
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (a.kind == Node::Kind::Number) {
    // Numbers compare as doubles, so "1" and "1.0" are equal despite their different texts.
    const double x = std::strtod(a.text.c_str(), nullptr), y = std::strtod(b.text.c_str(), nullptr);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.kind == Node::Kind::String) return a.text < b.text ? -1 : a.text > b.text ? 1 : 0;
  // Two objects compare equal whatever they contain, so 0 does not mean identical nodes.
  return 0;
}

std::string canonicalScalar(const Node& node) {
  if (node.kind == Node::Kind::Number) {
    char text[40];
    // 1, 1.0 and 1e0 all become "1", and 17 significant digits keep different doubles apart. A
    // string keeps its JSON quotes, so "1" cannot be confused with the number; an object gives an
    // empty text.
    std::snprintf(text, sizeof text, "%.17g", std::strtod(node.text.c_str(), nullptr));
    return text;
  }
  return node.isObject() ? std::string() : toJson(node);
}

// `prefix` is one buffer shared by the whole walk and restored on return, so a visitor that wants
// to keep a path must copy it.
void forEachLeaf(const Node& node, Path& prefix, const std::function<void(const Path&, const Node&)>& visit) {
  if (!node.isObject()) {
    if (!node.isNull()) visit(prefix, node);
    return;
  }
  for (const auto& [key, child] : node.children) {
    prefix.push_back(key);
    forEachLeaf(child, prefix, visit);
    prefix.pop_back();
  }
}

}  // namespace nibblebox::server
