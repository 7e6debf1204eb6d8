#include "GameScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "Facebook.h"
#include "GameHelper.h"
#include "GameServices.h"
#include "LevelRules.h"
#include "MainMenuScene.h"
#include "NodeBinder.h"
#include "PlayerStats.h"
#include "ScreenKit.h"
#include "WorldMapScene.h"
#include "Worlds.h"
#include "engine/Action.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/Focus.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/SceneReader.h"
#include "engine/Texture.h"

using namespace engine;

namespace {

constexpr const char* chompSound = "Sounds/Chomp.wav";
constexpr const char* scrapeSound = "Sounds/Scrape.wav";
constexpr const char* popupFont = "res/PUSAB.ttf";
// The pop-ups' rim: dark plum reads around white and red on the pastel board and the bar alike.
constexpr float popupOutline = 7;
constexpr Color4B popupOutlineColour{64, 34, 92, 255};
// What went wrong, in the bar and on the end panel: a negative score, the reason of a loss.
constexpr Color4B warningColour{206, 62, 72, 255};
// Between a negative score and the target beside it.
constexpr float scoreTargetGap = 16;
// What the mission panel dims the old attempt with: the pop-ups' plum, see-through.
constexpr Color4B missionShadeColour{64, 34, 92, 170};

Size designSize() { return Director::shared().getDesignSize(); }

// A panel is up (or on its way) while any of it is inside the design area.
bool panelInView(const Node* panel) {
  if (!panel) return false;
  const float y = panel->getPositionY(), half = panel->getContentSize().height / 2;
  return y - half < designSize().height && y + half > 0;
}

// The highlighted frame of a piece kind; any other value gives the bare suffix.
std::string highlightedFrameFor(int kind, const char* otherwise) {
  if (kind < 1 || kind > CookieType::numberOfKinds) return otherwise;
  return CookieType(kind).highlightedSpriteName() + "@3x.png";
}

// The kinds on the board, cell by cell, folded into one number (FNV-1a): the end-of-level log line
// carries it, so two runs of one seed can be told to have dealt and played the same boards.
std::uint32_t boardHash(const Level& level) {
  std::uint32_t hash = 2166136261u;
  for (int row = 0; row < Level::numRows; ++row) {
    for (int column = 0; column < Level::numColumns; ++column) {
      const auto piece = level.cookieAtColumn(column, row);
      hash = (hash ^ static_cast<std::uint32_t>(piece ? piece->getCookieType().getType() : 0)) * 16777619u;
    }
  }
  return hash;
}

}  // namespace

std::shared_ptr<Scene> GameScene::createScene() { return createScene(PlayerStats::getCurrentLevel()); }

std::shared_ptr<Scene> GameScene::createScene(int levelNumber) {
  auto root = SceneReader::load(sceneFile);
  Node* canvas = root ? root->getChildByName("Canvas") : nullptr;
  if (!canvas) {
    // The back key leaves for the menu, as it does from a level that cannot be played.
    return screens::messageScene("The play screen could not be loaded.\n(" + std::string(sceneFile) + ")", [] {
      Director::shared().replaceScene(MainMenuScene::createScene(), screens::fadeSeconds);
    });
  }
  auto layer = std::make_shared<GameScene>();
  layer->playedLevel = levelNumber;
  // The scene file's first two children draw beneath the board, the rest above it.
  const auto children = canvas->getChildren();
  for (size_t i = 0; i < children.size(); ++i) children[i]->setLocalZOrder(static_cast<int>(i) + 2);
  canvas->addChild(layer, 3);
  layer->initOptions();
  GameScene* game = layer.get();
  root->setBackHandler([game] { game->onBack(); });
  root->setKeyHandler([game](Key key) { return game->onKey(key); });
  root->setFocusScope([game] { return game->panelUp(); });
  root->setFocusStart([game] { return game->focusStart(); });
  root->setPointerHandler([game] { game->hideCursor(); });
  return root;
}

GameScene::GameScene() = default;

GameScene::~GameScene() {
  // No event may reach a scene that is gone.
  if (achievementListener) EventDispatcher::shared().removeEventListener(achievementListener);
}

bool GameScene::initOptions() {
  setName("GameScene");
  setPosition(designSize().width * 0.5f, designSize().height * 0.5f);

  // The cells change only when a level starts, and the background never: both are drawn once
  // into one opaque picture, under the pieces.
  auto picture = BakedLayer::create(BakedLayer::Backing::Opaque);
  picture->setName("boardPicture");
  // The background is 8 MB on the renderer, and the picture holds it.
  picture->setLetsGoOfImages(true);
  boardPicture = picture.get();
  addChild(picture);
  auto tiles = Layer::create();
  tiles->setPosition(Tiles::tileWidth * -9 / 2, Tiles::tileHeight * -9 / 2);
  tiles->setPositionZ(101.0f);
  tilesLayer = tiles.get();
  boardPicture->addChild(tiles);
  auto cookies = Layer::create();
  cookies->setPosition(Tiles::tileWidth * -9 / 2, Tiles::tileHeight * -9 / 2);
  cookies->setPositionZ(102.0f);
  cookies->setName("Cookies Layer");
  cookiesLayer = cookies.get();
  addChild(cookies);

  // The player's pace holds for the whole attempt.
  pace = PlayerStats::getFastTurns() ? 0.5 : 1.0;
  reducedMotion = PlayerStats::getReducedMotion();

  // The level is read once: the end of the attempt stores its result under this number.
  if (playedLevel < 1) playedLevel = PlayerStats::getCurrentLevel();
  nextLevel = playedLevel;
  level = std::make_shared<Level>(std::make_shared<Level::CookieGrid>(9, 9), std::make_shared<Level::TileGrid>(9, 9),
                                  screens::levelFileName(playedLevel));

  if (!findNodes(getParent())) {
    showLoadError("The play screen is incomplete: " + loadError);
    return false;
  }
  if (!level->isValid()) {
    showLoadError("Level " + std::to_string(playedLevel) + " cannot be played.\n" + level->getError());
    return false;
  }
  addTile();
  bakeStillPictures();
  wireButtons();
  achievementListener = EventDispatcher::shared().addCustomEventListener(
      PlayerStats::achievementEventName, [this](EventCustom& event) { achievementCompletedNotification(event); });

  swipeFromColumn = swipeFromRow = -1;
  swipeTouchId = noTouch;
  collectableScore = 0;
  countdownValue = level->getMaxiumMoves();
  score = starsAchieved = 0;
  selectionSprite = nullptr;
  isGameOver = false;

  beginGame();

  auto listener = TouchListenerAllAtOnce::create();
  listener->onTouchesBegan = [this](const std::vector<Touch*>& t) { onTouchesBegan(t); };
  listener->onTouchesMoved = [this](const std::vector<Touch*>& t) { onTouchesMoved(t); };
  listener->onTouchesEnded = [this](const std::vector<Touch*>& t) { onTouchesEnded(t); };
  listener->onTouchesCancelled = [this](const std::vector<Touch*>& t) { onTouchesCancelled(t); };
  addTouchListener(listener);
  // Counted on the scene layer, which a turn pauses: a turn never counts as waiting. A tenth
  // of a second is fine enough for an eight-second wait, and lets the board at rest sleep.
  schedule([this](float seconds) { watchForHint(seconds); }, 0.1f, "hint");
  return true;
}

