#pragma once
// The achievements screen: the 30 achievements of the catalogue, one row each with its badge
// and text, the badges of those not completed yet in grey. The main menu pushes it over itself;
// its back button (and the back key) pops it. It reads the progress store when it is built and
// changes nothing.

#include <memory>
#include <string>
#include <vector>

#include "AchievementBadge.h"
#include "NodeBinder.h"
#include "engine/Scene.h"

class AchievementsScene : public engine::Layer {
 public:
  static constexpr const char* sceneFile = "creator/AchievementsScene.scenepack";
  // The tint of a badge whose achievement is not completed yet.
  static constexpr engine::Color3B notCompletedTint{166, 166, 166};
  static constexpr float popSeconds = 0.3f;

  static std::shared_ptr<engine::Scene> createScene();

  // Counts the visit for the rating prompt, wires the back button and fills the rows.
  // False when the scene file lacks the back button or the list.
  bool initOptions();
  // What the scene file lacks, when initOptions failed.
  const std::string& getLoadError() const { return loadError; }

  const std::vector<AchievementBadge>& getBadges() const { return badges; }

  // The nodes this screen binds from its scene file, as its last build asked for them.
  const std::vector<NodeBinder::Binding>& getRequiredNodes() const { return requiredNodes; }

 private:
  static void goBack();

  std::vector<AchievementBadge> badges;  // in row order
  std::string loadError;                 // what the scene file lacks, when initOptions failed
  std::vector<NodeBinder::Binding> requiredNodes;
};
