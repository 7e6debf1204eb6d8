/*
 * Passes the player's two totals to whichever leaderboard provider is installed, or opens an
 * overlay that reads the same two boards back. Submitting and showing both go through
 * sharedProvider(), which fills an empty slot with a LocalLeaderboard on first use. Both take the
 * board ids from ServicesConfig, so the boards shown are the ones submitted to.
 */
#include "GameServices.h"

#include "LeaderboardOverlay.h"
#include "LocalLeaderboard.h"
#include "PlayerStats.h"
#include "ServicesConfig.h"
#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/Log.h"

using namespace engine;

namespace {

// The installed provider lives in the engine's context, so a reset between tests (or runs)
// goes back to this device's own.
struct ProviderSlot : Context::Layer {
  std::shared_ptr<LeaderboardProvider> provider;
};

ProviderSlot& slot() {
  std::unique_ptr<Context::Layer>& part = Context::current().gamePart("GameServices");
  if (!part) part = std::make_unique<ProviderSlot>();
  // The cast is unchecked: it relies on the part of this name being a ProviderSlot.
  return static_cast<ProviderSlot&>(*part);
}

}  // namespace

void GameServices::Init() {}

void GameServices::Login() {}

void GameServices::submitScore() {
  const ServicesConfig& config = ServicesConfig::shared();
  const std::int32_t bestLevel = PlayerStats::getHighestUnlockedLevel();
  const std::int32_t totalMoves = PlayerStats::getOverallMoves();
  log("GameServices: submitting best level %d and total moves %d", bestLevel, totalMoves);
  LeaderboardProvider& boards = provider();
  boards.submit(config.bestLevelLeaderboardId, bestLevel);
  boards.submit(config.totalMovesLeaderboardId, totalMoves);
}

void GameServices::showLeaderboard() {
  Scene* scene = Director::shared().getRunningScene();
  if (!scene) {
    log("GameServices: no running scene to show the leaderboards over");
    return;
  }
  const ServicesConfig& config = ServicesConfig::shared();
  // The overlay shares ownership, so a provider replaced through setProvider() while boards are
  // loading stays alive for it.
  LeaderboardOverlay::show(*scene, sharedProvider(),
                           {{"Best level", config.bestLevelLeaderboardId}, {"Total moves", config.totalMovesLeaderboardId}});
}

void GameServices::setProvider(std::shared_ptr<LeaderboardProvider> provider) { slot().provider = std::move(provider); }

// The slot keeps the object alive, not the reference: do not hold it across a setProvider() call.
LeaderboardProvider& GameServices::provider() { return *sharedProvider(); }

std::shared_ptr<LeaderboardProvider> GameServices::sharedProvider() {
  ProviderSlot& held = slot();
  if (!held.provider) held.provider = std::make_shared<LocalLeaderboard>();
  return held.provider;
}
