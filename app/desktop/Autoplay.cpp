#include "Autoplay.h"

#include <optional>

#include "GameScene.h"
#include "SwapChooser.h"
#include "engine/Director.h"
#include "engine/Log.h"

using namespace engine;

namespace {

constexpr int touchId = 7;
constexpr int panelWaitFrames = 120;  // panels slide in over 0.3 s and the stars settle; a player reads

Node* child(Node* parent, const char* name) { return parent ? parent->getChildByName(name) : nullptr; }

}  // namespace

Autoplay::Autoplay(int moves, int attempts) : movesLeft(moves), attemptsLeft(attempts) {}

void Autoplay::start() {
  driver = Node::create();
  driver->schedule([this](float) { tick(); }, "autoplay");
}

GameScene* Autoplay::runningGame() const {
  Scene* scene = Director::shared().getRunningScene();
  if (!scene || Director::shared().isInTransition()) return nullptr;
  return dynamic_cast<GameScene*>(child(child(scene, "Canvas"), "GameScene"));
}

void Autoplay::tapNode(Node* node) {
  const Size size = node->getContentSize();
  const Vec2 at = node->convertToWorldSpace({size.width / 2, size.height / 2});
  Director::shared().touchBegan(touchId, at);
  Director::shared().touchEnded(touchId, at);
}

void Autoplay::quit(const char* why) {
  log("autoplay: %s after %d moves", why, made);
  driver->unschedule("autoplay");
  Director::shared().end();
}

void Autoplay::fail(const std::string& why) {
  failure = true;
  log("autoplay: %s; stopping after %d moves", why.c_str(), made);
  driver->unschedule("autoplay");
  Director::shared().end();
}

void Autoplay::tick() {
  Director& director = Director::shared();
  if (director.isInTransition()) return;  // a scene change is fading
  GameScene* current = runningGame();
  if (!current) {
    // A scene that stands and holds no play screen: the play screen could not be built (the
    // message it shows instead is on screen, and the reason in the log above).
    if (director.getRunningScene()) fail("there is no play screen to play");
    return;
  }
  if (current != game) {
    game = current;
    phase = Phase::Playing;
    step = 0;
  }
  if (!game->getLoadError().empty()) return fail("the level cannot be played: " + game->getLoadError());
  Node* canvas = game->getParent();

  switch (phase) {
    case Phase::Playing: {
      if (game->getIsGameOver()) {
        phase = Phase::EndPanel;
        step = 0;
        return;
      }
      if (!game->acceptsBoardInput()) return;
      if (movesLeft <= 0) return quit("done");
      // On a board without a matching swap a player still swaps two neighbours, as the chooser does.
      const std::optional<Swap> swap = SwapChooser::chooseSwap(*game->getLevel());
      if (!swap) return quit("no two neighbouring pieces on the board");
      Node* layer = game->getCookiesLayer();
      from = layer->convertToWorldSpace(game->pointForColumn(swap->cookieA->getCol(), swap->cookieA->getRow()));
      to = layer->convertToWorldSpace(game->pointForColumn(swap->cookieB->getCol(), swap->cookieB->getRow()));
      Director::shared().touchBegan(touchId, from);
      phase = Phase::Touching;
      step = 0;
      return;
    }
    case Phase::Touching:
      if (++step == 1) {
        Director::shared().touchMoved(touchId, to);
      } else {
        Director::shared().touchEnded(touchId, to);
        --movesLeft;
        ++made;
        phase = Phase::Playing;
      }
      return;
    case Phase::EndPanel:
      if (++step < panelWaitFrames) return;
      if (--attemptsLeft <= 0 || movesLeft <= 0) return quit("level ended");
      tapNode(child(child(canvas, "popupGameOverLayer"), "buttonGameOverPlayNextOrRetry"));
      phase = Phase::MissionPanel;
      step = 0;
      return;
    case Phase::MissionPanel:
      if (++step < panelWaitFrames) return;
      tapNode(child(child(canvas, "popupMissionLayer"), "buttonMissionOK"));
      step = -10 * panelWaitFrames;  // the new scene takes over from here
      return;
  }
}
