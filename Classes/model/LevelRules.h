#pragma once
// The rules of one attempt at a level, as plain functions of what the level asks and what the
// attempt has done so far: when it is won or lost, its stars, the extra moves or time on offer,
// and the clock's text. The play scene shows what these decide; they draw nothing.

#include <string>

class Level;

class LevelRules {
 public:
  LevelRules() = delete;

  // Stars of the player's total that an extra grant or a shuffle costs.
  static constexpr int starsPerPurchase = 4;

  // What a level asks of an attempt.
  struct Goals {
    bool timed = false;
    int limit = 0;  // moves, or seconds on a timed level
    int targetScore = 0;
    int collectableTarget = 0;  // 0: the score alone wins
  };
  static Goals goalsOf(const Level& level);

  enum class Outcome { Playing, Won, Lost };

  // Both targets are met: the score and the collectable chains.
  static bool targetsMet(const Goals& goals, int score, int collected);
  // The limit is used up: no move left, or the second after the clock showed 0:00.
  static bool limitUsedUp(const Goals& goals, int left);
  // Met targets win, even on the move or second that uses the limit up; otherwise a used-up
  // limit loses. `left` is what is left of the limit after the step just counted.
  static Outcome outcome(const Goals& goals, int left, int score, int collected);

  // Stars of a win from the share of the limit left: above 0.7 three, above 0.5 two, else one
  // (a share above 1, after extra moves or time, is three).
  static int starsFor(const Goals& goals, int left);

  enum class ExtraOffer { NotEnoughStars, TooEarly, Offered };
  // Extra moves or time are sold for starsPerPurchase once no more than two thirds are left.
  static ExtraOffer extraOffer(const Goals& goals, int left, int overallStars);
  // What may be left at most for the offer to open: two thirds of the limit, in whole moves or
  // seconds.
  static int extraOfferOpensAt(const Goals& goals);
  // Moves or seconds one purchase adds: a third of the limit.
  static int extraAmount(const Goals& goals);

  // Minutes and seconds as the clock shows them: 65 reads 1:05, 600 reads 10:00; below 0 it
  // reads 0:00.
  static std::string clockText(int seconds);
};
