/*
 * Builds a panel over a scene, asks a provider for each board and writes the answers into rows
 * laid out beforehand. show() drives the order: build() creates the labels with every row hidden,
 * the overlay joins the scene, then readBoards() sends one read per board. Each answer comes back
 * through fill() with the board's index, which selects the same position in boards and boardNodes.
 * While the overlay is up it holds the scene's previous back handler, and close() returns it.
 */
#include "LeaderboardOverlay.h"

#include "PlayerStats.h"
#include "engine/Action.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Touch.h"

using namespace engine;

namespace {

constexpr const char* titleFont = "res/PUSAB.ttf";
constexpr const char* textFont = "res/CarterOne.ttf";
constexpr Color4B ink{96, 64, 140, 255};
constexpr Color4B playerInk{214, 64, 140, 255};  // the player's own line stands out in pink
constexpr Color4B faintInk{150, 128, 176, 255};
// PanelTutorial.png is 920 by 1240, its mint header band from 1050 to 1215.
constexpr float panelWidth = 920;
constexpr float titleY = 1132;
constexpr float firstBoardTop = 990;
// With these numbers the first board has its title at 990 and its six lines from 915 down to 655;
// the second has its title at 585 and lines from 510 to 250, above the button at 120. A third
// title would land at 180, so two boards are what the panel holds.
constexpr float boardHeight = 405;
constexpr float lineHeight = 52;
constexpr float rankX = 90, nameX = 170, scoreX = 830;
constexpr float buttonY = 120;
// Longer names are cut, so a line never runs under the score.
constexpr std::size_t longestName = 16;

Label::Ptr textLabel(const std::string& text, const char* font, float size, Color4B colour, Vec2 anchor, Vec2 at) {
  auto label = Label::create(text, font, size);
  label->setTextColor(colour);
  label->setAnchorPoint(anchor);
  label->setPosition(at);
  return label;
}

// The first `longest` characters of a UTF-8 name, with "..." when cut.
std::string shortName(const std::string& name, std::size_t longest) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // In UTF-8 the bytes after a character's first have 10 as their top bits, so only first bytes
    // are counted. The cut falls on the first byte of the character after the limit, which never
    // splits one: with a limit of 16, a name of 16 characters is kept whole and one of 17 becomes
    // its first 16 plus "...".
    const bool startsCharacter = (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80;
    if (startsCharacter && characters++ == longest) return name.substr(0, i) + "...";
  }
  return name;
}

}  // namespace

LeaderboardOverlay* LeaderboardOverlay::find(Scene& scene) {
  return dynamic_cast<LeaderboardOverlay*>(scene.getChildByName(nodeName));
}

LeaderboardOverlay* LeaderboardOverlay::show(Scene& scene, std::shared_ptr<LeaderboardProvider> provider,
                                             std::vector<Board> boards) {
  // With an overlay already up, the provider and boards passed in are ignored.
  if (LeaderboardOverlay* up = find(scene)) return up;
  auto overlay = std::make_shared<LeaderboardOverlay>();
  overlay->provider = std::move(provider);
  overlay->boards = std::move(boards);
  // build() and readBoards() call shared_from_this(), so the overlay must already be owned by a
  // shared_ptr here; boards must be set too, because build() makes one block of rows for each.
  overlay->build(scene);
  scene.addChild(overlay, 1000, nodeName);
  overlay->readBoards();
  log("LeaderboardOverlay: showing %zu boards", overlay->boards.size());
  return overlay.get();
}

void LeaderboardOverlay::build(Scene& owner) {
  scene = &owner;
  const Size design = Director::shared().getDesignSize();
  setContentSize(design);
  addChild(LayerColor::create({0, 0, 0, 150}, design), 0, "dimmer");

  // Nothing below the overlay is touched while it is up.
  auto blocker = TouchListenerOneByOne::create();
  blocker->swallowTouches = true;
  blocker->onTouchBegan = [](Touch*) { return true; };
  addTouchListener(blocker);

  auto panel = Sprite::create("creator/PanelTutorial.png");
  // Starts 3000 above its resting place, so that the move brings it in from outside the screen.
  panel->setPosition(design.width / 2, design.height / 2 + 3000);
  panel->runAction(MoveTo::create(0.3, Vec2(design.width / 2, design.height / 2)));
  addChild(panel, 1, "leaderboardPanel");
  panel->addChild(textLabel("Leaderboards", titleFont, 80, {255, 255, 255, 255}, {0.5f, 0.5f}, {panelWidth / 2, titleY}), 1,
                  "leaderboardTitle");
  for (int i = 0; i < int(boards.size()); ++i) addBoard(panel.get(), i, firstBoardTop - i * boardHeight);

  auto button = Button::create("creator/ButtonOK.png");
  button->setPosition(panelWidth / 2, buttonY);
  // Held weakly because the button is a descendant of the overlay: a strong pointer in its
  // listener would form a cycle and keep both alive.
  std::weak_ptr<Node> self = shared_from_this();
  button->addTouchEventListener([self](Node*, TouchEventType type) {
    if (type == TouchEventType::BEGAN) PlayerStats::playButtonSoundOnNode();
    if (type != TouchEventType::ENDED) return;
    if (auto overlay = std::static_pointer_cast<LeaderboardOverlay>(self.lock())) overlay->close();
  });
  panel->addChild(button, 2, "buttonLeaderboardClose");

  // The old handler has to be saved before the next call replaces it; close() has no other way to
  // get it back.
  sceneBackHandler = scene->getBackHandler();
  scene->setBackHandler([self] {
    if (auto overlay = std::static_pointer_cast<LeaderboardOverlay>(self.lock())) overlay->close();
  });
}

