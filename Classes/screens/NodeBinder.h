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
  // root may be null (a scene file without it): every node is then missing.
  NodeBinder(engine::Node* root, std::string sceneFile);

  template <typename T>
  T* operator()(T*& member, const std::string& path) {
    engine::Node* found = find(path);
    member = dynamic_cast<T*>(found);
    if (!member) fault(path, found, typeid(T));
    return member;
  }

  bool ok() const { return faults.empty(); }
  // One line per missing or mistyped node, in binding order, such as
  // "creator/GameScene.scenepack has no node TopPanel/countdownLabel".
  const std::vector<std::string>& getFaults() const { return faults; }
  // The first fault and how many more there are; empty when every node was bound.
  std::string describe() const;

 private:
  engine::Node* find(const std::string& path) const;
  void fault(const std::string& path, engine::Node* found, const std::type_info& wanted);

  engine::Node* root;
  std::string sceneFile;
  std::vector<std::string> faults;
};
