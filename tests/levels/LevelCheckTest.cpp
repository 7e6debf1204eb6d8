// The level checker's own parts where a fault would quietly skew every measurement: the bot's
// light board must predict what the model removes, the clock and move rules must match the play
// scene, shapes must be judged right, and a seed must replay the same attempts however the work
// is split.

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "Attempt.h"
#include "Board.h"
#include "Bot.h"
#include "Design.h"
#include "Level.h"
#include "MiddleBot.h"
#include "LevelTestSupport.h"
#include "PlayerStats.h"
#include "Report.h"
#include "Runner.h"
#include "SwapChooser.h"
#include "engine/Random.h"

using namespace levelcheck;

namespace {

struct DealtLevel {
  std::shared_ptr<Level::CookieGrid> cookies = std::make_shared<Level::CookieGrid>(9, 9);
  std::shared_ptr<Level::TileGrid> tiles = std::make_shared<Level::TileGrid>(9, 9);
  std::unique_ptr<Level> level;

  DealtLevel(const std::string& file, std::uint64_t seed) {
    level = std::make_unique<Level>(cookies, tiles, file);
    engine::Random::shared().seed(seed);
    level->shuffle();
  }
};

// For every move the bot may consider on dealt boards of several shapes, the runs it expects
// are the chains the model's first removal takes, in the same order, of the same lengths and kinds.
TEST_F(LevelAssetsTest, LightBoardPredictsTheModelsFirstRemoval) {
  int movesWithRuns = 0;
  for (int number : {1, 37, 73, 80, 104}) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      DealtLevel dealt(levelFile(number), seed);
      ASSERT_TRUE(dealt.level->isValid()) << dealt.level->getError();
      LightBoard board = LightBoard::fromLevel(*dealt.level);
      for (const Move& move : board.candidateMoves()) {
        levelcheck::Run expected[4];
        const int count = board.runsAfter(move, expected);

        DealtLevel fresh(levelFile(number), seed);  // the same board again
        Swap swap(fresh.level->cookieAtColumn(move.columnA, move.rowA),
                  fresh.level->cookieAtColumn(move.columnB, move.rowB));
        fresh.level->performSwap(swap);
        const Level::ChainList chains = fresh.level->removeMatches();
        ASSERT_EQ(static_cast<int>(chains.size()), count)
            << "level " << number << " seed " << seed << " move (" << move.columnA << "," << move.rowA << ")-("
            << move.columnB << "," << move.rowB << ")";
        for (int i = 0; i < count; ++i) {
          EXPECT_EQ(static_cast<int>(chains[static_cast<size_t>(i)]->length()), expected[i].length);
          EXPECT_EQ(chains[static_cast<size_t>(i)]->firstCookie()->getCookieType().getType(), expected[i].kind);
        }
        movesWithRuns += count > 0;
      }
    }
  }
  EXPECT_GT(movesWithRuns, 20);  // the boards did offer matching swaps to compare
}

TEST(BotValue, RunsOfThreeCostAndLongerRunsEarn) {
  BotView view;
  view.collectableKind = 2;
  view.collectableOpen = true;
  view.collectBonus = 400;
  const struct {
    std::vector<levelcheck::Run> runs;
    int value;
  } cases[] = {
      {{{3, 1}}, -15},
      {{{3, 1}, {3, 4}}, -15 - 30},
      {{{4, 1}}, 95},
      {{{5, 1}}, 190},
      {{{3, 1}, {4, 3}}, -15 + 190},
      {{{4, 2}}, 95 + 400},  // a collectable run while the goal is open
      {{{3, 2}}, -15},       // a run of three never counts for the goal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valueOfRuns(c.runs.data(), static_cast<int>(c.runs.size()), view), c.value);
  }
  view.collectableOpen = false;
  const levelcheck::Run collectable[1] = {{4, 2}};
  EXPECT_EQ(valueOfRuns(collectable, 1, view), 95);
}