void LeaderboardOverlay::addBoard(Node* panel, int index, float top) {
  const std::string prefix = "board" + std::to_string(index + 1);
  panel->addChild(textLabel(boards[size_t(index)].title, textFont, 54, ink, {0.5f, 0.5f}, {panelWidth / 2, top}), 1,
                  prefix + "Title");
  BoardNodes nodes;
  auto status = textLabel(pendingText, textFont, 40, faintInk, {0.5f, 0.5f}, {panelWidth / 2, top - 75});
  // The raw pointers in BoardNodes own nothing. They stay valid because the panel, a child of the
  // overlay, owns the labels.
  nodes.status = status.get();
  panel->addChild(status, 1, prefix + "Status");
  // The best entries, and one more line for the player's own when it is not among them.
  for (int line = 0; line <= entriesShown; ++line) {
    const float y = top - 75 - line * lineHeight;
    auto row = Node::create();
    row->setVisible(false);
    auto rank = textLabel("", textFont, 40, ink, {0, 0.5f}, {rankX, y});
    auto name = textLabel("", textFont, 40, ink, {0, 0.5f}, {nameX, y});
    // Anchored at its right edge, so scores of different lengths end at the same x.
    auto score = textLabel("", textFont, 40, ink, {1, 0.5f}, {scoreX, y});
    nodes.lines.push_back({rank.get(), name.get(), score.get()});
    row->addChild(rank, 0, "rank");
    row->addChild(name, 0, "name");
    row->addChild(score, 0, "score");
    panel->addChild(row, 1, prefix + "Entry" + std::to_string(line + 1));
  }
  boardNodes.push_back(std::move(nodes));
}

void LeaderboardOverlay::readBoards() {
  std::weak_ptr<Node> self = shared_from_this();
  for (int i = 0; i < int(boards.size()); ++i) {
    // The overlay may be closed (or its scene gone) before the answer comes.
    provider->read(boards[size_t(i)].id, entriesShown, [self, i](const LeaderboardPage& page) {
      if (auto overlay = std::static_pointer_cast<LeaderboardOverlay>(self.lock())) overlay->fill(i, page);
    });
  }
}

void LeaderboardOverlay::fill(int index, const LeaderboardPage& page) {
  BoardNodes& nodes = boardNodes[size_t(index)];
  const Board& board = boards[size_t(index)];
  if (!page.ok) {
    log("LeaderboardOverlay: %s cannot be read: %s", board.id.c_str(), page.problem.c_str());
    nodes.status->setString(failedText);
    return;
  }
  // Cut to entriesShown even if a provider returns more, because only entriesShown + 1 rows exist
  // and the last is kept for the player.
  std::vector<LeaderboardEntry> shown(page.top.begin(), page.top.begin() + std::min<std::ptrdiff_t>(page.top.size(), entriesShown));
  bool playerShown = false;
  for (const LeaderboardEntry& entry : shown) playerShown = playerShown || entry.isPlayer;
  // A player ranked 12th comes sixth, under ranks 1 to 5, with the line still reading "12."; a
  // player already among the five is not listed twice.
  if (page.hasPlayer && !playerShown) shown.push_back(page.player);
  nodes.status->setString(shown.empty() ? emptyText : "");
  nodes.status->setVisible(shown.empty());
  for (std::size_t line = 0; line < nodes.lines.size(); ++line) {
    const std::vector<Label*>& labels = nodes.lines[line];
    // BoardNodes keeps only the labels; the row that hides or shows all three together is their
    // parent.
    Node* row = labels[0]->getParent();
    row->setVisible(line < shown.size());
    if (line >= shown.size()) continue;
    const LeaderboardEntry& entry = shown[line];
    labels[0]->setString(std::to_string(entry.rank) + ".");
    labels[1]->setString(shortName(entry.name, longestName));
    labels[2]->setString(std::to_string(entry.score));
    for (Label* label : labels) label->setTextColor(entry.isPlayer ? playerInk : ink);
  }
  markDirty();
}

void LeaderboardOverlay::close() {
  // A null scene marks the overlay as closed, so a second call cannot overwrite the scene's
  // handler with the one already moved out.
  if (!scene) return;
  Scene* owner = scene;
  scene = nullptr;
  owner->setBackHandler(std::move(sceneBackHandler));
  log("LeaderboardOverlay: closed");
  // Comes last because it can release the scene's ownership of this overlay; the button and back
  // handlers hold a shared_ptr of their own during the call.
  removeFromParent();
}
