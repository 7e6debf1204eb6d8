/*
 * Walks slash-separated paths down the node tree and keeps a line of text for each lookup that
 * fails. The binding operator and check both use find and hand failures to fault, whose list
 * decides ok and describe. Faults are only ever added, so one failure marks the binder for good.
 */
#include "NodeBinder.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "GameHelper.h"
#include "engine/Log.h"

// "Label" for engine::Label: the name a scene file's author knows the kind by.
std::string NodeBinder::kindName(const std::type_info& type) {
  int status = 0;
  // The demangled name is allocated with malloc, hence std::free; if demangling fails, the raw
  // type name serves instead.
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                  std::free);
  std::string name = status == 0 && readable ? readable.get() : type.name();
  const size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

NodeBinder::NodeBinder(engine::Node* rootNode, std::string file) : root(rootNode), sceneFile(std::move(file)) {}

engine::Node* NodeBinder::find(const std::string& path) const {
  engine::Node* node = root;
  size_t start = 0;
  while (node) {
    const size_t slash = path.find('/', start);
    // For the last part slash is npos, and npos - start is still long enough for substr to take
    // the rest. A part not found ends the walk with null.
    node = GameHelper::findNodeQuietly(node, path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return node;
}

bool NodeBinder::check(const Binding& binding) {
  engine::Node* found = find(binding.path);
  if (found && binding.fits(found)) return true;
  fault(binding.path, found, binding.kind);
  return false;
}

void NodeBinder::fault(const std::string& path, engine::Node* found, const std::string& wanted) {
  std::string line = sceneFile;
  if (found) {
    line += ": node " + path + " is a " + kindName(typeid(*found)) + ", not a " + wanted;
  } else {
    line += " has no node " + path;
  }
  // Logged before the push, which moves the text out of line.
  engine::log("NodeBinder: %s", line.c_str());
  faults.push_back(std::move(line));
}

std::string NodeBinder::describe() const {
  if (faults.empty()) return "";
  if (faults.size() == 1) return faults.front();
  return faults.front() + " (and " + std::to_string(faults.size() - 1) + " more)";
}
