#pragma once
#include <string>

// The contents of one friend slot of the world map.
struct FriendInfo {
  std::string friendId;
  int score = 0;  // the friend's best level
};