TEST(BotChoice, TakesAPayingRunAndSetsOneUpWhenNothingPays) {
  BotRandom random(7);
  BotView view;
  view.collectableKind = 6;
  // Row 0 starts 1 1 2 1 with a 1 above the 2: swapping those two makes a run of four.
  LightBoard paying = LightBoard::fromRows({"11214343", "34125656", "56343434"});
  BotChoice choice = chooseMove(paying, view, random);
  EXPECT_TRUE(choice.makesRun);
  EXPECT_EQ(choice.value, 95);
  EXPECT_EQ(choice.move.columnA, 2);
  EXPECT_EQ(choice.move.rowA, 0);
  EXPECT_EQ(choice.move.columnB, 2);
  EXPECT_EQ(choice.move.rowB, 1);

  // Row 0 is 1 1 2 1 again, but the 1 that would fill the gap sits one cell to the right of it:
  // the only run on offer is a run of three, which costs. Sliding that 1 left makes no run and
  // sets up the run of four for the next turn.
  LightBoard setup = LightBoard::fromRows({"11215", "34516", "56342"});
  choice = chooseMove(setup, view, random);
  EXPECT_FALSE(choice.makesRun);
  levelcheck::Run runs[4];
  EXPECT_EQ(setup.runsAfter(choice.move, runs), 0);
  setup.exchange(choice.move);
  bool paysNext = false;
  for (const Move& next : setup.candidateMoves()) {
    const int count = setup.runsAfter(next, runs);
    paysNext = paysNext || (count > 0 && valueOfRuns(runs, count, view) > 0);
  }
  EXPECT_TRUE(paysNext);
}

// The middle player takes runs of four and the set-ups it can see, a piece two steps from a run
// of four; a set-up that needs another piece it misses, where the expert finds it, and pays for
// the cheapest run of three instead.
TEST(MiddleChoice, RunsOfFourFirstThenTheSetUpsItSees) {
  BotRandom random(3);
  BotView view;
  view.collectableKind = 6;
  levelcheck::Run runs[4];
  auto longRunNext = [&](LightBoard board, const Move& move) {
    board.exchange(move);
    for (const Move& next : board.candidateMoves()) {
      const int count = board.runsAfter(next, runs);
      for (int i = 0; i < count; ++i) {
        if (runs[i].length >= 4) return true;
      }
    }
    return false;
  };

  LightBoard paying = LightBoard::fromRows({"11214343", "34125656", "56343434"});
  BotChoice choice = chooseMiddleMove(paying, view, random);
  EXPECT_TRUE(choice.makesRun);
  EXPECT_EQ(choice.value, 95);
  EXPECT_EQ(choice.move.columnA, 2);
  EXPECT_EQ(choice.move.rowB, 1);

  // Row 0 is 1 1 2 1 and the 1 that would fill the gap sits up and to the right of it: sliding
  // it left makes no run, and the same piece then drops into the gap for a run of four.
  LightBoard twoSteps = LightBoard::fromRows({"11215", "34516", "56342"});
  choice = chooseMiddleMove(twoSteps, view, random);
  EXPECT_FALSE(choice.makesRun);
  EXPECT_EQ(twoSteps.runsAfter(choice.move, runs), 0);
  EXPECT_TRUE(longRunNext(twoSteps, choice.move));

  // Every run of four here needs two different 1s moved, one a turn.
  LightBoard twoPieces = LightBoard::fromRows({"11235", "45116", "62343"});
  choice = chooseMiddleMove(twoPieces, view, random);
  EXPECT_TRUE(choice.makesRun);
  EXPECT_EQ(choice.value, -15);
  const BotChoice expert = chooseMove(twoPieces, view, random);
  EXPECT_FALSE(expert.makesRun);
  EXPECT_TRUE(longRunNext(twoPieces, expert.move));

  // No match anywhere: a swap that makes no run.
  LightBoard dead = LightBoard::fromRows({"1212", "3434", "1212"});
  choice = chooseMiddleMove(dead, view, random);
  EXPECT_GE(choice.move.columnA, 0);
  EXPECT_FALSE(choice.makesRun);
}

