#include "MainMenuScene.h"

#include "ScreenKit.h"

std::shared_ptr<engine::Scene> MainMenuScene::createScene() { return screens::messageScene("MainMenuScene is being built."); }
