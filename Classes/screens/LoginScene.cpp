#include "LoginScene.h"

#include "ScreenKit.h"

std::shared_ptr<engine::Scene> LoginScene::createScene() { return screens::messageScene("LoginScene is being built."); }