bool GameScene::findNodes(Node* canvasNode) {
  canvas = canvasNode;
  NodeBinder bind(canvas, sceneFile);
  bind(countdownIndicator, "CountdownIndicator");
  bind(popupMissionLayer, "popupMissionLayer");
  bind(collectableCandyType, "popupMissionLayer/collectableCandyType");
  bind(collectableCandyType2, "popupMissionLayer/collectableCandyType2");
  bind(collectableCandyType3, "popupMissionLayer/collectableCandyType3");
  bind(popupMissionTextLine1, "popupMissionLayer/popupMissionTextLine1");
  bind(popupMissionTextLine2, "popupMissionLayer/popupMissionTextLine2");
  bind(missionTitle, "popupMissionLayer/missionTitle");
  bind(buttonMissionOK, "popupMissionLayer/buttonMissionOK");
  bind(buttonMissionCancle, "popupMissionLayer/buttonMissionCancle");
  bind(popupPauseLayer, "popupPauseLayer");
  bind(popupPauseText, "popupPauseLayer/popupPauseText");
  bind(buttonPauseGet, "popupPauseLayer/buttonPauseGet");
  bind(pausePrice, "popupPauseLayer/pausePrice");
  bind(buttonPauseResumePlay, "popupPauseLayer/buttonPauseResumePlay");
  bind(buttonPauseGoToMainMenu, "popupPauseLayer/buttonPauseGoToMainMenu");
  bind(popupGameOverLayer, "popupGameOverLayer");
  bind(gameOverTitle, "popupGameOverLayer/gameOverTitle");
  bind(gameWinTitle, "popupGameOverLayer/gameWinTitle");
  bind(gameOverTextTitleLabel, "popupGameOverLayer/gameOverTextTitleLabel");
  bind(gameOverTextMessageLabel, "popupGameOverLayer/gameOverTextMessageLabel");
  bind(gameOverReasonLabel, "popupGameOverLayer/gameOverReasonLabel");
  bind(stars[0], "popupGameOverLayer/emptyStar1/star1");
  bind(stars[1], "popupGameOverLayer/emptyStar2/star2");
  bind(stars[2], "popupGameOverLayer/emptyStar3/star3");
  bind(buttonGameOverPlayNextOrRetry, "popupGameOverLayer/buttonGameOverPlayNextOrRetry");
  bind(buttonGameOverShare, "popupGameOverLayer/buttonGameOverShare");
  bind(starsLabel, "starsLabel");
  bind(topPanel, "TopPanel");
  bind(countdownLabel, "TopPanel/countdownLabel");
  bind(scoreAndTargetLabel, "TopPanel/scoreAndTargetLabel");
  bind(targetLabel, "TopPanel/targetLabel");
  bind(collectableCandyLabel, "TopPanel/collectableCandyLabel");
  bind(collectableCandy, "TopPanel/collectableCandy");
  bind(collectableWell, "TopPanel/collectableWell");
  bind(collectableCaption, "TopPanel/collectableCaption");
  bind(countdownCaption, "TopPanel/countdownCaption");
  bind(levelLabel, "levelLabel");
  bind(buttonShuffle, "TopPanel/buttonShuffle");
  bind(shufflePrice, "TopPanel/shufflePrice");
  bind(buttonPause, "TopPanel/buttonPause");
  bind(popupAchievement, "popupAchievement");
  Node* badge = nullptr;  // drawn by the scene file only; it must be there all the same
  bind(badge, "popupAchievement/AchievementBadge");
  bind(achievementTextMessageLabel, "popupAchievement/achievementTextMessageLabel");
  bind(achievementContinueButton, "popupAchievement/buttonGameOverPlayNextOrRetry");
  bind(achievementShareButton, "popupAchievement/buttonGameOverShare");
  requiredNodes = bind.getBindings();
  if (!bind.ok()) {
    loadError = bind.describe();
    return false;
  }

  popupMissionTextLine1->setDimensions(400, 0);
  popupMissionTextLine2->setDimensions(400, 0);
  popupPauseText->setDimensions(520, 0);  // three lines at most, clear of the title band
  gameOverTextMessageLabel->setDimensions(600, 0);
  gameOverReasonLabel->setDimensions(700, 0);
  scoreHomeX = scoreAndTargetLabel->getPositionX();
  scoreInk = scoreAndTargetLabel->getTextColor();
  shufflePrice->setString(priceText(starsPerPurchase));
  pausePrice->setString(priceText(starsPerPurchase));
  achievementTextMessageLabel->setDimensions(600, 0);
  gameOverTitle->setOpacity(0);
  gameWinTitle->setOpacity(0);
  for (Node* star : stars) star->setOpacity(0);
  return true;
}

void GameScene::showLoadError(const std::string& given) {
  const std::string message = screens::withoutAssetRoot(given);
  if (loadError.empty()) loadError = message;
  log("GameScene: %s", message.c_str());
  isGameOver = isPaused = true;
  addChild(screens::messageLabel(message, 52), 500);
}

void GameScene::bakeStillPictures() {
  // What the scene file draws beneath the board: its children ahead of this layer in drawing
  // order. They keep their order, beneath the cells.
  std::vector<Node*> beneath;
  for (const auto& child : canvas->getChildren()) {
    if (child.get() != this && child->getLocalZOrder() <= getLocalZOrder()) beneath.push_back(child.get());
  }
  int z = -static_cast<int>(beneath.size());
  for (Node* node : beneath) GameHelper::moveKeepingPlace(node, boardPicture, z++);
  // The needle turns once a move or a second: turned once then, copied every frame.
  auto needle = BakedLayer::create(BakedLayer::Backing::Translucent);
  needle->setName("needlePicture");
  needlePicture = needle.get();
  canvas->addChild(needle, countdownIndicator->getLocalZOrder());
  GameHelper::moveKeepingPlace(countdownIndicator, needlePicture, 0);
}

// Buttons play the tap sound when a touch begins on them and act when it ends on them;
// the share buttons act at once.
void GameScene::wireButtons() {
  auto onEnded = [](Button* button, std::function<void()> action) {
    button->addTouchEventListener([action](Node*, TouchEventType type) {
      if (type == TouchEventType::BEGAN) PlayerStats::playButtonSoundOnNode();
      if (type == TouchEventType::ENDED) action();
    });
  };
  auto onBegan = [](Button* button, std::function<void()> action) {
    button->addTouchEventListener([action](Node*, TouchEventType type) {
      if (type != TouchEventType::BEGAN) return;
      PlayerStats::playButtonSoundOnNode();
      action();
    });
  };
  onEnded(buttonMissionOK, [this] { Director::shared().replaceScene(GameScene::createScene(nextLevel), 0.4f); });
  onEnded(buttonMissionCancle, [this] { goToWorldMap(); });
  onEnded(buttonPause, [this] {
    if (isPaused) return;
    isPaused = true;
    setupPauseNode();
    showPopup(popupPauseLayer, true);
  });
  onEnded(buttonShuffle, [this] { shuffleForStars(); });
  onEnded(buttonPauseGet, [this] { buyExtraMovesOrTime(); });
  onEnded(buttonPauseResumePlay, [this] {
    isPaused = false;
    showPopup(popupPauseLayer, false);
    resumeFromPause();
  });
  onEnded(buttonPauseGoToMainMenu, [this] { goToMainMenu(); });
  onEnded(buttonGameOverPlayNextOrRetry, [this] { onNextOrRetry(); });
  onBegan(buttonGameOverShare, [this] {
    share("Wow! I am at level " + std::to_string(PlayerStats::getHighestUnlockedLevel()) +
          " in 'Crumbleton'!!! Download it from the App Store now!");
  });
  onEnded(achievementContinueButton, [this] {
    isPaused = false;
    resumeFromPause();
    popupAchievement->runAction(MoveTo::create(
        0.3, Vec2(designSize().width / 2, 2 * designSize().height + popupAchievement->getContentSize().height)));
  });
  onBegan(achievementShareButton, [this] {
    share("Wow! I have completed the achievement: '" + achievementTextMessageLabel->getString() +
          "' in 'Crumbleton'!!! Download it from the App Store now!");
  });
}

