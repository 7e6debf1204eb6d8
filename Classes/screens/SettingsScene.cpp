#include "SettingsScene.h"

#include "ScreenKit.h"

std::shared_ptr<engine::Scene> SettingsScene::createScene() { return screens::messageScene("SettingsScene is being built."); }