// What keeps a level out of its bands, case by case, from a level that fits.
TEST(Bands, EachRuleNamesWhatItFinds) {
  Judged fits;
  fits.casualRate = 0.2;
  fits.middleRate = 0.65;
  fits.expertRate = 0.95;
  fits.middleShare = 0.45;
  fits.fewestMedianWinMoves = 4;
  fits.expertThreeStars = 60;
  fits.expertThreeStarRate = 0.3;
  EXPECT_TRUE(bandFaults(50, fits).empty());

  const struct {
    const char* what;
    int level;
    void (*change)(Judged&);
    const char* fault;  // empty: the level still fits
  } cases[] = {
      {"middle under world 2's band", 50, [](Judged& j) { j.middleRate = 0.54; }, "middle below band"},
      {"middle over world 2's band", 50, [](Judged& j) { j.middleRate = 0.81; }, "middle above band"},
      {"0.81 is inside world 1's band", 20, [](Judged& j) { j.middleRate = 0.81; }, ""},
      {"world 3's band starts at 0.4", 90, [](Judged& j) { j.middleRate = 0.4; }, ""},
      {"a median win on a third of the limit", 50, [](Judged& j) { j.middleShare = 0.33; },
       "middle wins after 33% of the limit"},
      {"levels 1 to 3 may be won soon and often", 2, [](Judged& j) { j.middleShare = 0.1, j.middleRate = 1.0; }, ""},
      {"but not in one move", 2, [](Judged& j) { j.fewestMedianWinMoves = 1; }, "won in one move"},
      {"casual under 0.1", 50, [](Judged& j) { j.casualRate = 0.09; }, "casual below 0.1"},
      {"expert behind", 50, [](Judged& j) { j.expertRate = 0.2; }, "expert not ahead"},
      {"no expert three-star win", 50, [](Judged& j) { j.expertThreeStars = 0; }, "no expert 3-star win"},
      {"three stars too often in world 2", 50, [](Judged& j) { j.expertThreeStarRate = 0.95; }, "expert 3-star rate 0.95"},
      {"three stars as often as it likes in world 1", 20, [](Judged& j) { j.expertThreeStarRate = 0.95; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Judged judged = fits;
    if (c.level <= 36) judged.middleRate = 0.85;
    c.change(judged);
    const std::vector<std::string> faults = bandFaults(c.level, judged);
    if (std::string(c.fault).empty()) {
      EXPECT_TRUE(faults.empty()) << faults.front();
    } else {
      ASSERT_EQ(faults.size(), 1u);
      EXPECT_EQ(faults[0], c.fault);
    }
  }
}

// The report says which levels lie outside their bands and why, and judges world 1's casual mean
// only on a check of the whole world.
TEST(Bands, TheReportNamesWhatLiesOutside) {
  auto level = [](int number, double casual, double middle) {
    LevelSummary s;
    s.level = number;
    s.band = bandFor(number);
    s.limit = 20;
    s.targetScore = 300;
    s.shape.cells = 81;
    s.shape.canHaveSwap = true;
    PlayerSummary* players[3] = {&s.casual, &s.middle, &s.expert};
    const double rates[3] = {casual, middle, 0.98};
    for (int p = 0; p < 3; ++p) {
      players[p]->attempts = 100;
      players[p]->wins = static_cast<int>(rates[p] * 100 + 0.5);
      players[p]->winRate = rates[p];
      players[p]->stars[3] = p == 2 ? 30 : 0;
      players[p]->left[1] = 10;  // half the limit used at the median win
      players[p]->winMoves[1] = 10;
    }
    return s;
  };
  std::vector<LevelSummary> levels = {level(50, 0.2, 0.7), level(51, 0.2, 0.9)};
  EXPECT_TRUE(levels[0].sound()) << levels[0].verdict();
  EXPECT_EQ(levels[1].verdict(), "middle above band");
  RunInfo info;
  std::string report = formatMarkdown(levels, info);
  EXPECT_NE(report.find("1 level(s) outside: 51 (middle above band)"), std::string::npos) << report;
  EXPECT_NE(formatCsv(levels).find(",middle above band\n"), std::string::npos);

  levels.clear();
  for (int number = 1; number <= 36; ++number) levels.push_back(level(number, 0.45, 0.85));
  EXPECT_TRUE(worldFaults({levels.begin(), levels.begin() + 35}).empty()) << "a part of world 1 says nothing of its mean";
  const std::vector<std::string> faults = worldFaults(levels);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0], "the casual player wins world 1 at 0.45 on average, below 0.5");
  report = formatMarkdown(levels, info);
  EXPECT_NE(report.find("- Outside: the casual player wins world 1 at 0.45"), std::string::npos) << report;
  for (LevelSummary& s : levels) s.casual.winRate = 0.5;
  EXPECT_TRUE(worldFaults(levels).empty());
}

