#pragma once

// The stars earned in one level, as restored from the cloud record.
struct LevelCompleted {
  int level = 0;
  int starsAchieved = 0;
};
