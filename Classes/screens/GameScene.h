#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Hint.h"
#include "Level.h"
#include "LevelRules.h"
#include "NodeBinder.h"
#include "Turn.h"
#include "engine/Action.h"
#include "engine/BakedLayer.h"
#include "engine/Button.h"
#include "engine/EventDispatcher.h"
#include "engine/Label.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"
#include "engine/Touch.h"

// The screen on which one level is played: the board, the swipe that swaps two pieces, the
// animated turn, the counters, the end of the level and the panels around the board. A fresh
// scene is built for every attempt.
class GameScene : public engine::Layer {
 public:
  enum class GameStatus { Lost = 0, Won = 1 };

  // Tags of the scene's own actions.
  static constexpr int timerActionTag = 100;
  static constexpr int matchCircleActionTag = 101;
  static constexpr int starsCountActionTag = 103;  // on the stars counter while it counts down
  // Seconds the board waits for a touch before it points out a swap.
  static constexpr double hintDelaySeconds = 8.0;
  // With reduced motion the hint's pieces wear this highlight instead of pulsing.
  static constexpr const char* hintHighlightName = "hintHighlight";
  // The hint's pair swells and settles, stepped this often: a breath that slow looks the same
  // at 20 steps a second as at the frame rate, and the board at rest draws a third of the frames.
  static constexpr float hintPulseInterval = 1.0f / 20;
  static constexpr const char* hintPulseKey = "hintPulse";  // the pulse's schedule on each piece's image
  // Local z-orders inside the pieces layer.
  static constexpr int movedPieceZ = 100;
  static constexpr int otherPieceZ = 90;
  static constexpr int matchCircleZ = 300;
  static constexpr int scorePopupZ = 301;
  // Stars of the player's total that an extra grant or a shuffle costs.
  static constexpr int starsPerPurchase = LevelRules::starsPerPurchase;
  // A price as the shuffle and buy buttons show it: "4 ★".
  static std::string priceText(int stars) { return std::to_string(stars) + " \u2605"; }
  // Seconds between two steps of the stars counter as a purchase counts it down.
  static constexpr double starsCountStepSeconds = 0.08;
  static constexpr int noTouch = -1;
  // The keys' cursor, in the scene layer just above the pieces layer.
  static constexpr int cursorZ = 1;

  static constexpr const char* sceneFile = "creator/GameScene.scenepack";
  // The images of the board: a cell, a border piece by the cells around its corner (1 to 15;
  // 6 and 9, two cells touching at a corner, are drawn as nothing), a piece of a kind.
  static std::string cellImage() { return "res/Grids/Tile@3x.png"; }
  static std::string borderImage(int piece) { return "res/Grids/Tile_" + std::to_string(piece) + "@3x.png"; }
  static bool hasBorderImage(int piece) { return piece >= 1 && piece <= 15 && piece != 6 && piece != 9; }
  static std::string pieceImage(const CookieType& kind) { return "res/Sprites/" + kind.description() + "@3x.png"; }
  // Every image a play scene may show from the start: its scene file's and the board's, so a
  // screen before it can have them decoded in time.
  static std::vector<std::string> imagesItShows();
  // While a mission panel is up, once it has slid in: the scene file is read once, so that the
  // fonts and images it names are open and known when the panel's OK builds the scene, and the
  // level's first frame costs a few milliseconds instead of a stall. Runs on `owner` (the
  // screen with the panel); nothing is kept but what the engine's caches keep.
  static void prepareWhilePanelShows(engine::Node* owner);

  // A new scene for the level the progress store names as current.
  static std::shared_ptr<engine::Scene> createScene();
  // A new scene for this level; its result is stored under this level, whatever the store
  // names as current by then (another copy of the game may have changed it).
  static std::shared_ptr<engine::Scene> createScene(int levelNumber);

  GameScene();
  ~GameScene() override;

  // Assembly and the board view.
  bool initOptions();
  void addTile();
  void addSpritesForCookies(const std::shared_ptr<Level::CookieGrid>& cookies);
  void removeAllCookie();
  void shuffleCandy();
  engine::Vec2 pointForColumn(int column, int row) const;
  struct ConvertedPoint {
    bool success;
    int column;
    int row;
  };
  ConvertedPoint convertPoint(engine::Vec2 point) const;
  void showSelectionIndicatorForCookie(const std::shared_ptr<Cookie>& cookie);
  void hideSelectionIndicator();
  void trySwapHorizontal(int horizontalDelta, int verticalDelta);
  void handleSwipe(const Swap& swap);

  void onTouchesBegan(const std::vector<engine::Touch*>& touches);
  void onTouchesMoved(const std::vector<engine::Touch*>& touches);
  void onTouchesEnded(const std::vector<engine::Touch*>& touches);
  void onTouchesCancelled(const std::vector<engine::Touch*>& touches);
  // The keys and the pad: the board's cursor (arrows move it, Confirm picks the piece under it,
  // an arrow then swaps the picked piece that way), Back dropping a pick, Pause. True for a key
  // the board took; the others go to the buttons' focus.
  bool onKey(engine::Key key);
  // The keys' cursor: shown from the first key until the next touch or click.
  bool isCursorShown() const;
  int getCursorColumn() const { return cursorColumn; }
  int getCursorRow() const { return cursorRow; }
  // The panel whose buttons the keys reach now; null while none is up.
  engine::Node* panelUp() const;
  // The button the keys' focus lands on first: the open panel's way on, else the pause button.
  engine::Node* focusStart() const;