TEST(Limits, MovesAndTheClockEndALevelAsThePlaySceneDoes) {
  Limits moves;
  moves.limit = 20;
  // A win after 5, 9 and 12 moves leaves 15, 11 and 8 of 20: three, two and one star.
  EXPECT_EQ(moves.starsAfter(5), 3);
  EXPECT_EQ(moves.starsAfter(9), 2);
  EXPECT_EQ(moves.starsAfter(12), 1);
  EXPECT_EQ(moves.starsAfter(6), 2);  // 14/20 = 0.7 exactly
  EXPECT_EQ(moves.starsAfter(10), 1);  // 0.5 exactly
  EXPECT_TRUE(moves.canMove(20));
  EXPECT_FALSE(moves.canMove(21));
  EXPECT_TRUE(moves.winsAfter(20));  // the last move that meets the targets wins, with one star
  EXPECT_EQ(moves.starsAfter(20), 1);
  moves.lastStepWins = false;
  EXPECT_FALSE(moves.winsAfter(20));
  EXPECT_TRUE(moves.winsAfter(19));

  Limits clock;
  clock.timed = true;
  clock.limit = 90;
  clock.secondsPerMove = 2.5;
  // The clock ticks each whole second of thinking; the win is judged at the next tick.
  EXPECT_EQ(clock.leftAfter(1), 87);  // moved at 2.5 s, judged at the 3 s tick
  EXPECT_EQ(clock.leftAfter(2), 84);  // moved at 5 s, after the 5 s tick: judged at 6 s
  EXPECT_TRUE(clock.canMove(36));     // 90 s: the clock shows 0:00 until the tick at 91 s
  EXPECT_FALSE(clock.canMove(37));
  EXPECT_TRUE(clock.winsAfter(36));
  EXPECT_EQ(clock.starsAfter(36), 1);
}

TEST(Shape, CellsThatNoRunCanCoverAndBoardsWithoutASwap) {
  auto shapeOf = [](const std::vector<std::string>& rows) {
    std::array<std::array<bool, kRows>, kColumns> cells{};
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) cells[c][r] = rows[r][c] == 'o';
    }
    return analyseShape(cells);
  };
  const ShapeReport full = shapeOf(std::vector<std::string>(9, "ooooooooo"));
  EXPECT_TRUE(full.sound());
  EXPECT_EQ(full.cells, 81);

  // A corner cell with one neighbour in each direction lies in no line of three.
  const ShapeReport corner = shapeOf({"oo.ooo", "o..ooo", "...ooo"});
  EXPECT_TRUE(corner.canHaveSwap);
  ASSERT_EQ(corner.deadCells.size(), 3u);
  EXPECT_EQ(corner.deadCells[0].columnA, 0);
  EXPECT_EQ(corner.deadCells[0].rowA, 0);

  // A lone line of three: every cell is covered, but no piece can be swapped into it.
  const ShapeReport line = shapeOf({"ooo"});
  EXPECT_FALSE(line.canHaveSwap);
  EXPECT_TRUE(line.deadCells.empty());
  EXPECT_FALSE(line.sound());
  EXPECT_TRUE(shapeOf({"oooo"}).sound());
}

