/*
 * Starts the director on a scene holding only a full-size colour layer, then shows an alert with
 * the given title and message; closing it by any route ends the director.
 */
#include "AlreadyRunning.h"

#include "engine/Dialog.h"
#include "engine/Director.h"
#include "engine/Scene.h"

using namespace engine;

bool AlreadyRunning::applicationDidFinishLaunching() {
  Director& director = Director::shared();
  director.setAnimationInterval(1.0 / 60);
  director.setDesignResolution({1080, 1920});
  auto scene = Scene::create();
  scene->addChild(LayerColor::create({40, 24, 56, 255}, {1080, 1920}));
  director.runWithScene(scene);
  AlertSpec alert;
  alert.title = title;
  alert.message = message;
  alert.buttons = {"OK"};
  alert.onClose = [](int, int) { Director::shared().end(); };
  Dialogs::shared().show(alert);
  return true;
}
