// The play scene from the keyboard and a game pad, through the back end's keys on the fixed
// clock: the cursor, picking and swapping, Esc and Start, the panels' buttons by focus.

#include <set>

#include "Hint.h"
#include "PlaySceneFixture.h"
#include "engine/Button.h"
#include "engine/Focus.h"

namespace {

using engine::Key;

// Returns the goals part of a level's JSON without braces, so that it can be set into a larger
// object. The moves come first in the arguments but second in the text: movesGoals(20, 5000) gives
// "targetScore":5000,"moves":20 and then an untimed level's zeros.
const std::string movesGoals(int moves, int target) {
  return "\"targetScore\":" + std::to_string(target) + ",\"moves\":" + std::to_string(moves) +
         ",\"time\":0,\"isTimed\":0";
}

}  // namespace

// Drives the game through the back end's keys only and reads the outcome off the scene, so that a
// test covers the whole way from a key to the board or to the focused button.
class KeysPlayTest : public PlaySceneTest {
 protected:
  // A frame runs after the key, so checks that follow see the scene one step later, not in the
  // middle of the key's handling.
  void press(Key key) {
    backend.pressKey(key);
    backend.stepFrames(1);
  }
  // Walks the cursor to a cell by arrows (showing it first if need be).
  void cursorTo(int column, int row) {
    // The key that shows the cursor does not move it, so this Up costs no row and the walks below
    // start from the real position.
    if (!game->isCursorShown()) press(Key::Up);
    // The guard ends a walk that cannot arrive. Aimed at a hole, say column 5 where 5 and 6 are
    // holes, the cursor would jump between 4 and 7 for ever. The helper gives up silently after 20
    // presses.
    for (int guard = 0; guard < 20 && game->getCursorColumn() != column; ++guard)
      press(game->getCursorColumn() < column ? Key::Right : Key::Left);
    // Rows count upwards from the bottom, so a smaller row needs Up.
    for (int guard = 0; guard < 20 && game->getCursorRow() != row; ++guard)
      press(game->getCursorRow() < row ? Key::Up : Key::Down);
  }
  // Expects two neighbouring cells, and a difference in columns decides before rows are looked at:
  // (2,3) to (3,3) is Right, (2,3) to (2,4) is Up. Equal cells would give Down.
  static Key towards(int fromColumn, int fromRow, int toColumn, int toRow) {
    if (toColumn > fromColumn) return Key::Right;
    if (toColumn < fromColumn) return Key::Left;
    return toRow > fromRow ? Key::Up : Key::Down;
  }
  engine::Button* focused(engine::Node* root) { return engine::Director::shared().getFocus().focused(root); }
  // Tabs through the buttons under `root` until the named one has the focus; null if it never does.
  engine::Button* tabTo(engine::Node* root, const std::string& name) {
    // Looks before it presses, so a button that already has the focus is returned without moving
    // on. Twelve looks bound the search when the name is not among the buttons.
    for (int guard = 0; guard < 12; ++guard) {
      if (engine::Button* at = focused(root); at && at->getName() == name) return at;
      press(Key::Next);
    }
    return nullptr;
  }
};