// The same seed plays the same attempts in one process or spread over two.
TEST_F(LevelAssetsTest, ASeedReplaysTheSameAttemptsHoweverTheWorkIsSplit) {
  std::vector<Job> jobs;
  for (int number : {1, 5, 73}) {
    for (int attempt = 0; attempt < 4; ++attempt) jobs.push_back(Job{number, attempt});
  }
  AttemptOptions options;
  options.stopAtWin = false;
  const JobFunction play = [&options](const Job& job) {
    return playAttempt("Levels/Level_" + std::to_string(job.level) + ".json", attemptSeed(9, job.level, job.attempt),
                       options)
        .serialise();
  };
  std::vector<std::string> alone, split;
  std::string error;
  ASSERT_TRUE(runJobs(jobs, 1, play, alone, error)) << error;
  ASSERT_TRUE(runJobs(jobs, 2, play, split, error)) << error;
  EXPECT_EQ(alone, split);

  AttemptResult first, second;
  ASSERT_TRUE(AttemptResult::parse(alone[0], first));
  ASSERT_TRUE(AttemptResult::parse(alone[1], second));
  EXPECT_TRUE(first.loaded);
  EXPECT_GT(first.moves, 0);
  EXPECT_EQ(first.trajectory.size(), static_cast<size_t>(first.moves));
  EXPECT_NE(alone[0], alone[1]);  // attempts differ from one another
}

// The report of a check is the same to the byte whether one process plays it or four do.
TEST_F(LevelAssetsTest, TheReportIsTheSameWithOneWorkerOrFour) {
  const std::vector<int> levels = {1, 5, 73};
  const int attempts = 8;
  std::vector<Job> jobs;
  for (int player = 0; player < numberOfPlayers; ++player) {
    for (int level : levels) {
      for (int attempt = 0; attempt < attempts; ++attempt) jobs.push_back(Job{level, attempt, player});
    }
  }
  const AttemptOptions byPlayer[numberOfPlayers] = {checkOptions(Player::Casual), checkOptions(Player::Middle),
                                                    checkOptions(Player::Expert)};
  const JobFunction play = [&byPlayer](const Job& job) {
    return playAttempt(levelFile(job.level), attemptSeed(1, job.level, job.attempt), byPlayer[job.player])
        .serialise();
  };
  RunInfo info;
  info.attempts = attempts;
  info.seed = 1;
  auto report = [&](int workers) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(runJobs(jobs, workers, play, lines, error)) << error;
    std::map<int, std::vector<AttemptResult>[numberOfPlayers]> results;
    for (size_t i = 0; i < jobs.size() && i < lines.size(); ++i) {
      AttemptResult result;
      EXPECT_TRUE(AttemptResult::parse(lines[i], result)) << "job " << i << ": " << lines[i];
      results[jobs[i].level][jobs[i].player].push_back(result);
    }
    std::vector<LevelSummary> summaries;
    for (int level : levels) {
      const auto& played = results[level];
      summaries.push_back(summarise(level, levelFile(level), played[0], played[1], played[2]));
      EXPECT_EQ(summaries.back().error, "");
      EXPECT_EQ(summaries.back().casual.attempts, attempts);
      EXPECT_EQ(summaries.back().middle.attempts, attempts);
      EXPECT_EQ(summaries.back().expert.attempts, attempts);
    }
    return formatMarkdown(summaries, info) + formatCsv(summaries);
  };
  const std::string alone = report(1);
  EXPECT_EQ(alone, report(4));
  EXPECT_NE(alone.find("| 73 |"), std::string::npos) << alone;
}

