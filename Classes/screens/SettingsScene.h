#pragma once
#include <memory>

#include "engine/Scene.h"

// Declared for the screens that lead here; the screen's own work fills it in.
class SettingsScene : public engine::Layer {
 public:
  static std::shared_ptr<engine::Scene> createScene();
};