// ---- Board view -------------------------------------------------------------------------

Vec2 GameScene::pointForColumn(int column, int row) const {
  return Vec2(static_cast<float>(column * Tiles::tileWidth + Tiles::tileWidth / 2),
              static_cast<float>(row * Tiles::tileHeight + Tiles::tileHeight / 2));
}

GameScene::ConvertedPoint GameScene::convertPoint(Vec2 point) const {
  if (point.x >= 0 && point.x < Tiles::tileWidth * 9 && point.y >= 0 && point.y < Tiles::tileHeight * 9) {
    return {true, static_cast<int>(point.x / Tiles::tileWidth), static_cast<int>(point.y / Tiles::tileHeight)};
  }
  return {false, 0, 0};
}

std::vector<std::string> GameScene::imagesItShows() {
  std::vector<std::string> images = SceneReader::imagesOf(sceneFile);
  images.push_back(cellImage());
  for (int piece = 1; piece <= 15; ++piece)
    if (hasBorderImage(piece)) images.push_back(borderImage(piece));
  for (int kind = 1; kind <= CookieType::numberOfKinds; ++kind) images.push_back(pieceImage(CookieType(kind)));
  return images;
}

void GameScene::prepareWhilePanelShows(Node* owner) {
  if (!owner) return;
  // The images are decoded in the background from now on (kept by the cache until the next
  // screen sheds what it does not show); the scene file is read after the panel's slide
  // (0.3 s), while the player reads it and nothing moves.
  TextureCache::shared().prefetch(imagesItShows());
  owner->scheduleOnce([](float) { SceneReader::load(sceneFile); }, 0.35f, "preparePlayScene");
}

void GameScene::addTile() {
  auto hasCell = [this](int column, int row) { return level->tileAtColumn(column, row) != nullptr; };
  for (int row = 0; row <= 9; ++row) {
    for (int column = 0; column <= 9; ++column) {
      if (column <= 8 && row <= 8 && hasCell(column, row)) {
        auto cell = Sprite::create(cellImage());
        cell->setPosition(pointForColumn(column, row));
        tilesLayer->addChild(cell);
      }
      // The four cells around the bottom-left corner of (column, row) pick the border piece.
      const int topLeft = (column >= 1 && row <= 8 && hasCell(column - 1, row)) ? 1 : 0;
      const int topRight = (column <= 8 && row <= 8 && hasCell(column, row)) ? 1 : 0;
      const int bottomLeft = (column >= 1 && row >= 1 && hasCell(column - 1, row - 1)) ? 1 : 0;
      const int bottomRight = (column <= 8 && row >= 1 && hasCell(column, row - 1)) ? 1 : 0;
      const int value = topLeft + 2 * topRight + 4 * bottomLeft + 8 * bottomRight;
      if (!hasBorderImage(value)) continue;
      auto border = Sprite::create(borderImage(value));
      border->setPosition(pointForColumn(column, row) - Vec2(Tiles::tileWidth / 2, Tiles::tileHeight / 2));
      tilesLayer->addChild(border);
    }
  }
}

void GameScene::addSpritesForCookies(const std::shared_ptr<Level::CookieGrid>& cookies) {
  for (size_t i = 0; i < cookies->Length(); ++i) {
    const std::shared_ptr<Cookie> cookie = cookies->get(static_cast<int>(i));
    auto sprite = Sprite::create(pieceImage(cookie->getCookieType()));
    sprite->setPosition(pointForColumn(cookie->getCol(), cookie->getRow()));
    cookiesLayer->addChild(sprite);
    cookie->setSprite(sprite);
    sprite->setOpacity(0);
    sprite->setScale(0.5f);
    sprite->runAction(Sequence::create({DelayTime::create(Random::cosmetic().nextReal(0.25, 0.7)),
                                        Spawn::create({FadeTo::create(0.25, 255), ScaleTo::create(0.25, 1.2f)}),
                                        ScaleTo::create(0.15, 1.0f)}));
  }
}

void GameScene::removeAllCookie() {
  cookiesLayer->removeAllChildren();
  // The images are gone: no piece may keep pointing at one.
  for (int row = 0; row < 9; ++row) {
    for (int column = 0; column < 9; ++column) {
      if (auto cookie = level->cookieAtColumn(column, row)) cookie->clearSprite();
    }
  }
}

void GameScene::shuffleCandy() {
  // A new board: what the hint and a click pointed at is gone.
  hideHint();
  clearSelection();
  removeAllCookie();
  addSpritesForCookies(level->shuffle());
}

void GameScene::showSelectionIndicatorForCookie(const std::shared_ptr<Cookie>& cookie) {
  Sprite* image = cookie->getSprite();
  if (!image) return;
  log("add hightlight");
  if (image->getChildrenCount() > 0) image->removeAllChildren();
  auto highlight = Sprite::createWithSpriteFrameName(cookie->getCookieType().highlightedSpriteName() + "@3x.png");
  selectionSprite = highlight.get();
  selectionHold = highlight;
  image->addChild(highlight);
  highlight->setPosition(image->getContentSize().width / 2, image->getContentSize().height / 2);
}

void GameScene::hideSelectionIndicator() {
  if (!selectionSprite) return;
  selectionSprite->runAction(Sequence::create({FadeOut::create(0.3), RemoveSelf::create()}));
  selectionSprite = nullptr;
}

void GameScene::clearSelection() {
  if (selectedColumn >= 0) hideSelectionIndicator();
  selectedColumn = selectedRow = -1;
  pressOnSelected = false;
}

std::shared_ptr<Cookie> GameScene::getSelectedPiece() const {
  return selectedColumn >= 0 ? level->cookieAtColumn(selectedColumn, selectedRow) : nullptr;
}

// ---- Touches ----------------------------------------------------------------------------

// One finger drives a swipe: the touch that armed it. Other fingers are ignored until it lifts,
// is cancelled or has made its swap, so a second finger never swaps the pieces under the first.
Touch* GameScene::swipeTouch(const std::vector<Touch*>& touches) const {
  if (swipeTouchId == noTouch) return nullptr;
  for (Touch* touch : touches) {
    if (touch && touch->getId() == swipeTouchId) return touch;
  }
  return nullptr;
}

void GameScene::onTouchesBegan(const std::vector<Touch*>& touches) {
  if (swipeTouchId != noTouch || touches.empty() || !touches[0]) return;
  // Any touch ends the wait: the hint goes until the board has waited again.
  waitedSeconds = 0;
  hideHint();
  // A panel or the end of the level holds the board, even where it shows around the panel.
  if (isPaused || isGameOver) return;
  const ConvertedPoint at = convertPoint(cookiesLayer->convertToNodeSpace(touches[0]->getLocation()));
  const auto cookie = at.success ? level->cookieAtColumn(at.column, at.row) : nullptr;
  if (!cookie) {
    clearSelection();  // a click beside the pieces lets the chosen one go
    return;
  }
  log("%d,%d", at.column, at.row);
  // A click on the neighbour of the piece a click chose swaps the two, as a swipe would.
  if (selectedColumn >= 0 && Level::areNeighbours(selectedColumn, selectedRow, at.column, at.row)) {
    const std::optional<Swap> swap = level->swapBetween(selectedColumn, selectedRow, at.column, at.row);
    clearSelection();
    if (swap) handleSwipe(*swap);
    return;
  }
  // Otherwise the press arms a swipe from this piece, and the indicator moves to it.
  pressOnSelected = at.column == selectedColumn && at.row == selectedRow;
  if (!pressOnSelected) {
    clearSelection();
    showSelectionIndicatorForCookie(cookie);
  }
  swipeFromColumn = at.column;
  swipeFromRow = at.row;
  swipeTouchId = touches[0]->getId();
}

