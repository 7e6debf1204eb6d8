#include "Worlds.h"

int Worlds::Number = 1;

namespace {

std::vector<std::string> buildAchievementTexts() {
  std::vector<std::string> texts;
  // Four tiers of chains for each of the six kinds; the badge shows the kind, the text does not.
  for (int kind = 1; kind <= 6; ++kind) {
    for (const char* count : {"9", "59", "499", "999"}) {
      texts.push_back(std::string("Gather ") + count + " chains of this candy!");
    }
  }
  texts.push_back("Play the game for 9 minutes!");
  texts.push_back("Play the game for 59 minutes!");
  texts.push_back("Play the game for 499 minutes!");
  texts.push_back("Make 999 moves in the game!");
  texts.push_back("Make 4999 moves in the game!");
  texts.push_back("Make 9999 moves in the game!");
  return texts;
}

}  // namespace

const std::vector<std::string> Worlds::achievementTextArr = buildAchievementTexts();
