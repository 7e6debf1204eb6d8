#pragma once
#include <memory>
#include <vector>

#include "Cookie.h"

// A run of three or more pieces of one kind in one row or column, with what it scored.
// Pieces are listed left to right (horizontal run) or bottom to top (vertical run).
class Chain {
 public:
  Chain() = default;
  ~Chain();
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  void addCookie(std::shared_ptr<Cookie> cookie) { cookies.push_back(std::move(cookie)); }
  std::vector<std::shared_ptr<Cookie>> getCookies() const { return cookies; }
  // Every chain the model hands out holds at least three pieces.
  std::shared_ptr<Cookie> firstCookie() const { return cookies.empty() ? nullptr : cookies.front(); }
  std::shared_ptr<Cookie> lastCookie() const { return cookies.empty() ? nullptr : cookies.back(); }
  unsigned length() const { return static_cast<unsigned>(cookies.size()); }

  // Both setters add to the stored value: scores accumulate.
  void setScore(int value) { score += value; }
  void setCollectableScore(int value) { collectableScore += value; }
  int getScore() const { return score; }
  int getCollectableScore() const { return collectableScore; }

 private:
  int score = 0;             // may be negative: a run of three costs points
  int collectableScore = 0;  // 0 or 1
  std::vector<std::shared_ptr<Cookie>> cookies;
};