void GameScene::onTouchesMoved(const std::vector<Touch*>& touches) {
  Touch* touch = swipeTouch(touches);
  if (!touch || swipeFromColumn < 0) return;
  const ConvertedPoint at = convertPoint(cookiesLayer->convertToNodeSpace(touch->getLocation()));
  if (!at.success) return;  // off the board: the swipe stays armed
  log("%d,%d,%d,%d", at.column, at.row, swipeFromColumn, swipeFromRow);
  int horizontal = 0, vertical = 0;
  // A change of column wins over a change of row: a diagonal drag swaps sideways.
  if (at.column < swipeFromColumn) {
    horizontal = -1;
  } else if (at.column > swipeFromColumn) {
    horizontal = 1;
  } else if (at.row < swipeFromRow) {
    vertical = -1;
  } else if (at.row > swipeFromRow) {
    vertical = 1;
  } else {
    return;  // still inside the starting cell
  }
  // The swipe is spent. The turn it starts pauses the board, so this touch's end may never
  // arrive here: the next touch after the turn must not wait for it.
  swipeTouchId = noTouch;
  trySwapHorizontal(horizontal, vertical);
  hideSelectionIndicator();
  selectedColumn = selectedRow = -1;
  pressOnSelected = false;
  swipeFromColumn = -1;
}

// A press lifted without a swipe is a click: it chooses its piece, or lets it go when that
// piece was already chosen.
void GameScene::onTouchesEnded(const std::vector<Touch*>& touches) {
  if (!swipeTouch(touches)) return;
  if (swipeFromColumn != -1) {
    if (pressOnSelected) {
      clearSelection();
    } else {
      selectedColumn = swipeFromColumn;
      selectedRow = swipeFromRow;
    }
  }
  swipeFromColumn = swipeFromRow = -1;
  swipeTouchId = noTouch;
}

// A cancelled press chooses nothing; only the finger that armed the swipe disarms it.
void GameScene::onTouchesCancelled(const std::vector<Touch*>& touches) {
  if (!swipeTouch(touches)) return;
  hideSelectionIndicator();
  selectedColumn = selectedRow = -1;
  pressOnSelected = false;
  swipeFromColumn = swipeFromRow = -1;
  swipeTouchId = noTouch;
}

// ---- Keys and the pad -------------------------------------------------------------------

bool GameScene::hasCell(int column, int row) const {
  return column >= 0 && column < Level::numColumns && row >= 0 && row < Level::numRows &&
         level->tileAtColumn(column, row) != nullptr;
}

bool GameScene::isCursorShown() const { return cursor && cursor->isVisible(); }

void GameScene::showCursor() {
  if (!cursor) {
    // The cell the cursor starts on: the middle one, or the nearest cell to it.
    int bestDistance = 1 << 20;
    for (int row = 0; row < Level::numRows; ++row) {
      for (int column = 0; column < Level::numColumns; ++column) {
        const int distance = (column - 4) * (column - 4) + (row - 4) * (row - 4);
        if (hasCell(column, row) && distance < bestDistance) {
          bestDistance = distance;
          cursorColumn = column;
          cursorRow = row;
        }
      }
    }
    if (cursorColumn < 0) return;  // a board without cells has nowhere to point
    auto frame = HighlightFrame::create(Size(Tiles::tileWidth, Tiles::tileHeight));
    frame->setName("keyCursor");
    cursor = frame.get();
    // Beside the pieces layer, not in it: a new board clears that layer.
    frame->setPosition(cookiesLayer->getPosition());
    addChild(frame, cursorZ);
  }
  cursor->setVisible(true);
  moveCursor(cursorColumn, cursorRow);
  log("GameScene: cursor at %d,%d", cursorColumn, cursorRow);
}

void GameScene::hideCursor() {
  if (cursor) cursor->setVisible(false);
}

void GameScene::moveCursor(int column, int row) {
  cursorColumn = column;
  cursorRow = row;
  if (cursor) cursor->setPosition(cookiesLayer->getPosition() + pointForColumn(column, row));
}

Node* GameScene::panelUp() const {
  for (Node* panel : {popupMissionLayer, popupGameOverLayer, popupPauseLayer, popupAchievement}) {
    if (isPaused && panel && panelInView(panel)) return panel;
  }
  return nullptr;
}

// Where the keys start on a panel: the way on, never a purchase.
Node* GameScene::focusStart() const {
  const Node* panel = panelUp();
  if (panel == popupPauseLayer) return buttonPauseResumePlay;
  if (panel == popupMissionLayer) return buttonMissionOK;
  if (panel == popupGameOverLayer) return buttonGameOverPlayNextOrRetry;
  if (panel == popupAchievement) return achievementContinueButton;
  return buttonPause;
}

bool GameScene::onKey(Key key) {
  if (!loadError.empty()) return false;
  if (key == Key::Pause) {
    // Start opens the pause panel, and closes it again as its resume button does.
    if (!isPaused && !isGameOver) {
      isPaused = true;
      setupPauseNode();
      showPopup(popupPauseLayer, true);
    } else if (!isGameOver && panelUp() == popupPauseLayer) {
      isPaused = false;
      showPopup(popupPauseLayer, false);
      resumeFromPause();
    }
    return true;
  }
  if (key == Key::Back) {
    // A pick is let go before Back means leaving.
    if (selectedColumn < 0 || isPaused) return false;
    clearSelection();
    return true;
  }
  const auto [dx, dy] = keyDirection(key);
  if (key != Key::Confirm && dx == 0 && dy == 0) return false;
  // A panel holds the board: its buttons take the keys.
  if (isPaused || isGameOver) return false;
  waitedSeconds = 0;
  hideHint();
  if (!isCursorShown()) {
    showCursor();
    return true;
  }
  if (key == Key::Confirm) {
    if (!acceptsBoardInput()) return true;
    const auto piece = level->cookieAtColumn(cursorColumn, cursorRow);
    const bool wasPicked = selectedColumn == cursorColumn && selectedRow == cursorRow;
    clearSelection();
    if (piece && !wasPicked) {
      showSelectionIndicatorForCookie(piece);
      selectedColumn = cursorColumn;
      selectedRow = cursorRow;
    }
    return true;
  }
  if (selectedColumn >= 0) {
    // The picked piece goes to its neighbour that way, as a swipe would take it.
    if (!acceptsBoardInput()) return true;
    const std::optional<Swap> swap = level->swapBetween(selectedColumn, selectedRow, selectedColumn + dx, selectedRow + dy);
    if (!swap) return true;  // the edge or a hole: nothing to swap with
    clearSelection();
    moveCursor(swap->cookieB->getCol(), swap->cookieB->getRow());
    handleSwipe(*swap);
    return true;
  }
  // Over holes to the next cell that way; at the edge the cursor stays.
  for (int column = cursorColumn + dx, row = cursorRow + dy;
       column >= 0 && column < Level::numColumns && row >= 0 && row < Level::numRows; column += dx, row += dy) {
    if (hasCell(column, row)) {
      moveCursor(column, row);
      break;
    }
  }
  return true;
}

void GameScene::trySwapHorizontal(int horizontalDelta, int verticalDelta) {
  // Off the board, onto a hole or an empty cell there is nothing to swap with.
  const std::optional<Swap> swap =
      level->swapBetween(swipeFromColumn, swipeFromRow, swipeFromColumn + horizontalDelta, swipeFromRow + verticalDelta);
  if (swap) handleSwipe(*swap);
}

