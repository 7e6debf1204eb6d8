#pragma once
// The player sent out of the game's window to finish something there, such as the login page
// in the browser. While any hold is kept, the window losing its focus is not the application
// going to the background: the frame loop runs on, so the browser's answer is taken the moment
// it comes and the sign-in that follows it goes on. Minimising the window still is.

#include <atomic>

namespace engine {

class AwayHold {
 public:
  AwayHold() { count().fetch_add(1); }
  ~AwayHold() { count().fetch_sub(1); }
  AwayHold(const AwayHold&) = delete;
  AwayHold& operator=(const AwayHold&) = delete;

  static bool held() { return count().load() > 0; }

 private:
  static std::atomic<int>& count() {
    static std::atomic<int> holds{0};
    return holds;
  }
};

}  // namespace engine
