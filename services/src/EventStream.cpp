/*
 * Turns stream lines into events and applies an event's changes to a JSON tree in place. The
 * parser carries an unfinished event from call to call and shares nothing with the tree functions;
 * parsing an event's data into JSON is left to the caller between them. A patch runs as one put
 * per member, after all its paths have been checked.
 */
#include "EventStream.h"

#include <vector>

#include "Wire.h"

namespace services::stream {

bool Parser::line(const std::string& line, Event& out) {
  if (line.empty()) {
    if (!any) return false;
    // Moved-from strings have no promised content, so the reset below keeps this event's data out
    // of the next.
    out = std::move(building);
    building = {};
    any = false;
    return true;
  }
  if (line[0] == ':') return false;  // a comment
  const std::size_t colon = line.find(':');
  // Without a colon this takes the whole line, so a bare "data" is a data field with an empty
  // value.
  const std::string field = line.substr(0, colon);
  std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
  if (!value.empty() && value[0] == ' ') value.erase(0, 1);
  if (field == "event") {
    building.name = value;
    any = true;
  } else if (field == "data") {
    if (!building.data.empty()) building.data += '\n';
    building.data += value;
    any = true;
  }
  return false;
}

namespace {

// Removes the value at keys[0..n) and then each object on the way that it left empty.
void removeAt(rapidjson::Value& node, const std::vector<std::string>& keys, std::size_t at) {
  if (!node.IsObject()) return;
  auto member = node.FindMember(keys[at].c_str());
  if (member == node.MemberEnd()) return;
  if (at + 1 == keys.size()) {
    node.RemoveMember(member);
    return;
  }
  // Removing a/b from {"a":{"b":1},"c":2} leaves {"c":2}: the inner call empties a, and the next
  // line drops it.
  removeAt(member->value, keys, at + 1);
  if (member->value.IsObject() && member->value.ObjectEmpty()) node.RemoveMember(member);
}

}  // namespace

std::string applyPut(rapidjson::Document& tree, const std::string& path, const rapidjson::Value& data) {
  // The copy is as deep as its longest path: one no database holds could nest it past what
  // copying and comparing it can take.
  if (std::string problem = wire::pathProblem(path); !problem.empty()) return problem;
  const std::vector<std::string> keys = wire::pathKeys(path);
  auto& alloc = tree.GetAllocator();
  if (keys.empty()) {
    tree.CopyFrom(data, alloc);
    if (tree.IsObject() && tree.ObjectEmpty()) tree.SetNull();
    return "";
  }
  if (data.IsNull() || (data.IsObject() && data.ObjectEmpty())) {
    removeAt(tree, keys, 0);
    if (tree.IsObject() && tree.ObjectEmpty()) tree.SetNull();
    return "";
  }
  rapidjson::Value* node = &tree;
  for (const std::string& key : keys) {
    // A plain value on the way gives way to an object: 1 put at a/b over {"a":5} gives
    // {"a":{"b":1}}.
    if (!node->IsObject()) node->SetObject();
    auto member = node->FindMember(key.c_str());
    if (member == node->MemberEnd()) {
      node->AddMember(rapidjson::Value(key.c_str(), alloc), rapidjson::Value(), alloc);
      // Looked up again because adding a member may move the member array.
      node = &(*node)[key.c_str()];
    } else {
      node = &member->value;
    }
  }
  node->CopyFrom(data, alloc);
  return "";
}

std::string applyPatch(rapidjson::Document& tree, const std::string& path, const rapidjson::Value& data) {
  if (!data.IsObject()) return "";
  const auto pathOf = [&path](const rapidjson::Value& name) { return path + "/" + std::string(name.GetString(), name.GetStringLength()); };
  // All paths are checked before the first put, since the loop below ignores what applyPut
  // returns.
  for (auto m = data.MemberBegin(); m != data.MemberEnd(); ++m)
    if (std::string problem = wire::pathProblem(pathOf(m->name)); !problem.empty()) return problem;
  for (auto m = data.MemberBegin(); m != data.MemberEnd(); ++m) applyPut(tree, pathOf(m->name), m->value);
  return "";
}

}  // namespace services::stream
