#include "AchievementsScene.h"

#include "ScreenKit.h"

std::shared_ptr<engine::Scene> AchievementsScene::createScene() { return screens::messageScene("AchievementsScene is being built."); }