// Lines of any length come back whole and in job order, however the pipes' reads cut them, and
// an empty result stays an empty line.
TEST_F(LevelAssetsTest, WorkersLinesComeBackWholeWhateverTheirLength) {
  const std::vector<size_t> lengths = {0, 1, 65535, 65536, 65537, 300000, 7, 0, 131072, 12};
  std::vector<Job> jobs;
  for (size_t i = 0; i < lengths.size(); ++i) jobs.push_back(Job{1, static_cast<int>(i), 0});
  const JobFunction make = [&lengths](const Job& job) {
    const size_t i = static_cast<size_t>(job.attempt);
    return std::string(lengths[i], static_cast<char>('a' + i));
  };
  std::vector<std::string> expected;
  for (const Job& job : jobs) expected.push_back(make(job));
  for (int workers : {2, 3, 4}) {
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(runJobs(jobs, workers, make, lines, error)) << workers << " workers: " << error;
    EXPECT_EQ(lines, expected) << workers << " workers";
  }
}

// A worker that dies half way fails the run with a message instead of leaving results out.
TEST_F(LevelAssetsTest, AWorkerThatDiesFailsTheRun) {
  std::vector<Job> jobs;
  for (int attempt = 0; attempt < 12; ++attempt) jobs.push_back(Job{1, attempt, 0});
  const JobFunction dying = [](const Job& job) {
    if (job.attempt == 7) _exit(4);
    return std::string(100000, 'x');
  };
  std::vector<std::string> lines;
  std::string error;
  EXPECT_FALSE(runJobs(jobs, 3, dying, lines, error));
  EXPECT_NE(error.find("worker"), std::string::npos) << error;
}

// A target is set where the wanted share of attempts reaches it on a winning step.
TEST(Design, TargetSitsWhereTheWantedShareOfAttemptsReachesIt) {
  Limits limits;
  limits.limit = 3;
  std::vector<AttemptResult> attempts(4);
  const int scores[4][3] = {{100, 250, 180}, {-30, 40, 120}, {300, 200, 100}, {-15, -30, -45}};
  for (int a = 0; a < 4; ++a) {
    for (int k = 0; k < 3; ++k) attempts[a].trajectory.push_back(TurnPoint{scores[a][k], k >= 1 ? 1 : 0});
  }
  // Best scores on steps with the goal met: 250, 120, 200, -30.
  // With no goal every step counts: 250, 120, 300, -15.
  EXPECT_EQ(targetForWinRate(attempts, limits, 0, 0.5, 10), 250);
  EXPECT_EQ(targetForWinRate(attempts, limits, 1, 0.5, 10), 200);
  EXPECT_EQ(targetForWinRate(attempts, limits, 1, 0.75, 10), 120);
  EXPECT_EQ(targetForWinRate(attempts, limits, 1, 1.0, 10), 10);  // never below the minimum
  EXPECT_EQ(starsWith(attempts[0], limits, 200, 1), 1);  // met after move 2 of 3: 1/3 left
}

// The level writer judges a limit and target from attempts played to the end: for the level's own
// limit and target that must be what the check, which stops at the win, records.
TEST_F(LevelAssetsTest, AnAttemptPlayedToTheEndTellsWhatTheCheckRecords) {
  int wins = 0, losses = 0;
  for (int number : {1, 5, 16, 73}) {
    Level goals(std::make_shared<Level::CookieGrid>(9, 9), std::make_shared<Level::TileGrid>(9, 9), levelFile(number));
    ASSERT_TRUE(goals.isValid()) << goals.getError();
    for (Player player : {Player::Casual, Player::Middle, Player::Expert}) {
      AttemptOptions checked = checkOptions(player), toTheEnd = checkOptions(player);
      toTheEnd.stopAtWin = false;
      Limits limits;
      limits.timed = goals.hasTimer();
      limits.limit = limits.timed ? goals.getTime() : goals.getMaxiumMoves();
      limits.secondsPerMove = checked.secondsPerMove;
      for (int attempt = 0; attempt < 6; ++attempt) {
        SCOPED_TRACE("level " + std::to_string(number) + ", " + playerName(player) + ", attempt " +
                     std::to_string(attempt));
        const std::uint64_t seed = attemptSeed(1, number, attempt);
        const AttemptResult expected = playAttempt(levelFile(number), seed, checked);
        const AttemptResult judged = asChecked(playAttempt(levelFile(number), seed, toTheEnd), limits,
                                               goals.getTargetScore(), goals.getCollectableTarget());
        EXPECT_EQ(judged.won, expected.won);
        EXPECT_EQ(judged.stars, expected.stars);
        EXPECT_EQ(judged.left, expected.left);
        EXPECT_EQ(judged.moves, expected.moves);
        EXPECT_EQ(judged.score, expected.score);
        EXPECT_EQ(judged.collected, expected.collected);
        (expected.won ? wins : losses)++;
      }
    }
  }
  EXPECT_GT(wins, 0);
  EXPECT_GT(losses, 0);  // both endings were compared
}

}  // namespace

