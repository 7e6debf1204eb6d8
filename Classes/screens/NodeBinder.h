#pragma once
// Binds the named nodes of a screen's scene file to the screen's members, one line each:
//
//   NodeBinder bind(canvas, "creator/GameScene.scenepack");
//   bind(scoreLabel, "scoreLabel");
//   bind(okButton, "popupMissionLayer/buttonMissionOK");
//   if (!bind.ok()) return refuse(bind.describe());
//
// A name is looked up anywhere below the root, depth first; "panel/name" looks up the name
// anywhere below the node "panel", for names that several panels share. A node that is
// missing, or is not of the member's type, leaves the member null and logs one line naming the
// scene file and the node, so a screen can refuse to start instead of crashing later.

#include <string>
#include <typeinfo>
#include <vector>

#include "engine/Node.h"

class NodeBinder {
 public:
  // A node a screen binds: where it is looked up and what it must be.
  struct Binding {
    std::string path;
    std::string kind;                         // "Label": the name a scene file's author knows
    bool (*fits)(const engine::Node* node);  // whether the node found there will do
  };

  // root may be null (a scene file without it): every node is then missing.
  NodeBinder(engine::Node* root, std::string sceneFile);

  template <typename T>
  T* operator()(T*& member, const std::string& path) {
    bindings.push_back({path, kindName(typeid(T)), [](const engine::Node* node) { return dynamic_cast<const T*>(node) != nullptr; }});
    engine::Node* found = find(path);
    member = dynamic_cast<T*>(found);
    if (!member) fault(path, found, bindings.back().kind);
    return member;
  }

  // Every node asked for, found or not, in binding order: what the screen needs of its file.
  const std::vector<Binding>& getBindings() const { return bindings; }
  // Looks up below this binder's root a node that another binder bound, the way it did; false,
  // with the fault logged and kept, when the node is missing or will not do.
  bool check(const Binding& binding);

  bool ok() const { return faults.empty(); }
  // One line per missing or mistyped node, in binding order, such as
  // "creator/GameScene.scenepack has no node TopPanel/countdownLabel".
  const std::vector<std::string>& getFaults() const { return faults; }
  // The first fault and how many more there are; empty when every node was bound.
  std::string describe() const;

 private:
  static std::string kindName(const std::type_info& type);
  engine::Node* find(const std::string& path) const;
  void fault(const std::string& path, engine::Node* found, const std::string& wanted);

  engine::Node* root;
  std::string sceneFile;
  std::vector<Binding> bindings;
  std::vector<std::string> faults;
};