TEST_F(KeysPlayTest, TheCursorAppearsOnTheFirstKeySkipsHolesKeepsToTheBoardAndHidesAtATouch) {
  // Row 4 has holes in columns 5 and 6; column 8 is the board's right edge.
  writeLevel(1, {".........", ".........", ".........", ".........", ".....##..", "........."}, movesGoals(20, 5000));
  play(1);
  EXPECT_FALSE(game->isCursorShown());
  press(Key::Right);
  ASSERT_TRUE(game->isCursorShown()) << "the first key only shows the cursor";
  EXPECT_EQ(game->getCursorColumn(), 4);
  EXPECT_EQ(game->getCursorRow(), 4);
  // From column 4 one press lands on 7, as 5 and 6 are holes in this row.
  press(Key::Right);
  EXPECT_EQ(game->getCursorColumn(), 7) << "over the two holes";
  // The first of the three presses goes from 7 to 8; the other two have nowhere to go.
  press(Key::Right);
  press(Key::Right);
  press(Key::Right);
  EXPECT_EQ(game->getCursorColumn(), 8) << "the edge holds it";
  // One press takes the cursor from row 4 to 5, and the remaining seven must leave it there.
  for (int i = 0; i < 8; ++i) press(Key::Up);
  EXPECT_EQ(game->getCursorRow(), 5) << "row 5 is the board's top";
  auto* cursor = game->getChildByName("keyCursor");
  ASSERT_NE(cursor, nullptr);
  // The cursor and the pieces hang under different nodes, so the cursor's centre goes through
  // world space into the pieces' layer before it is compared with the cell's point.
  EXPECT_EQ(game->getCookiesLayer()->convertToNodeSpace(cursor->convertToWorldSpace(
                {cursor->getContentSize().width / 2, cursor->getContentSize().height / 2})),
            game->pointForColumn(8, 5));
  snapshot("keys-cursor");

  // A new board (the shuffle bought with stars) keeps the cursor where it is.
  PlayerStats::setOverallStars(8);
  tap(find("TopPanel/buttonShuffle"));
  backend.advance(1.2);
  // The same pointer as before the shuffle shows that the cursor's node was kept, not made anew.
  ASSERT_EQ(game->getChildByName("keyCursor"), cursor);
  EXPECT_FALSE(game->isCursorShown()) << "the click on the shuffle button hid it";
  // This Left is spent on showing the cursor, so the column is still 8; only the next one moves it
  // to 7.
  press(Key::Left);
  EXPECT_TRUE(cursor->isVisibleInTree());
  EXPECT_EQ(game->getCursorColumn(), 8);
  press(Key::Left);
  EXPECT_EQ(game->getCursorColumn(), 7);

  backend.tap(cell(0, 0));
  EXPECT_FALSE(game->isCursorShown()) << "a click hides it";
  press(Key::Down);
  EXPECT_TRUE(game->isCursorShown());
  EXPECT_EQ(game->getCursorRow(), 5) << "and the next key shows it where it was";
}

TEST_F(KeysPlayTest, ConfirmPicksAnArrowSwapsAndEscDropsThePickBeforeItPauses) {
  writeLevel(1, {".........", ".........", "........."}, movesGoals(20, 5000));
  play(1);
  // No runs anywhere; swapping (0,0) with (1,0) makes none either.
  setBoard({"123456123", "456123456", "231564231"});
  cursorTo(0, 0);
  press(Key::Confirm);
  // Holds the piece itself, not its cell, so that it can be recognised again after it has moved to
  // column 1.
  const auto picked = game->getLevel()->cookieAtColumn(0, 0);
  EXPECT_EQ(game->getSelectedPiece(), picked);
  EXPECT_TRUE(showsSelection(picked));

  press(Key::Back);
  EXPECT_EQ(game->getSelectedPiece(), nullptr) << "Esc lets the pick go";
  EXPECT_FALSE(game->getIsPaused()) << "and does nothing else";
  // The first Confirm picks, as Esc has just emptied the selection; the second falls on the same
  // cell and drops it.
  press(Key::Confirm);
  press(Key::Confirm);
  EXPECT_EQ(game->getSelectedPiece(), nullptr) << "a second Confirm on the pick lets it go too";

  press(Key::Confirm);
  press(Key::Left);
  EXPECT_EQ(game->getSelectedPiece(), picked) << "nothing to the left of column 0: no swap";
  press(Key::Right);
  EXPECT_FALSE(game->acceptsBoardInput()) << "the swap's turn runs";
  // The pieces have changed places in the level already, while the turn is still running and input
  // is closed.
  EXPECT_EQ(game->getLevel()->cookieAtColumn(1, 0), picked);
  EXPECT_EQ(game->getCursorColumn(), 1) << "the cursor goes with the piece";
  ASSERT_TRUE(waitForInput());
  // The swap made no run, yet it costs a move: 20 becomes 19.
  EXPECT_EQ(game->getCountdownValue(), 19);

  press(Key::Back);
  backend.advance(0.4);
  EXPECT_TRUE(game->getIsPaused()) << "with nothing picked, Esc pauses";
}