void GameScene::handleSwipe(const Swap& swap) {
  if (!level->allowsSwap(swap)) return;
  hideHint();
  // Blocks the board's touches and the clock until the turn ends. The pieces layer keeps
  // moving: the turn's own animations run on its images.
  GameHelper::pauseRecursive(this, true);
  GameHelper::pauseRecursive(cookiesLayer, false);
  turnResolving = true;
  turn = std::make_unique<Turn>(*level, swap);
  turn->next();  // the swap, on the model at once
  animateSwap(swap);
}

bool GameScene::acceptsBoardInput() const {
  return !Node::isPaused() && !turnResolving && !isPaused && !isGameOver && loadError.empty();
}

// ---- The hint ---------------------------------------------------------------------------

// Not while a panel is up, a turn resolves or a finger is down, and not on the last move:
// how to spend that one is the player's own call.
bool GameScene::hintAllowed() const {
  if (!acceptsBoardInput() || swipeTouchId != noTouch) return false;
  return level->hasTimer() || countdownValue > 1;
}

void GameScene::watchForHint(float seconds) {
  if (!hintAllowed()) {
    waitedSeconds = 0;
    hideHint();
    return;
  }
  waitedSeconds += seconds;
  if (!hintedA && waitedSeconds >= hintDelaySeconds) showHint();
}

void GameScene::showHint() {
  const std::optional<Hint::Choice> choice = Hint::choose(*level);
  if (!choice) return;
  hintedA = choice->swap.cookieA;
  hintedB = choice->swap.cookieB;
  log("GameScene: hint %d,%d with %d,%d, a run of %d", hintedA->getCol(), hintedA->getRow(), hintedB->getCol(),
      hintedB->getRow(), choice->longestRun);
  for (const auto& piece : {hintedA, hintedB}) {
    Sprite* image = piece->getSprite();
    if (!image) continue;
    if (reducedMotion) {
      // Still: the pair wears the chosen sweet's highlight until the hint goes.
      auto highlight = Sprite::createWithSpriteFrameName(piece->getCookieType().highlightedSpriteName() + "@3x.png");
      highlight->setName(hintHighlightName);
      highlight->setPosition(image->getContentSize().width / 2, image->getContentSize().height / 2);
      image->addChild(highlight);
      continue;
    }
    // A gentle breath, not a jump: the pair swells to 1.15 over 0.45 s and settles over as
    // long, over and over.
    // The scheduler runs a copy of the callback: the phase is kept outside it.
    auto phase = std::make_shared<double>(0.0);
    image->schedule(
        [image, phase](float seconds) {
          constexpr double half = 0.45, swell = 0.15;
          *phase = std::fmod(*phase + seconds, 2 * half);
          const double rise = *phase < half ? *phase / half : 2 - *phase / half;
          image->setScale(static_cast<float>(1 + swell * rise));
        },
        hintPulseInterval, hintPulseKey);
  }
}

void GameScene::hideHint() {
  for (const auto& piece : {hintedA, hintedB}) {
    Sprite* image = piece ? piece->getSprite() : nullptr;
    if (!image) continue;
    image->unschedule(hintPulseKey);
    image->setScale(1.0f);
    if (Node* highlight = image->getChildByName(hintHighlightName)) highlight->removeFromParent();
  }
  hintedA.reset();
  hintedB.reset();
}

std::vector<std::shared_ptr<Cookie>> GameScene::getHintedPieces() const {
  if (!hintedA) return {};
  return {hintedA, hintedB};
}

// ---- The turn ---------------------------------------------------------------------------

void GameScene::beginGame() {
  level->resetComboMultiplier();
  shuffleCandy();
  setStats();
  updateLabels();
}

void GameScene::animateSwap(const Swap& swap) {
  Sprite* a = swap.cookieA->getSprite();
  Sprite* b = swap.cookieB->getSprite();
  if (!a || !b) {
    handleMatches({});
    return;
  }
  a->setLocalZOrder(movedPieceZ);
  b->setLocalZOrder(otherPieceZ);
  const Vec2 fromA = a->getPosition();
  const Vec2 fromB = b->getPosition();
  a->runAction(Sequence::create(
      {EaseOut::create(MoveTo::create(paced(0.3), fromB), 100.0f), CallFunc::create([this] { handleMatches({}); })}));
  b->runAction(EaseOut::create(MoveTo::create(paced(0.3), fromA), 100.0f));
  playEffect(chompSound);
}

Turn::Step GameScene::nextStep() { return turn ? turn->next() : Turn::Step{}; }

void GameScene::handleMatches(const Level::ChainList& given) {
  // The model's next removal; a turn that had already found the board still has ended on it
  // (a turn halted just before its end), which gives no chains either.
  const Level::ChainList chains = given.empty() ? nextStep().chains : given;
  log("chains size: %zd", static_cast<ssize_t>(chains.size()));
  if (isPaused) {
    // The turn halts here; resuming play picks it up with these chains.
    if (!chains.empty()) pendingChains = chains;
    turnHalted = true;
    return;
  }
  pendingChains.clear();
  if (chains.empty()) {
    beginNextTurn();
  } else {
    animateMatchedCookies(chains);
  }
}

void GameScene::animateMatchedCookies(const Level::ChainList& chains) {
  for (const auto& chain : chains) {
    animateScoreForChain(chain, chain->length() != 3);
    for (const auto& cookie : chain->getCookies()) {
      Sprite* image = cookie->getSprite();
      // Opacity 100 marks an image already claimed by an earlier chain (a crossing piece).
      if (!image || image->getOpacity() == 100) continue;
      image->setOpacity(100);
      char circleFile[40];
      std::snprintf(circleFile, sizeof circleFile, "creator/MatchCircle%d.png", Random::cosmetic().nextInt(1, 3));
      auto circle = Sprite::create(circleFile);
      circle->setPosition(image->getPosition());
      cookiesLayer->addChild(circle, matchCircleZ);
      circle->setOpacity(0);
      circle->setScale(0.0f);
      auto removePiece = CallFunc::create([cookie] {
        if (Sprite* piece = cookie->getSprite()) piece->removeFromParent();
        cookie->clearSprite();
      });
      auto effect = Sequence::create(
          {FadeIn::create(paced(0.3)), removePiece,
           EaseBounceOut::create(ScaleTo::create(paced(Random::cosmetic().nextReal(0.3, 0.5)), 1.2f)),
           Spawn::create({EaseBounceOut::create(FadeOut::create(paced(0.3))),
                          EaseBounceOut::create(ScaleTo::create(paced(0.3), 0.1f))}),
           RemoveSelf::create()});
      effect->setTag(matchCircleActionTag);
      circle->runAction(effect);
    }
  }
  playEffect(chompSound);
  runAfter(paced(0.3), [this, chains] {
    log("Executed animated falling ");
    afterRemoval(chains);
  });
}

void GameScene::afterRemoval(const Level::ChainList& chains) {
  const Level::ColumnLists columns = nextStep().columns;  // the fall
  for (const auto& chain : chains) {
    score += chain->getScore();
    collectableScore += chain->getCollectableScore();
  }
  updateLabels();
  const double wait = animateFallingCookies(columns);
  runAfter(wait, [this] {
    const double landing = animateNewCookies(nextStep().columns);  // the refill
    runAfter(landing, [this] { handleMatches(Level::ChainList(pendingChains)); });
  });
}

