#pragma once
#include <memory>

#include "Cookie.h"

// A proposed exchange of two neighbouring pieces. The play scene makes the touched piece
// cookieA; the possible-swap search makes the left or lower piece cookieA.
class Swap {
 public:
  Swap(std::shared_ptr<Cookie> a, std::shared_ptr<Cookie> b) : cookieA(std::move(a)), cookieB(std::move(b)) {}

  std::shared_ptr<Cookie> cookieA;
  std::shared_ptr<Cookie> cookieB;
};