TEST_F(KeysPlayTest, StartPausesTheFocusStaysOnThePanelAndStartResumes) {
  writeLevel(1, {".........", ".........", "........."}, movesGoals(20, 5000));
  play(1);
  engine::Node* pausePanel = canvasChild("popupPauseLayer");
  // Without a panel, Tab goes round the top bar's two buttons, and nothing of the hidden panels.
  std::set<std::string> topBar;
  // Four presses over two buttons go round twice. The set folds the repeats, so a button of a
  // hidden panel would show up as an extra name.
  for (int i = 0; i < 4; ++i) {
    press(Key::Next);
    engine::Button* at = focused(root.get());
    ASSERT_NE(at, nullptr);
    topBar.insert(at->getName());
  }
  EXPECT_EQ(topBar, (std::set<std::string>{"buttonPause", "buttonShuffle"}));

  press(Key::Pause);
  backend.advance(0.4);
  ASSERT_TRUE(game->getIsPaused());
  EXPECT_EQ(game->panelUp(), pausePanel);
  press(Key::Down);
  ASSERT_NE(focused(pausePanel), nullptr);
  EXPECT_EQ(focused(pausePanel)->getName(), "buttonPauseResumePlay") << "the focus lands on the way on, not a purchase";
  std::vector<std::string> reached;
  // Each name is noted before the next press, so the button the focus started on counts too, and
  // six presses are enough to pass the three names checked below.
  for (int i = 0; i < 6; ++i) {
    engine::Button* at = focused(pausePanel);
    ASSERT_NE(at, nullptr) << "the focus never leaves the panel";
    reached.push_back(at->getName());
    press(Key::Next);
  }
  for (const char* name : {"buttonPauseGet", "buttonPauseResumePlay", "buttonPauseGoToMainMenu"})
    EXPECT_NE(std::find(reached.begin(), reached.end(), name), reached.end()) << name;
  press(Key::Left);  // arrows stay on the panel too, not on the board
  EXPECT_FALSE(game->isCursorShown());
  EXPECT_NE(focused(pausePanel), nullptr);

  // The key that opened the panel also closes it.
  press(Key::Pause);
  backend.advance(0.4);
  EXPECT_FALSE(game->getIsPaused());
  EXPECT_TRUE(game->acceptsBoardInput());
  // The resume button by focus does the same.
  press(Key::Pause);
  backend.advance(0.4);
  ASSERT_NE(tabTo(pausePanel, "buttonPauseResumePlay"), nullptr);
  press(Key::Confirm);
  backend.advance(0.4);
  EXPECT_FALSE(game->getIsPaused());
}

TEST_F(KeysPlayTest, LevelOneIsWonFromTheKeyboardAloneAndNextIsPressedByFocus) {
  // Both levels are needed, the first to play and the second for the next button. copy_file makes
  // no directories and throws if the target exists, so Levels must be there by now without these
  // two files.
  fs::copy_file(fs::path(NIBBLEBOX_BUILT_ASSETS) / "Levels" / "Level_1.json",
                fs::path(directory) / "assets" / "Levels" / "Level_1.json");
  fs::copy_file(fs::path(NIBBLEBOX_BUILT_ASSETS) / "Levels" / "Level_2.json",
                fs::path(directory) / "assets" / "Levels" / "Level_2.json");
  play(1);
  for (int turn = 0; turn < 30 && !game->getIsGameOver(); ++turn) {
    // Lets the last turn play out, for at most 1200 frames. Game over ends the wait too, as a
    // finished game need not take input again.
    for (int frame = 0; frame < 1200 && !game->acceptsBoardInput() && !game->getIsGameOver(); ++frame)
      backend.stepFrames(1);
    if (game->getIsGameOver()) break;
    ASSERT_TRUE(game->acceptsBoardInput());
    const auto choice = Hint::choose(*game->getLevel());
    ASSERT_TRUE(choice.has_value());
    const auto& a = choice->swap.cookieA;
    const auto& b = choice->swap.cookieB;
    // Copied before the keys go in, because the swap changes the pieces' own columns and rows.
    const int toColumn = b->getCol(), toRow = b->getRow();
    cursorTo(a->getCol(), a->getRow());
    press(Key::Confirm);
    press(towards(a->getCol(), a->getRow(), toColumn, toRow));
    // Closed input right after the arrow is the sign that a swap began; a mere cursor step would
    // leave it open.
    EXPECT_FALSE(game->acceptsBoardInput()) << "turn " << turn << ": the keys swapped";
  }
  waitForGameOver();
  ASSERT_TRUE(game->getIsGameOver());
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 2);
  EXPECT_GE(PlayerStats::getStarsAchievedForLevel(1), 1);

  backend.advance(0.5);
  engine::Node* endPanel = canvasChild("popupGameOverLayer");
  ASSERT_EQ(game->panelUp(), endPanel);
  press(Key::Down);
  ASSERT_NE(focused(endPanel), nullptr);
  EXPECT_EQ(focused(endPanel)->getName(), "buttonGameOverPlayNextOrRetry");
  ASSERT_NE(tabTo(endPanel, "buttonGameOverPlayNextOrRetry"), nullptr);
  press(Key::Confirm);
  backend.advance(0.4);
  engine::Node* mission = canvasChild("popupMissionLayer");
  ASSERT_EQ(game->panelUp(), mission);
  ASSERT_NE(tabTo(mission, "buttonMissionOK"), nullptr);
  press(Key::Confirm);
  backend.advance(1.0);
  // The next level runs in a new scene, so it is looked up from the running one instead of through
  // the fixture's game. The cast gives null if the node is of another type.
  auto* next = dynamic_cast<GameScene*>(
      engine::Director::shared().getRunningScene()->getChildByName("Canvas")->getChildByName("GameScene"));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->getPlayedLevel(), 2);
}

