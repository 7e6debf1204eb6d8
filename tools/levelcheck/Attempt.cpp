/*
 * Plays a whole attempt at a level on the real model, with a choice of player, and reports how it
 * ended. playAttempt seeds the generators, loads and shuffles the level, then repeats choose,
 * play, judge until the limit, the targets or a lack of swaps stops it. Limits turns a move number
 * into the counter's value, so moves and thinking time share one loop. Results can travel as one
 * line of text.
 */
#include "Attempt.h"

#include <cmath>
#include <memory>
#include <optional>
#include <sstream>

#include "Board.h"
#include "Bot.h"
#include "Level.h"
#include "LevelRules.h"
#include "MiddleBot.h"
#include "PlayerStats.h"
#include "SwapChooser.h"
#include "Turn.h"
#include "engine/Random.h"

namespace levelcheck {

const char* playerName(Player player) {
  switch (player) {
    case Player::Casual: return "casual";
    case Player::Middle: return "middle";
    case Player::Expert: return "expert";
  }
  return "expert";
}

AttemptOptions checkOptions(Player player) {
  AttemptOptions options;
  options.player = player;
  // The expert matches neither test and keeps the default of AttemptOptions, 2.5 seconds.
  if (player == Player::Casual) options.secondsPerMove = casualSecondsPerMove;
  if (player == Player::Middle) options.secondsPerMove = middleSecondsPerMove;
  return options;
}

bool Limits::canMove(int k) const {
  // What the counter shows as the k-th move is made: the moves left before it, or the clock
  // after every tick of the thinking time so far (one at the very moment of the move included).
  const int left = timed ? limit - static_cast<int>(std::floor(k * secondsPerMove)) : limit - (k - 1);
  return !LevelRules::limitUsedUp(goals(), left);
}

int Limits::leftAfter(int k) const {
  if (!timed) return limit - k;
  // Judging waits for the first tick after the thinking time, hence one more than canMove
  // subtracts: at 2.5 seconds a move and a limit of 60, move 2 is made at 55 and judged at 54.
  const int nextTick = static_cast<int>(std::floor(k * secondsPerMove)) + 1;
  return limit - nextTick;
}

bool Limits::winsAfter(int k) const {
  const int left = leftAfter(k);
  if (!LevelRules::limitUsedUp(goals(), left)) return true;
  // The very step that used the limit up: the game counts met targets there as a win.
  return lastStepWins && !LevelRules::limitUsedUp(goals(), left + 1);
}

LevelRules::Goals Limits::goals() const {
  LevelRules::Goals goals;
  goals.timed = timed;
  goals.limit = limit;
  return goals;
}

int Limits::starsAfter(int k) const { return LevelRules::starsFor(goals(), leftAfter(k)); }

std::string AttemptResult::serialise() const {
  std::ostringstream out;
  out << loaded << ' ' << won << ' ' << stars << ' ' << left << ' ' << score << ' ' << collected << ' ' << moves
      << ' ' << deadBoards << ' ' << collectableKind << ' ' << trajectory.size();
  // The count written before the pairs tells parse how many to read; both functions must keep the
  // same field order.
  for (const TurnPoint& point : trajectory) out << ' ' << point.score << ' ' << point.collected;
  return out.str();
}

bool AttemptResult::parse(const std::string& text, AttemptResult& out) {
  std::istringstream in(text);
  size_t points = 0;
  in >> out.loaded >> out.won >> out.stars >> out.left >> out.score >> out.collected >> out.moves >>
      out.deadBoards >> out.collectableKind >> points;
  // The count is checked before the resize, so a damaged one cannot ask for a huge allocation. On
  // failure out may already be partly overwritten.
  if (!in || points > 100000) return false;
  out.trajectory.resize(points);
  for (TurnPoint& point : out.trajectory) in >> point.score >> point.collected;
  return static_cast<bool>(in);
}

std::uint64_t attemptSeed(std::uint64_t baseSeed, int level, int attempt) {
  // Level and attempt fill separate halves of the word, so they do not overlap: level 3, attempt 7
  // flips the bits 0x300000007 of the base seed.
  BotRandom mix(baseSeed ^ (static_cast<std::uint64_t>(level) << 32) ^ static_cast<std::uint64_t>(attempt));
  return mix.next();
}

AttemptResult playAttempt(const std::string& levelFile, std::uint64_t seed, const AttemptOptions& options) {
  AttemptResult result;
  engine::Random::shared().seed(seed);
  // The bots draw from a generator of their own, so those draws leave the game's sequence alone.
  BotRandom botRandom(seed ^ 0x5DEECE66DULL);

  // The mission panel draws the collectable kind of the attempt.
  PlayerStats::saveCurrentCollectableType();
  result.collectableKind = PlayerStats::getCurrentCollectableType();

  auto cookies = std::make_shared<Level::CookieGrid>(kColumns, kRows);
  auto tiles = std::make_shared<Level::TileGrid>(kColumns, kRows);
  Level level(cookies, tiles, levelFile);
  if (!level.isValid()) return result;
  result.loaded = true;

  Limits limits;
  limits.timed = level.hasTimer();
  limits.limit = limits.timed ? level.getTime() : level.getMaxiumMoves();
  limits.secondsPerMove = options.secondsPerMove;
  limits.lastStepWins = options.lastStepWins;
  const LevelRules::Goals goals = LevelRules::goalsOf(level);

  level.resetComboMultiplier();
  level.shuffle();

  BotView view;
  view.collectableKind = result.collectableKind;
  view.collectBonus = options.collectBonus;
  int score = 0;
  int collected = 0;
  for (int k = 1; limits.canMove(k); ++k) {
    std::optional<Swap> swap;
    if (options.player == Player::Casual) {
      swap = SwapChooser::chooseSwap(level);
    } else {
      LightBoard board = LightBoard::fromLevel(level);
      // Turns false once the target is reached: with a target of 5, the fifth collected run closes
      // it.
      view.collectableOpen = collected < goals.collectableTarget;
      const BotChoice choice = options.player == Player::Middle ? chooseMiddleMove(board, view, botRandom)
                                                                : chooseMove(board, view, botRandom);
      if (choice.move.columnA >= 0) {
        swap = level.swapBetween(choice.move.columnA, choice.move.rowA, choice.move.columnB, choice.move.rowB);
      }
    }
    if (!swap) break;  // not a single swap left to make

    const Turn::Played turn = Turn::play(level, *swap);
    score += turn.score;
    collected += turn.collected;
    if (level.getPossibleSwaps().empty()) ++result.deadBoards;

    result.moves = k;
    if (!options.stopAtWin) result.trajectory.push_back(TurnPoint{score, collected});
    const bool targetsMet = LevelRules::targetsMet(goals, score, collected);
    // Only the first win is recorded; when play goes on past it, stars and left keep their values
    // from that move.
    if (!result.won && targetsMet && limits.winsAfter(k)) {
      result.won = true;
      result.stars = limits.starsAfter(k);
      // A timed win on the last tick can be below zero: limit 60 at 2.5 seconds gives -1 after
      // move 24, stored as 0.
      result.left = std::max(0, limits.leftAfter(k));
    }
    if (result.won && options.stopAtWin) break;
    // Targets met on a step that loses end the level too.
    if (targetsMet && options.stopAtWin) break;
  }
  result.score = score;
  result.collected = collected;
  return result;
}

}  // namespace levelcheck
