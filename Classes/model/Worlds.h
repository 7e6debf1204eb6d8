#pragma once
#include <string>
#include <vector>

// The game's worlds and the achievement catalogue.
class Worlds {
 public:
  static constexpr int numberOfLevels = 108;
  static constexpr int levelsPerWorld = 36;
  static constexpr int numberOfAchievements = 30;

  // The world whose map is shown: 1 at start, set by the main menu.
  static int Number;
  // The text of achievement k is entry k - 1.
  static const std::vector<std::string> achievementTextArr;
};