TEST_F(KeysPlayTest, APadMovesPicksAndSwapsAndIsHeardOnlyWhilePluggedIn) {
  writeLevel(1, {".........", ".........", "........."}, movesGoals(20, 5000));
  play(1);
  setBoard({"123456123", "456123456", "231564231"});
  EXPECT_FALSE(backend.padButton(0, engine::PadButton::DpadUp)) << "no pad yet";
  EXPECT_FALSE(game->isCursorShown());

  backend.plugPad(0, "Test Pad");
  EXPECT_TRUE(loggedContaining("pad: Test Pad connected"));
  backend.padButton(0, engine::PadButton::DpadUp);
  ASSERT_TRUE(game->isCursorShown());
  const int startRow = game->getCursorRow();
  // The stick presses once as it goes over, and again only after coming back.
  backend.padAxis(0, engine::PadAxis::LeftY, 0.9f);
  backend.padAxis(0, engine::PadAxis::LeftY, 1.0f);
  // Pushing the stick from 0.9 on to 1.0 adds no second press, and a positive Y means down, so the
  // row drops by one only.
  EXPECT_EQ(game->getCursorRow(), startRow - 1);
  backend.padAxis(0, engine::PadAxis::LeftY, 0.1f);
  backend.padAxis(0, engine::PadAxis::LeftY, 0.9f);
  backend.padAxis(0, engine::PadAxis::LeftY, 0.0f);
  EXPECT_EQ(game->getCursorRow(), startRow - 2);
  // Four presses reach the edge from any column up to 4, and further ones would be held there.
  for (int i = 0; i < 4; ++i) backend.padButton(0, engine::PadButton::DpadLeft);
  EXPECT_EQ(game->getCursorColumn(), 0);

  backend.padButton(0, engine::PadButton::A);
  EXPECT_NE(game->getSelectedPiece(), nullptr);
  backend.padButton(0, engine::PadButton::B);
  EXPECT_EQ(game->getSelectedPiece(), nullptr) << "B lets the pick go";
  backend.padButton(0, engine::PadButton::Start);
  backend.advance(0.4);
  EXPECT_TRUE(game->getIsPaused()) << "Start pauses";
  backend.padButton(0, engine::PadButton::B);
  backend.advance(0.4);
  EXPECT_FALSE(game->getIsPaused()) << "B closes the pause panel as Esc does";

  backend.padAxis(0, engine::PadAxis::LeftX, 1.0f);  // held over as the pad goes
  backend.unplugPad(0);
  EXPECT_TRUE(loggedContaining("pad: Test Pad disconnected"));
  // Read after the stick's push, so a step made by that push is not counted in the comparison
  // below.
  const int column = game->getCursorColumn();
  EXPECT_FALSE(backend.padButton(0, engine::PadButton::DpadRight));
  backend.plugPad(0, "Test Pad");
  // The same 1.0 as before the pad went. Had the old position been remembered, this would be no
  // new push and the column would stay; had the button on the missing pad counted, it would be two
  // further.
  backend.padAxis(0, engine::PadAxis::LeftX, 1.0f);
  EXPECT_EQ(game->getCursorColumn(), column + 1) << "plugged in again, its stick starts afresh";
}