  // The turn.
  void beginGame();
  void animateSwap(const Swap& swap);
  void handleMatches(const Level::ChainList& chains);
  void animateScoreForChain(const std::shared_ptr<Chain>& chain, bool isLongChain);
  void beginNextTurn();

  // Goals, counters and the end of the level.
  void setStats();
  void updateLabels();
  void updateCounter();
  void decrementCountdownValue();
  void gameOverAndWon(GameStatus status);
  void goToGameOverScene();
  void setupGameOverStats();
  static engine::ActionPtr bounceUpAnimation();

  // Panels and the toast.
  void setupMissionLayer(int levelNumber);
  void showPopup(engine::Node* node, bool show);
  void setupPauseNode();
  void achievementCompletedNotification(engine::EventCustom& event);
  void showAchievmentPopupBadgeName(const std::string& badgeFrameName, const std::string& text);
  // The back key (Esc): out of the panel on screen, else into the pause panel.
  void onBack();

  // What tests and the autoplay bot look at.
  const std::shared_ptr<Level>& getLevel() const { return level; }
  // The level this scene plays.
  int getPlayedLevel() const { return playedLevel; }
  engine::Node* getCookiesLayer() const { return cookiesLayer; }
  engine::Node* getTilesLayer() const { return tilesLayer; }
  // The board's still picture (background and cells) and the dial's needle, each kept as one
  // image between the moments they change.
  engine::BakedLayer* getBoardPicture() const { return boardPicture; }
  engine::BakedLayer* getNeedlePicture() const { return needlePicture; }
  int getCountdownValue() const { return countdownValue; }
  int getScore() const { return score; }
  int getCollectableScore() const { return collectableScore; }
  int getStarsAchieved() const { return starsAchieved; }
  bool getIsPaused() const { return isPaused; }
  bool getIsGameOver() const { return isGameOver; }
  // The two pieces the hint points out (they pulse); empty while no hint shows.
  std::vector<std::shared_ptr<Cookie>> getHintedPieces() const;
  // The piece a click chose, waiting for a click on its neighbour; null when none is.
  std::shared_ptr<Cookie> getSelectedPiece() const;
  // Board input is open: no turn resolves and no panel holds the game.
  bool acceptsBoardInput() const;
  // The message shown instead of a board when the level cannot be played; empty otherwise.
  const std::string& getLoadError() const { return loadError; }

  // The nodes this screen binds from its scene file, as its last build asked for them.
  const std::vector<NodeBinder::Binding>& getRequiredNodes() const { return requiredNodes; }

 private:
  bool findNodes(engine::Node* canvas);
  void wireButtons();
  void showLoadError(const std::string& message);
  // Takes what the scene file draws beneath the board, and the needle, into their pictures.
  void bakeStillPictures();
  void animateMatchedCookies(const Level::ChainList& chains);
  // The turn's next step, played on the model; an End step when no turn resolves.
  Turn::Step nextStep();
  void afterRemoval(const Level::ChainList& chains);
  double animateFallingCookies(const Level::ColumnLists& columns);
  double animateNewCookies(const Level::ColumnLists& columns);
  void runAfter(double seconds, std::function<void()> step);
  // A timing of the turn at the player's pace: as given, or half of it with fast turns.
  double paced(double seconds) const { return seconds * pace; }
  void playEffect(const char* path) const;
  int limit() const;
  LevelRules::Goals goals() const { return LevelRules::goalsOf(*level); }
  // The touch among these that armed the swipe, or null.
  engine::Touch* swipeTouch(const std::vector<engine::Touch*>& touches) const;
  // The hint: the wait is counted every frame while the board may show one.
  void watchForHint(float seconds);
  bool hintAllowed() const;
  void showHint();
  void hideHint();
  void clearSelection();
  void showCursor();
  void hideCursor();
  void moveCursor(int column, int row);
  bool hasCell(int column, int row) const;
  void buyExtraMovesOrTime();
  void resumeFromPause();
  void shuffleForStars();
  // Takes a purchase's stars from the player's total and counts the counter down to it.
  void spendStarsForPurchase();
  // The stars counter shows the total at once (a count under way stops).
  void showStars();
  // The score, and a negative one apart from the target.
  void showScore();
  // Why the attempt was lost, in one line.
  std::string lossReason() const;
  void onNextOrRetry();
  // Leaving the level, and the services a level's end calls.
  void goToWorldMap();
  void goToMainMenu();
  void submitScore();
  void share(const std::string& text);