double GameScene::animateFallingCookies(const Level::ColumnLists& columns) {
  double longest = 0;
  for (const auto& column : columns) {
    for (size_t i = 0; i < column.size(); ++i) {
      Sprite* image = column[i]->getSprite();
      if (!image) continue;
      const Vec2 target = pointForColumn(column[i]->getCol(), column[i]->getRow());
      const double delay = paced(0.5 + 0.15 * static_cast<double>(i));
      const double duration = paced((image->getPositionY() - target.y) / Tiles::tileHeight * 0.1);
      image->runAction(Sequence::create(
          {DelayTime::create(delay), Spawn::create({EaseBounceOut::create(MoveTo::create(duration, target)),
                                                    CallFunc::create([this] { playEffect(scrapeSound); })})}));
      longest = std::max(longest, delay + duration);
    }
  }
  return longest;
}

double GameScene::animateNewCookies(const Level::ColumnLists& columns) {
  double longest = 0;
  for (const auto& column : columns) {
    const std::shared_ptr<Cookie>& first = column.front();
    const int startRow = first->getRow() + 1;
    const size_t count = column.size();
    for (size_t i = 0; i < count; ++i) {
      const std::shared_ptr<Cookie>& cookie = column[i];
      auto image = Sprite::create(pieceImage(cookie->getCookieType()));
      image->setPosition(pointForColumn(first->getCol(), startRow));
      cookiesLayer->addChild(image);
      cookie->setSprite(image);
      image->setOpacity(0);
      const double delay = paced(0.1 + 0.2 * static_cast<double>(count - i - 1));
      log("delay: %f", delay);
      const double duration = paced((startRow - cookie->getRow()) * 0.15);
      log("duration: %f", duration);
      image->runAction(Sequence::create(
          {DelayTime::create(delay),
           Spawn::create({FadeIn::create(paced(0.05)),
                          EaseBounceOut::create(MoveTo::create(duration, pointForColumn(cookie->getCol(), cookie->getRow()))),
                          CallFunc::create([this] { playEffect(scrapeSound); })})}));
      longest = std::max(longest, delay + duration);
    }
  }
  return longest;
}

void GameScene::animateScoreForChain(const std::shared_ptr<Chain>& chain, bool isLongChain) {
  Sprite* first = chain->firstCookie() ? chain->firstCookie()->getSprite() : nullptr;
  Sprite* last = chain->lastCookie() ? chain->lastCookie()->getSprite() : nullptr;
  if (!first || !last) return;
  const Vec2 start((first->getPositionX() + last->getPositionX()) / 2,
                   (first->getPositionY() + last->getPositionY()) / 2 - 8);
  auto label = Label::create(std::to_string(chain->getScore()), popupFont, 150);
  label->setOutline(popupOutline, popupOutlineColour);
  label->setOpacity(230);  // nearly solid: a see-through figure blurs into the pieces under it
  label->setPosition(start);
  Vec2 target = topPanel->getPosition();
  if (isLongChain) {
    label->setTextColor({255, 255, 255, 255});
    target = target - Vec2(50, 0);
  } else {
    label->setTextColor({231, 76, 60, 255});  // a run of three costs points: red
  }
  target = cookiesLayer->convertToNodeSpace(canvas->convertToWorldSpace(target));
  cookiesLayer->addChild(label, scorePopupZ);
  label->runAction(Sequence::create(
      {ScaleTo::create(paced(0.1), 0.1f), ScaleTo::create(paced(0.4), 1.8f),
       EaseBounceOut::create(ScaleTo::create(paced(0.2), 1.0f)),
       Spawn::create({EaseBounceOut::create(MoveTo::create(paced(0.5), target)), ScaleTo::create(paced(0.4), 0.1f)}),
       RemoveSelf::create()}));
}

void GameScene::beginNextTurn() {
  // The turn's end: the combo multiplier back to 1, the possible swaps found again.
  nextStep();
  turn.reset();
  turnResolving = false;
  waitedSeconds = 0;  // the wait for a hint starts when the board takes input again
  if (!level->hasTimer()) decrementCountdownValue();
  GameHelper::pauseRecursive(this, false);
}

void GameScene::runAfter(double seconds, std::function<void()> step) {
  // On the scene layer's parent, so that blocking the board's input does not hold the turn.
  canvas->runAction(Sequence::create({DelayTime::create(seconds), CallFunc::create(std::move(step))}));
}

void GameScene::playEffect(const char* path) const {
  if (PlayerStats::getSoundState()) Audio::shared().playEffect(path, false, 1.0f, 0.0f, 1.0f);
}

// ---- Goals, counters, end of level --------------------------------------------------------

int GameScene::limit() const { return goals().limit; }

void GameScene::setStats() {
  if (level->hasTimer()) {
    countdownValue = level->getTime();
    auto timer = RepeatForever::create(
        Sequence::create({DelayTime::create(1.0), CallFunc::create([this] { updateCounter(); })}));
    timer->setTag(timerActionTag);
    runAction(timer);
  } else {
    countdownValue = level->getMaxiumMoves();
  }
  score = 0;
  collectableScore = 0;
  collectableCandy->setSpriteFrame(highlightedFrameFor(PlayerStats::getCurrentCollectableType(), "-Highlighted@3x.png"));
  levelLabel->setString("Level " + std::to_string(playedLevel));
  countdownCaption->setString(level->hasTimer() ? "time" : "moves");
  // Nothing to collect: no well that would count towards nothing.
  const bool collects = level->getCollectableTarget() > 0;
  for (Node* part : {collectableWell, static_cast<Node*>(collectableCaption), static_cast<Node*>(collectableCandy),
                     static_cast<Node*>(collectableCandyLabel)}) {
    part->setVisible(collects);
  }
}

void GameScene::updateLabels() {
  const int total = limit();
  const int step = total > 0 ? 150 / total : 0;
  // The limit is used up only as a loss: a last move or second that meets the targets wins.
  const LevelRules::Goals rules = goals();
  if (!level->hasTimer()) {
    countdownLabel->setString(std::to_string(std::max(countdownValue, 0)));
  } else {
    countdownLabel->setString(LevelRules::clockText(countdownValue));
  }
  if (LevelRules::outcome(rules, countdownValue, score, collectableScore) == LevelRules::Outcome::Lost) {
    gameOverAndWon(GameStatus::Lost);
  }
  countdownIndicator->setRotation(static_cast<float>(step * (countdownValue - total) + 150));
  showScore();
  collectableCandyLabel->setString(std::to_string(collectableScore) + "/" +
                                   std::to_string(level->getCollectableTarget()));
  // A purchase's count down ends on the total by itself.
  if (!starsLabel->getActionByTag(starsCountActionTag)) showStars();
}

// "-120/110" reads as a fraction: a negative score stands alone in the warning colour, just left
// of the middle, and the target apart from it on the right.
void GameScene::showScore() {
  const int target = level->getTargetScore();
  const bool negative = score < 0;
  scoreAndTargetLabel->setString(negative ? std::to_string(score) : std::to_string(score) + "/" + std::to_string(target));
  scoreAndTargetLabel->setTextColor(negative ? warningColour : scoreInk);
  scoreAndTargetLabel->setAnchorPoint(negative ? Vec2(1.0f, 0.5f) : Vec2(0.5f, 0.5f));
  scoreAndTargetLabel->setPositionX(negative ? scoreHomeX - scoreTargetGap : scoreHomeX);
  targetLabel->setString("target " + std::to_string(target));
  targetLabel->setPositionX(scoreHomeX + scoreTargetGap);
  targetLabel->setVisible(negative);
}

