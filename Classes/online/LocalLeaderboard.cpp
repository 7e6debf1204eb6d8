/*
 * Keeps one number per board in the settings store and answers reads with a page built from it,
 * holding the player as rank 1 or nobody at all.
 */
#include "LocalLeaderboard.h"

#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/SettingsStore.h"

using namespace engine;

void LocalLeaderboard::submit(const std::string& boardId, std::int32_t score) {
  SettingsStore& store = SettingsStore::shared();
  const std::string key = keyFor(boardId);
  if (store.hasKey(key)) {
    const int best = store.getInt(key, score);
    // An equal score changes nothing: with 12 kept, 12 and 9 return here and 13 is stored. The
    // first score is stored whatever its value, even 0.
    if (score <= best) return;
  }
  store.setInt(key, score);
  log("LocalLeaderboard: new best %d on %s", score, boardId.c_str());
}

void LocalLeaderboard::read(const std::string& boardId, int count, ReadCallback done) {
  LeaderboardPage page;
  page.ok = true;
  SettingsStore& store = SettingsStore::shared();
  const std::string key = keyFor(boardId);
  if (store.hasKey(key)) {
    page.hasPlayer = true;
    page.player = {1, playerName, store.getInt(key, 0), true};
    if (count > 0) page.top.push_back(page.player);
  }
  // Answered on the next frame, as a server's provider answers.
  MainThreadQueue::shared().post([page = std::move(page), done = std::move(done)] {
    if (done) done(page);
  });
}
