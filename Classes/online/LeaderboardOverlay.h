#pragma once
// The leaderboards shown over the running scene: a panel listing each board's best entries and
// the player's own, with rank, name and score, read from a leaderboard provider. While it is up
// it takes every touch and the back key (Esc); its OK button or the back key closes it and hands
// the scene its own back handler again.

#include <memory>
#include <string>
#include <vector>

#include "services/LeaderboardProvider.h"
#include "engine/Button.h"
#include "engine/Label.h"
#include "engine/Scene.h"

class LeaderboardOverlay : public engine::Node {
 public:
  static constexpr const char* nodeName = "leaderboardOverlay";
  static constexpr int entriesShown = 5;  // per board, besides the player's own line
  static constexpr const char* pendingText = "Loading...";
  static constexpr const char* failedText = "This board cannot be read now.";
  static constexpr const char* emptyText = "No scores yet.";

  struct Board {
    std::string title;  // "Best level"
    std::string id;     // the provider's board id
  };

  // Opens the overlay over `scene` and starts reading every board; an overlay already up is
  // returned as it is.
  static LeaderboardOverlay* show(engine::Scene& scene, std::shared_ptr<LeaderboardProvider> provider,
                                  std::vector<Board> boards);
  // The overlay up over `scene`, or null.
  static LeaderboardOverlay* find(engine::Scene& scene);

  // Takes the overlay down and puts the scene's back handler back.
  void close();

 private:
  struct BoardNodes {
    engine::Label* status = nullptr;  // pending, failed or empty; hidden when entries show
    // One line per entry: rank, name, score.
    std::vector<std::vector<engine::Label*>> lines;
  };
  void build(engine::Scene& scene);
  void addBoard(engine::Node* panel, int index, float top);
  void fill(int index, const LeaderboardPage& page);
  void readBoards();

  engine::Scene* scene = nullptr;  // the scene the overlay is a child of
  std::function<void()> sceneBackHandler;
  std::shared_ptr<LeaderboardProvider> provider;
  std::vector<Board> boards;
  std::vector<BoardNodes> boardNodes;
};