void GameScene::showStars() {
  if (starsLabel->getActionByTag(starsCountActionTag)) starsLabel->stopActionByTag(starsCountActionTag);
  starsLabel->setString(std::to_string(PlayerStats::getOverallStars()));
}

// The counter steps down one star at a time to the new total, and the price rises off it, so the
// player sees what the purchase took.
void GameScene::spendStarsForPurchase() {
  const int before = PlayerStats::getOverallStars();
  PlayerStats::updateOverallStarsWith(-starsPerPurchase);
  const int after = PlayerStats::getOverallStars();
  showStars();
  starsLabel->setString(std::to_string(before));
  std::vector<ActionPtr> steps;
  for (int shown = before - 1; shown >= after; --shown) {
    steps.push_back(DelayTime::create(starsCountStepSeconds));
    steps.push_back(CallFunc::create([this, shown] { starsLabel->setString(std::to_string(shown)); }));
  }
  if (!steps.empty()) {
    auto count = Sequence::create(steps);
    count->setTag(starsCountActionTag);
    starsLabel->runAction(count);
  }
  auto spent = Label::create("-" + priceText(before - after), "res/Price.ttf", 40);
  spent->setName("starsSpent");
  spent->setTextColor({255, 255, 255, 255});
  spent->setOutline(4, warningColour);
  spent->setPosition(starsLabel->getPosition() + Vec2(starsLabel->getContentSize().width + 70, 0));
  canvas->addChild(spent, starsLabel->getLocalZOrder());
  spent->runAction(Sequence::create({Spawn::create({EaseOut::create(MoveBy::create(0.8, Vec2(0, 70)), 2.0f),
                                                    Sequence::create({DelayTime::create(0.4), FadeOut::create(0.4)})}),
                                     RemoveSelf::create()}));
}

std::string GameScene::lossReason() const {
  const LevelRules::Goals rules = goals();
  if (rules.timed) return "Out of time";
  // The score first: it is the goal of every level. The chains still to collect show in the bar.
  if (score < rules.targetScore) {
    const int missing = rules.targetScore - score;
    return std::to_string(missing) + (missing == 1 ? " point" : " points") + " short of " +
           std::to_string(rules.targetScore);
  }
  const int chains = rules.collectableTarget - collectableScore;
  if (chains > 0) return std::to_string(chains) + (chains == 1 ? " chain" : " chains") + " of 4+ still to collect";
  return "Out of moves";
}

void GameScene::updateCounter() {
  if (!isPaused) decrementCountdownValue();
}

void GameScene::decrementCountdownValue() {
  countdownValue -= 1;
  updateLabels();
  if (isGameOver) return;
  const LevelRules::Goals rules = goals();
  if (LevelRules::outcome(rules, countdownValue, score, collectableScore) != LevelRules::Outcome::Won) return;

  starsAchieved = LevelRules::starsFor(rules, countdownValue);
  PlayerStats::setStarsAchieved(starsAchieved, playedLevel);
  int earned = 0;
  if (!level->hasTimer()) {
    PlayerStats::saveOverallMoves(limit() - countdownValue);
    earned = PlayerStats::checkForAchievementsForMoves();
  } else {
    PlayerStats::saveOverallTime(limit() - countdownValue);
    earned = PlayerStats::checkForAchievementsForTime();
  }
  if (earned != 0) {
    PlayerStats::setAchievementStatusCompleted(true, earned);
    showAchievmentPopupBadgeName("AchievementBadge" + std::to_string(earned) + ".png",
                                 Worlds::achievementTextArr[static_cast<size_t>(earned - 1)]);
  }
  gameOverAndWon(GameStatus::Won);
}

void GameScene::gameOverAndWon(GameStatus status) {
  if (isGameOver) return;
  isGameOver = true;
  if (getActionByTag(timerActionTag)) stopActionByTag(timerActionTag);
  PlayerStats::saveCurrentLevelWinStatus(status != GameStatus::Lost);
  log("GameScene: level %d %s, score %d, stars %d, board %08x", playedLevel, status == GameStatus::Won ? "won" : "lost",
      score, status == GameStatus::Won ? starsAchieved : 0, boardHash(*level));
  if (status == GameStatus::Won) PlayerStats::saveNewHighestUnlockedLevel(playedLevel);
  goToGameOverScene();
}

void GameScene::goToGameOverScene() {
  isPaused = true;
  setupGameOverStats();
  screens::slidePanel(popupGameOverLayer, true);
  submitScore();
}

engine::ActionPtr GameScene::bounceUpAnimation() {
  return Sequence::create({ScaleTo::create(0.3, 1.1f), ScaleTo::create(0.2, 0.95f), ScaleTo::create(0.2, 1.0f)});
}

void GameScene::setupGameOverStats() {
  const double delays[3] = {0.1, 0.3, 0.5};
  for (Node* star : stars) {
    star->setOpacity(255);
    star->setScale(0.0f);
  }
  if (!PlayerStats::getCurrentLevelWinStatus()) {
    gameOverTitle->setOpacity(255);
    for (int k = 0; k < 3; ++k) {
      stars[k]->runAction(
          Sequence::create({DelayTime::create(delays[k]), bounceUpAnimation(), ScaleTo::create(0.2, 0.0f)}));
    }
    gameOverTextTitleLabel->setString("Sorry");
    gameOverTextMessageLabel->setString("You have failed this level.");
    gameOverReasonLabel->setString(lossReason());
    buttonGameOverPlayNextOrRetry->setTitleText("RETRY");
    buttonGameOverShare->setEnabled(false);
    return;
  }

  gameWinTitle->setOpacity(255);
  gameOverReasonLabel->setString("");
  // Everything below is about the level this scene played, whatever the store names as current.
  const int current = playedLevel;
  const int earned = PlayerStats::getStarsAchievedForLevel(current);
  for (int k = 0; k < 3; ++k) {
    std::vector<ActionPtr> steps = {DelayTime::create(delays[k]), bounceUpAnimation()};
    if (k + 1 > earned) steps.push_back(ScaleTo::create(0.2, 0.0f));
    stars[k]->runAction(Sequence::create(steps));
  }
  // Every win adds its stars to the player's total, replays included.
  if (earned >= 1 && earned <= 3) PlayerStats::updateOverallStarsWith(earned);
  showStars();

  gameOverTextTitleLabel->setString("Congratulations");
  if (PlayerStats::getIsRandomLevel()) {
    nextLevel = randomInt(1, Worlds::numberOfLevels);
    PlayerStats::saveCurrentLevel(nextLevel);
    gameOverTextMessageLabel->setString("You have completed the random level " + std::to_string(current));
  } else if (current >= Worlds::numberOfLevels) {
    // There is no level after the last one: nothing is unlocked past it.
    allLevelsDone = true;
    gameOverTextMessageLabel->setString("You have completed every level of the game!");
    buttonGameOverPlayNextOrRetry->setTitleText("BACK");
    return;
  } else {
    if (current == PlayerStats::getHighestUnlockedLevel()) {
      PlayerStats::saveNewHighestUnlockedLevel(PlayerStats::getHighestUnlockedLevel() + 1);
    }
    nextLevel = current + 1;
    PlayerStats::saveCurrentLevel(nextLevel);
    gameOverTextMessageLabel->setString("You have unlocked level " +
                                        std::to_string(PlayerStats::getHighestUnlockedLevel()));
  }
  buttonGameOverPlayNextOrRetry->setTitleText("NEXT");
}

void GameScene::onNextOrRetry() {
  if (allLevelsDone) {
    goToWorldMap();
    return;
  }
  // The end panel makes way for the mission panel of the coming attempt.
  showPopup(popupGameOverLayer, false);
  setupMissionLayer(nextLevel);
}

