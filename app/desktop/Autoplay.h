#pragma once
// The autoplay bot: plays the play scene through the real touch path, as a finger would
// (a touch down on a piece, a move into the neighbour's cell, a lift), one move whenever the
// board takes input again. It picks the possible swap whose runs are worth most at once (ties
// drawn from the shared generator, so --seed replays a run), on a board without one an exchange
// of two neighbours that makes no run (SwapChooser), and when a level ends it presses
// the end panel's next-or-retry button and then the mission panel's OK to go on.
//
// It stops the program once it has made its moves and the board is still, or once the given
// number of attempts has ended (the end panel is then on screen). When there is no play screen
// to play (its scene file or the level cannot be loaded) it stops at once and says so, and
// failed() tells the program to exit with an error: a script never waits on a bot that
// cannot move.

#include <memory>
#include <string>

#include "engine/Geometry.h"
#include "engine/Node.h"

class GameScene;

class Autoplay {
 public:
  Autoplay(int moves, int attempts);
  // Starts stepping with the director's frames.
  void start();

  int movesMade() const { return made; }
  bool failed() const { return failure; }

 private:
  enum class Phase { Playing, Touching, EndPanel, MissionPanel };
  void tick();
  GameScene* runningGame() const;
  void tapNode(engine::Node* node);
  void quit(const char* why);
  void fail(const std::string& why);

  int movesLeft;
  int attemptsLeft;
  int made = 0;
  bool failure = false;
  Phase phase = Phase::Playing;
  int step = 0;         // frame within a touch or a wait
  engine::Vec2 from, to;  // design units
  GameScene* game = nullptr;  // the scene the bot is playing; only compared, never followed stale
  std::shared_ptr<engine::Node> driver;  // holds the per-frame callback; in no scene
};
