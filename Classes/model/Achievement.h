#pragma once

// One achievement's state; with status true it is also the payload of "AchievementNotification".
struct Achievement {
  int number = 0;
  bool status = false;
};
