#pragma once
// Until the game's screens exist, the desktop program shows one scene file as it is, or the
// engine's own sample scene with sprites, labels, a button that reacts and a few actions.

#include <string>

#include "engine/Application.h"

class SampleApplication : public engine::Application {
 public:
  // sceneFile: a path on disk, or a file under the asset root; empty = the sample scene.
  SampleApplication(std::string sceneFile, std::string samplePath)
      : scenePath(std::move(sceneFile)), sample(std::move(samplePath)) {}
  bool applicationDidFinishLaunching() override;

 private:
  std::string scenePath;
  std::string sample;
  int taps = 0;
};
