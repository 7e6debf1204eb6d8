#include "LaunchScene.h"

#include "ScreenKit.h"

std::shared_ptr<engine::Scene> LaunchScene::createScene() { return screens::messageScene("LaunchScene is being built."); }
