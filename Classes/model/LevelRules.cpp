/*
 * Turns a level's goals and an attempt's running numbers into decisions, without keeping any
 * state. goalsOf copies what the level asks into a plain Goals value, which the rules on winning,
 * stars and extra offers then take, so one set of formulas serves moves and seconds alike.
 */
#include "LevelRules.h"

#include <cstdio>

#include "Level.h"

LevelRules::Goals LevelRules::goalsOf(const Level& level) {
  Goals goals;
  goals.timed = level.hasTimer();
  goals.limit = level.hasTimer() ? level.getTime() : level.getMaxiumMoves();
  goals.targetScore = level.getTargetScore();
  goals.collectableTarget = level.getCollectableTarget();
  return goals;
}

bool LevelRules::targetsMet(const Goals& goals, int score, int collected) {
  return score >= goals.targetScore && collected >= goals.collectableTarget;
}

bool LevelRules::limitUsedUp(const Goals& goals, int left) {
  // The clock shows 0:00 for a whole second, in which a turn can still be played.
  return goals.timed ? left < 0 : left < 1;
}

LevelRules::Outcome LevelRules::outcome(const Goals& goals, int left, int score, int collected) {
  if (targetsMet(goals, score, collected)) return Outcome::Won;
  return limitUsedUp(goals, left) ? Outcome::Lost : Outcome::Playing;
}

int LevelRules::starsFor(const Goals& goals, int left) {
  // A level without a limit cannot share anything out: a win is one star at least.
  if (goals.limit <= 0) return 1;
  // With a limit of 20, 10 left is exactly 0.5 and gives one star, 14 left is 0.7 and gives two,
  // 15 left gives three.
  const double share = static_cast<double>(left) / static_cast<double>(goals.limit);
  return share <= 0.5 ? 1 : share <= 0.7 ? 2 : 3;
}

LevelRules::ExtraOffer LevelRules::extraOffer(const Goals& goals, int left, int overallStars) {
  if (overallStars < starsPerPurchase) return ExtraOffer::NotEnoughStars;
  return left <= extraOfferOpensAt(goals) ? ExtraOffer::Offered : ExtraOffer::TooEarly;
}

// Multiplying before dividing loses less to rounding: a limit of 20 gives 40 / 3 = 13, while 2 *
// (20 / 3) would give 12.
int LevelRules::extraOfferOpensAt(const Goals& goals) { return (2 * goals.limit) / 3; }

int LevelRules::extraAmount(const Goals& goals) { return goals.limit / 3; }

std::string LevelRules::clockText(int seconds) {
  if (seconds < 0) seconds = 0;
  char text[24];
  std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  return text;
}
