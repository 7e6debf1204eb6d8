#pragma once
// What a second copy shows in a window when the system has no message box to offer (no zenity,
// no fonts for X11's own): the engine's alert on an empty screen. OK, or closing the window,
// quits. It touches nothing in the data directory.

#include <string>

#include "engine/Application.h"

class AlreadyRunning : public engine::Application {
 public:
  AlreadyRunning(std::string title, std::string message) : title(std::move(title)), message(std::move(message)) {}
  bool applicationDidFinishLaunching() override;

 private:
  std::string title;
  std::string message;
};