namespace {

// How the program's autoplay bot ended level 1, from its log.
struct ProgramEnding {
  bool found = false;
  bool won = false;
  int score = 0;
  int moves = 0;
};

ProgramEnding autoplayLevel(int level, std::uint64_t seed, const std::string& directory) {
  const std::string logFile = directory + "/run.log";
  std::filesystem::remove_all(directory + "/data");
  const std::string command = std::string(NIBBLEBOX_PROGRAM) + " --headless --data-dir " + directory +
                              "/data --seed " + std::to_string(seed) + " --level " + std::to_string(level) +
                              " --autoplay 300 > " + logFile + " 2>&1";
  ProgramEnding ending;
  if (std::system(command.c_str()) != 0) return ending;
  std::ifstream in(logFile);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  std::smatch scene, bot;
  if (!std::regex_search(log, scene, std::regex("GameScene: level \\d+ (won|lost), score (-?\\d+)")) ||
      !std::regex_search(log, bot, std::regex("autoplay: level ended after (\\d+) moves"))) {
    return ending;
  }
  ending.found = true;
  ending.won = scene[1] == "won";
  ending.score = std::stoi(scene[2]);
  ending.moves = std::stoi(bot[1]);
  return ending;
}

}  // namespace

// The casual player is the program's autoplay bot: an attempt on the seed the program was given
// plays the very game the bot plays through the play scene, move for move, to the same score.
TEST_F(LevelAssetsTest, TheCasualPlayerPlaysTheGameTheProgramsBotPlays) {
  AttemptOptions casual;
  casual.player = Player::Casual;
  casual.secondsPerMove = 3.5;
  for (std::uint64_t seed : {3, 7, 15}) {
    const AttemptResult attempt = playAttempt(levelFile(1), seed, casual);
    ASSERT_TRUE(attempt.loaded);
    const ProgramEnding program = autoplayLevel(1, seed, directory);
    ASSERT_TRUE(program.found) << "seed " << seed << ": the program's log has no end of level 1";
    EXPECT_EQ(program.won, attempt.won) << "seed " << seed;
    EXPECT_EQ(program.score, attempt.score) << "seed " << seed;
    EXPECT_EQ(program.moves, attempt.moves) << "seed " << seed;
  }
}

namespace {

// A level laid out by hand from text rows, row 0 (the bottom) first: '1'..'6' a piece, '#' a hole.
struct LaidOutLevel {
  std::shared_ptr<Level::CookieGrid> cookies = std::make_shared<Level::CookieGrid>(9, 9);
  std::shared_ptr<Level::TileGrid> tiles = std::make_shared<Level::TileGrid>(9, 9);
  std::unique_ptr<Level> level;