// ---- Panels and the toast ---------------------------------------------------------------

void GameScene::showPopup(Node* node, bool show) { screens::slidePanel(node, show); }

void GameScene::setupMissionLayer(int levelNumber) {
  nextLevel = levelNumber;
  turn.reset();  // it played on the board this level replaces
  screens::MissionPanelStyle style;
  style.decorationsFromFiles = false;  // the play scene draws them from the texture sheet
  level = screens::fillMissionPanel({collectableCandyType, collectableCandyType2, collectableCandyType3,
                                     popupMissionTextLine1, popupMissionTextLine2, missionTitle},
                                    levelNumber, style);
  // The attempt that ended stays behind the panel until the new one starts: its pieces go and
  // the rest (its score, its level's name) is dimmed, so nothing of it reads as the new level's.
  cookiesLayer->setVisible(false);
  if (!missionShade) {
    auto shade = LayerColor::create(missionShadeColour, designSize());
    shade->setName("missionShade");
    shade->setOpacity(0);
    missionShade = shade.get();
    // Just beneath the mission panel: after the end panel in drawing order, before the panel.
    canvas->addChild(shade, popupMissionLayer->getLocalZOrder() - 1);
  }
  missionShade->runAction(FadeTo::create(screens::panelSeconds, missionShadeColour.a));
  showPopup(popupMissionLayer, true);
  // The board's picture let the renderer free what it holds (the background, the cells): they
  // are decoded again while the player reads the panel, ready for the next board.
  TextureCache::shared().prefetch(imagesItShows());
}

void GameScene::setupPauseNode() {
  const LevelRules::Goals rules = goals();
  const LevelRules::ExtraOffer offer = LevelRules::extraOffer(rules, countdownValue, PlayerStats::getOverallStars());
  const bool offered = offer == LevelRules::ExtraOffer::Offered;
  const int extra = LevelRules::extraAmount(rules);
  const std::string price = " for only " + std::to_string(starsPerPurchase) + " stars.";
  if (offer == LevelRules::ExtraOffer::NotEnoughStars) {
    popupPauseText->setString("You don't have enough stars.");
    buttonPauseGet->setTitleText("OK");
  } else if (!level->hasTimer()) {
    const int opensAt = LevelRules::extraOfferOpensAt(rules);
    popupPauseText->setString(offered ? "Buy " + std::to_string(extra) + " extra moves" + price
                                      : "It's too early to get extra moves. The offer opens at " +
                                            std::to_string(opensAt) + (opensAt == 1 ? " move" : " moves") + " left.");
    buttonPauseGet->setTitleText(offered ? "Get" : "OK");
  } else {
    popupPauseText->setString(offered ? "Buy " + LevelRules::clockText(extra) + " extra time" + price
                                      : "It's too early to get extra moves. The offer opens at " +
                                            LevelRules::clockText(LevelRules::extraOfferOpensAt(rules)) + " left.");
    buttonPauseGet->setTitleText(offered ? "Get" : "OK");
  }
  if (!level->hasTimer()) log("moves to give: %d", extra);
}

void GameScene::buyExtraMovesOrTime() {
  if (LevelRules::extraOffer(goals(), countdownValue, PlayerStats::getOverallStars()) !=
      LevelRules::ExtraOffer::Offered) {
    return;
  }
  spendStarsForPurchase();
  countdownValue += LevelRules::extraAmount(goals());
  updateLabels();
}

void GameScene::resumeFromPause() {
  // A turn that halted while the game was paused picks up where it stopped; an empty list
  // makes the model look again, which also ends a turn halted just before its end.
  // A turn still on its way to its next step simply carries on.
  if (!turnHalted || isGameOver) return;
  turnHalted = false;
  handleMatches(Level::ChainList(pendingChains));
}

void GameScene::shuffleForStars() {
  // Refused while a turn resolves: a new board under a running turn would corrupt it.
  if (isPaused || turnResolving) return;
  if (PlayerStats::getOverallStars() < starsPerPurchase) return;
  shuffleCandy();
  spendStarsForPurchase();
  updateLabels();
}

void GameScene::achievementCompletedNotification(EventCustom& event) {
  auto* achievement = event.data<Achievement>();
  if (!achievement) return;
  const int number = achievement->number;
  log("Recieved a Achievement");
  log("%d", number);
  if (number < 1 || number > static_cast<int>(Worlds::achievementTextArr.size())) return;
  showAchievmentPopupBadgeName("AchievementBadge" + std::to_string(number) + ".png",
                               Worlds::achievementTextArr[static_cast<size_t>(number - 1)]);
}

void GameScene::showAchievmentPopupBadgeName(const std::string& badgeFrameName, const std::string& text) {
  auto background = Sprite::create("res/Sprites/achievementBackground.png");
  const Size size = background->getContentSize();
  addChild(background);
  background->setPosition(0, -designSize().height / 2 - size.height / 2);
  auto badge = Sprite::createWithSpriteFrameName(badgeFrameName);
  badge->setPosition(badge->getContentSize().width, size.height / 2);
  background->addChild(badge);
  auto label = Label::create(text, popupFont, 35);
  label->setPosition(size.width - 325, size.height / 2);
  label->setDimensions(400, 0);
  label->setLineHeight(40);
  label->setAlignment(TextHAlign::Center, TextVAlign::Center);
  label->setTextColor({122, 74, 28, 255});  // dark caramel on the pale gold banner
  background->addChild(label);
  if (reducedMotion) {
    // Where the banner would come to rest, fading in and out.
    background->setPositionY(background->getPositionY() + size.height);
    background->setOpacity(0);
    background->runAction(Sequence::create(
        {FadeIn::create(0.3), DelayTime::create(2.0), FadeOut::create(0.3), RemoveSelf::create()}));
    return;
  }
  background->runAction(Sequence::create({EaseBounceOut::create(MoveBy::create(0.3, Vec2(0, size.height))),
                                          DelayTime::create(2.0),
                                          EaseBounceIn::create(MoveBy::create(0.3, Vec2(0, -size.height))),
                                          RemoveSelf::create()}));
}

// ---- Ways out ---------------------------------------------------------------------------

// The map of the world that holds the level the mission panel announced; a random level has no
// map of its own (its world would number levels that do not exist), so it goes to the menu.
void GameScene::goToWorldMap() {
  if (PlayerStats::getIsRandomLevel()) {
    goToMainMenu();
    return;
  }
  const int shown = nextLevel > 0 ? nextLevel : playedLevel;
  Worlds::Number = std::clamp((shown - 1) / Worlds::levelsPerWorld + 1, 1, Worlds::numberOfLevels / Worlds::levelsPerWorld);
  Director::shared().replaceScene(WorldMapScene::createScene(), screens::fadeSeconds);
}

void GameScene::goToMainMenu() { Director::shared().replaceScene(MainMenuScene::createScene(), screens::fadeSeconds); }

void GameScene::submitScore() { GameServices::submitScore(); }

void GameScene::share(const std::string& text) { Facebook::Instance()->Share(text); }

// Esc, or the mouse's back button: what the panel on screen offers to leave it by, else the
// pause panel.
void GameScene::onBack() {
  if (!loadError.empty()) {
    goToMainMenu();
    return;
  }
  if (isGameOver && panelInView(popupMissionLayer)) {
    goToWorldMap();
  } else if (isGameOver) {
    goToWorldMap();
  } else if (isPaused) {
    if (!panelInView(popupPauseLayer)) return;
    isPaused = false;
    showPopup(popupPauseLayer, false);
    resumeFromPause();
  } else {
    isPaused = true;
    setupPauseNode();
    showPopup(popupPauseLayer, true);
  }
}
