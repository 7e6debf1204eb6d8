// A back end kept in a static (fuzz harnesses, tools) is built before the renderer's own
// bookkeeping and so destroyed after it at exit; leaving the program must still be clean.
// Run as a program of its own: the order only shows in a fresh process.

#include "engine/Director.h"
#include "engine/Headless.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"

int main() {
  static engine::HeadlessBackend lasting(108, 192);
  if (!lasting.open({})) return 2;
  engine::setCurrentBackend(&lasting);
  auto scene = engine::Scene::create();
  scene->addChild(engine::Sprite::create());
  engine::Director::shared().runWithScene(scene);
  lasting.renderFrame();
  engine::setCurrentBackend(nullptr);
  return 0;
}