  explicit LaidOutLevel(const std::vector<std::string>& rows) {
    std::string json = "{\"tiles\": [";
    for (size_t r = 0; r < rows.size(); ++r) {
      json += r ? ",[" : "[";
      for (size_t c = 0; c < rows[r].size(); ++c) json += std::string(c ? "," : "") + (rows[r][c] == '#' ? "0" : "1");
      json += "]";
    }
    json += "], \"targetScore\": 100, \"moves\": 10, \"time\": 0, \"isTimed\": 0}";
    // No file by that name: the level is then read from the text.
    level = std::make_unique<Level>(cookies, tiles, "Levels/laid-out.json");
    level->initFromText(json, "laid out");
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        if (rows[r][c] == '#') continue;
        cookies->insert(static_cast<int>(c), static_cast<int>(r),
                        std::make_shared<Cookie>(static_cast<int>(c), static_cast<int>(r), CookieType(rows[r][c] - '0')));
      }
    }
    level->detectPossibleSwap();
  }
};

}  // namespace

// The chooser both the casual player and the program's bot play with, on fixed boards: the swap
// worth most at once among those that make a run, the collectable kind first, and on a board
// without a match an exchange of two different neighbours that makes no run.
TEST_F(LevelAssetsTest, TheCasualChooserOnFixedBoards) {
  engine::Random::shared().seed(5);
  const struct {
    const char* what;
    std::vector<std::string> rows;
    int collectable;
    int column, row, toColumn, toRow;  // the swap expected, left or lower piece first
  } cases[] = {
      // Row 0 is 1 1 2 1 with a 1 above the 2: the run of four, not a run of three elsewhere.
      {"a run of four over a run of three", {"11214353", "34126565", "56343434"}, 6, 2, 0, 2, 1},
      // Two runs of four on offer, of kinds 1 and 5: the collectable kind (5) is worth more.
      {"the collectable kind first", {"11215535", "34125656", "56343434"}, 5, 6, 0, 6, 1},
      // Only a run of three can be made (it costs): a casual player still makes it.
      {"a run of three when nothing else matches", {"1121", "3434", "5656"}, 6, 2, 0, 3, 0},
  };
  for (const auto& c : cases) {
    engine::SettingsStore::shared().setInt(PlayerStats::kCurrentCollectableType, c.collectable);
    LaidOutLevel laid(c.rows);
    ASSERT_FALSE(laid.level->getPossibleSwaps().empty()) << c.what;
    const std::optional<Swap> swap = SwapChooser::chooseSwap(*laid.level);
    ASSERT_TRUE(swap.has_value()) << c.what;
    int columns[2] = {swap->cookieA->getCol(), swap->cookieB->getCol()};
    int rows[2] = {swap->cookieA->getRow(), swap->cookieB->getRow()};
    if (columns[1] < columns[0] || rows[1] < rows[0]) {
      std::swap(columns[0], columns[1]);
      std::swap(rows[0], rows[1]);
    }
    EXPECT_EQ(columns[0], c.column) << c.what;
    EXPECT_EQ(rows[0], c.row) << c.what;
    EXPECT_EQ(columns[1], c.toColumn) << c.what;
    EXPECT_EQ(rows[1], c.toRow) << c.what;
  }

  // A dead board: no swap makes a run, yet the player swaps two neighbours of different kinds.
  LaidOutLevel dead({"1212", "3434", "1212"});
  ASSERT_TRUE(dead.level->getPossibleSwaps().empty());
  for (int draw = 0; draw < 20; ++draw) {
    const std::optional<Swap> swap = SwapChooser::chooseSwap(*dead.level);
    ASSERT_TRUE(swap.has_value());
    EXPECT_NE(swap->cookieA->getCookieType(), swap->cookieB->getCookieType());
    EXPECT_EQ(std::abs(swap->cookieA->getCol() - swap->cookieB->getCol()) +
                  std::abs(swap->cookieA->getRow() - swap->cookieB->getRow()),
              1);
  }
  // A board of lone cells has no two neighbours to swap.
  LaidOutLevel lone({"1#2#3"});
  EXPECT_FALSE(SwapChooser::chooseSwap(*lone.level).has_value());
}