  // Nodes of the scene file, kept for the scene's lifetime (owned by the scene graph).
  engine::Node* canvas = nullptr;
  engine::Node* countdownIndicator = nullptr;
  engine::Node* popupMissionLayer = nullptr;
  engine::Sprite* collectableCandyType = nullptr;
  engine::Sprite* collectableCandyType2 = nullptr;
  engine::Sprite* collectableCandyType3 = nullptr;
  engine::Label* popupMissionTextLine1 = nullptr;
  engine::Label* popupMissionTextLine2 = nullptr;
  engine::Label* missionTitle = nullptr;
  engine::Node* missionShade = nullptr;  // dims the old attempt behind the mission panel; null until shown
  engine::Button* buttonMissionOK = nullptr;
  engine::Button* buttonMissionCancle = nullptr;
  engine::Node* popupPauseLayer = nullptr;
  engine::Label* popupPauseText = nullptr;
  engine::Button* buttonPauseGet = nullptr;
  engine::Label* pausePrice = nullptr;
  engine::Button* buttonPauseResumePlay = nullptr;
  engine::Button* buttonPauseGoToMainMenu = nullptr;
  engine::Node* popupGameOverLayer = nullptr;
  engine::Node* gameOverTitle = nullptr;
  engine::Node* gameWinTitle = nullptr;
  engine::Label* gameOverTextTitleLabel = nullptr;
  engine::Label* gameOverTextMessageLabel = nullptr;
  engine::Label* gameOverReasonLabel = nullptr;
  engine::Node* stars[3] = {nullptr, nullptr, nullptr};
  engine::Button* buttonGameOverPlayNextOrRetry = nullptr;
  engine::Button* buttonGameOverShare = nullptr;
  engine::Label* starsLabel = nullptr;
  engine::Node* topPanel = nullptr;
  engine::Label* countdownLabel = nullptr;
  engine::Label* scoreAndTargetLabel = nullptr;
  engine::Label* targetLabel = nullptr;  // the target beside a negative score
  float scoreHomeX = 0;                  // where the scene file centres the score
  engine::Color4B scoreInk{};            // the score's colour while it is not negative
  engine::Label* collectableCandyLabel = nullptr;
  engine::Sprite* collectableCandy = nullptr;
  engine::Node* collectableWell = nullptr;
  engine::Label* collectableCaption = nullptr;
  engine::Label* countdownCaption = nullptr;
  engine::Label* levelLabel = nullptr;
  engine::Button* buttonShuffle = nullptr;
  engine::Label* shufflePrice = nullptr;
  engine::Button* buttonPause = nullptr;
  engine::Node* popupAchievement = nullptr;
  engine::Label* achievementTextMessageLabel = nullptr;
  engine::Button* achievementContinueButton = nullptr;
  engine::Button* achievementShareButton = nullptr;

  std::shared_ptr<Level> level;
  engine::BakedLayer* boardPicture = nullptr;   // holds the background and tilesLayer
  engine::BakedLayer* needlePicture = nullptr;  // holds the needle
  engine::Node* tilesLayer = nullptr;
  engine::Node* cookiesLayer = nullptr;   // "Cookies Layer"
  engine::Sprite* selectionSprite = nullptr;  // the indicator last shown; may be gone from the tree
  std::shared_ptr<engine::Node> selectionHold;  // keeps that indicator alive while we point at it
  int swipeFromColumn = -1;  // -1: no swipe armed
  int swipeFromRow = -1;
  int swipeTouchId = noTouch;  // the touch that armed the swipe; other touches are ignored meanwhile
  int selectedColumn = -1;     // the piece a click chose; -1: none
  int selectedRow = -1;
  bool pressOnSelected = false;  // the armed press began on the chosen piece: lifting it there deselects
  engine::Node* cursor = nullptr;  // the keys' cursor in this layer; null until a key comes
  int cursorColumn = -1;           // always a cell of the board once shown
  int cursorRow = -1;
  double waitedSeconds = 0;      // since the board last took input or was touched
  std::shared_ptr<Cookie> hintedA, hintedB;  // the pulsing pair; null while no hint shows
  double pace = 1;             // 0.5 with fast turns: the turn at twice the speed
  bool reducedMotion = false;  // panels fade, the hint highlights, nothing loops for show
  int playedLevel = 0;         // the level of this attempt, read once when the scene is made
  int nextLevel = 0;           // what the end panel's next-or-retry opens
  int countdownValue = 0;  // moves or seconds left
  int score = 0;
  int collectableScore = 0;
  int starsAchieved = 0;
  bool isPaused = false;  // a panel is up or the level has ended: the turn holds
  bool isGameOver = false;
  bool turnResolving = false;  // from the swap until the turn ends
  bool turnHalted = false;     // the turn stopped at a step because the game was paused
  bool allLevelsDone = false;  // the last level was won: there is no next one
  Level::ChainList pendingChains;  // found while paused, removed from the model, images still shown
  std::unique_ptr<Turn> turn;      // the turn resolving on level; null between turns
  engine::ListenerId achievementListener = 0;
  std::string loadError;
  std::vector<NodeBinder::Binding> requiredNodes;
};
