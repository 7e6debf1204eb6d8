#include "WorldMapScene.h"

#include "ScreenKit.h"

std::shared_ptr<engine::Scene> WorldMapScene::createScene() { return screens::messageScene("WorldMapScene is being built."); }
