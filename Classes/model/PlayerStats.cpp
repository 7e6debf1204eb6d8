/*
 * Reads and writes the player's progress straight through the shared settings store and passes
 * changes on to the cloud record while that is writable. Setters store first and report second,
 * because the reports for the star total, the unlocked level and the invite pool read the value
 * back through the getters. The stored counters also feed the achievement checks, which look for
 * the tier the counter stands in and skip completed ones, so a gain has to be stored before its
 * check runs. The starting state is written through these same setters, with the first-launch flag
 * set at the very end.
 */
#include "PlayerStats.h"

#include <climits>
#include <cstdio>
#include <functional>
#include <random>
#include <set>

#include "CloudRecord.h"
#include "Worlds.h"
#include "engine/Audio.h"
#include "engine/EventDispatcher.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/SettingsStore.h"

namespace {

engine::SettingsStore& store() { return engine::SettingsStore::shared(); }

std::string keyWithNumber(const char* key, int number) { return key + std::to_string(number); }

// What a stored value may be. Above it (an old bug, another program, the cloud) means past the
// end and reads as the top: a stored level 500 is the last level, so levels already won stay
// open and winning one never stores a lower level over it. Below it reads as the key's default.
constexpr engine::ValueRange levelRange{1, Worlds::numberOfLevels};
constexpr engine::ValueRange starsRange{0, 3};
constexpr engine::ValueRange counterRange{0, INT_MAX};
// Starts at 0 although draws start at 1, because 0 is the getter's default and stands for no kind
// drawn yet.
constexpr engine::ValueRange collectableRange{0, CookieType::numberOfKinds};

// An achievement tier: the counter range (both ends included) that earns it.
struct Tier {
  int number;
  int low;
  int high;
};

// The top of a 32-bit int, where counterRange ends too, so a last tier stays open however far its
// counter runs.
constexpr int unbounded = 2147483647;

// Tiers are tested in ascending order; the ranges of a family do not overlap, so at most one
// passes. A completed achievement never passes again.
int earnedTier(const Tier* tiers, int count, const std::function<int()>& counter) {
  // 0 can stand for nothing earned because achievement numbers start at 1.
  int earned = 0;
  for (int i = 0; i < count; ++i) {
    const int value = counter();  // read afresh for every tier
    if (value >= tiers[i].low && value <= tiers[i].high && !PlayerStats::getStatusForAchievement(tiers[i].number)) {
      earned = tiers[i].number;
    }
  }
  return earned;
}

// Only integers are put into the text, so nothing in it needs escaping.
std::string levelChildJson(int level, int stars) {
  return "{\"level\":" + std::to_string(level) + ",\"starsAchieved\":" + std::to_string(stars) + "}";
}

std::string achievementChildJson(int number, bool status) {
  return "{\"number\":" + std::to_string(number) + ",\"status\":" + (status ? "true" : "false") + "}";
}

}  // namespace

void PlayerStats::setupDefaultValues(int overallStars, int highestUnlockedLevel, int starsToGiveForInvite,
                                     const std::vector<LevelCompleted>& levels,
                                     const std::vector<Achievement>& achievements) {
  if (getFirstLaunch()) return;
  engine::log("First Launch");

  // This setter only raises the level: with 12 already stored, a starting level of 1 is not
  // written and 12 stays.
  saveNewHighestUnlockedLevel(highestUnlockedLevel);
  std::set<int> listed;
  // A level listed twice ends up with the stars of its later entry. The set remembers which levels
  // the loop below must leave alone.
  for (const LevelCompleted& entry : levels) {
    setStarsAchieved(entry.starsAchieved, entry.level);
    listed.insert(entry.level);
  }
  // A listed level is never overwritten here, whatever the order of the list or its gaps.
  for (int level = 1; level <= Worlds::numberOfLevels; ++level) {
    // The 0 replaces the device's value but is not sent to the cloud, since it can't exceed the
    // old stars.
    if (listed.count(level) == 0) setStarsAchieved(0, level);
  }
  // Achievement 30 keeps whatever status is stored.
  for (int number = 1; number < Worlds::numberOfAchievements; ++number) setAchievementStatusCompleted(false, number);
  // Has to follow the clearing loop, which would otherwise overwrite the listed statuses with
  // false.
  for (const Achievement& entry : achievements) setAchievementStatusCompleted(entry.status, entry.number);
  setOverallStars(overallStars);
  for (const char* slot : {"1", "2", "3"}) saveFacebookFriend(slot, "0", 0);
  // On at the first start; a restore (every resumed session runs one) keeps the player's choice.
  setSound(getSoundState());
  saveStarsToGiveForFacebookInvite(starsToGiveForInvite);
  // Set last, so that a start cut short before this point is written again in full by the next
  // call.
  setFirstLaunch(true);
}

bool PlayerStats::getFirstTimeInitData() { return store().getBool(kFirstTimeInitData, true); }
void PlayerStats::setFirstTimeInitData(bool value) { store().setBool(kFirstTimeInitData, value); }
bool PlayerStats::getFirstLaunch() { return store().getBool(kFirstLaunch, false); }
void PlayerStats::setFirstLaunch(bool value) { store().setBool(kFirstLaunch, value); }

void PlayerStats::saveNewHighestUnlockedLevel(int level) {
  if (isCurrentWonTheHigest(level)) {
    store().setInt(kHighestUnlockedLevel, level);
  } else {
    engine::log("Current won level is not the highest one. Not saving.");
  }
  // Runs in both cases, so the record receives the stored level even when the level passed in was
  // too low to be saved.
  reportHighestUnlockedLevel();
}

void PlayerStats::replaceHighestUnlockedLevel(int level) {
  store().setInt(kHighestUnlockedLevel, level);
  reportHighestUnlockedLevel();
}

void PlayerStats::reportHighestUnlockedLevel() {
  if (CloudRecord::shared().isWritable()) {
    engine::log("Firebase Helper: updated new unlocked level");
    // Sent through the getter, so the record gets the value within its range: a stored 109 goes
    // out as 108.
    CloudRecord::shared().setUserValue("score", std::to_string(getHighestUnlockedLevel()));
  }
}

// An equal level passes as well. A stored 500 reads as 108, so winning level 108 passes and puts
// 108 in its place.
bool PlayerStats::isCurrentWonTheHigest(int level) { return level >= getHighestUnlockedLevel(); }
int PlayerStats::getHighestUnlockedLevel() { return store().getInt(kHighestUnlockedLevel, 1, levelRange); }
void PlayerStats::saveCurrentLevel(int level) { store().setInt(kCurrentLevel, level); }
int PlayerStats::getCurrentLevel() { return store().getInt(kCurrentLevel, 1, levelRange); }
void PlayerStats::saveCurrentLevelWinStatus(bool won) { store().setBool(kCurrentLevelWinStatus, won); }
bool PlayerStats::getCurrentLevelWinStatus() { return store().getBool(kCurrentLevelWinStatus, false); }

// The draw is stored rather than returned, so reads give the same kind until the next draw.
void PlayerStats::saveCurrentCollectableType() {
  store().setInt(kCurrentCollectableType, engine::randomInt(1, CookieType::numberOfKinds));
}

int PlayerStats::getCurrentCollectableType() {
  return store().getInt(kCurrentCollectableType, 0, collectableRange);
}
void PlayerStats::saveRandomLevel(bool isRandom) { store().setBool(kIsRandomLevel, isRandom); }
bool PlayerStats::getIsRandomLevel() { return store().getBool(kIsRandomLevel, false); }

void PlayerStats::setStarsAchieved(int stars, int level) {
  // Read before the write below; afterwards it would equal the new stars and the cloud would not
  // be told of an improvement.
  const int old = getStarsAchievedForLevel(level);
  // The device keeps the last result, also when it is lower; the cloud keeps the best.
  store().setInt(keyWithNumber(kStarsAchievedInLevel, level), stars);
  if (CloudRecord::shared().isWritable() && stars > old) {
    engine::log("Update database for stars achieved");
    CloudRecord::shared().setUserValue("levelCompleted/" + keyWithNumber(kStarsAchievedInLevel, level),
                                             levelChildJson(level, stars));
  }
}

int PlayerStats::getStarsAchievedForLevel(int level) {
  return store().getInt(keyWithNumber(kStarsAchievedInLevel, level), 0, starsRange);
}

// Replaces the total outright, whereas updateOverallStarsWith adds to it. The number is stored as
// given and ranged on reading, so a negative total reads back as 0.
void PlayerStats::setOverallStars(int total) {
  store().setInt(kOverallStars, total);
  reportOverallStars();
}

// This device's share first: it is exact whatever the other devices do meanwhile, while the sum
// is only as fresh as this device's last sync, and the next sync of any device mends it.
void PlayerStats::reportOverallStars() {
  if (CloudRecord::shared().isWritable()) {
    engine::log("Firebase Helper: updated overrall stars achieved");
    CloudRecord* cloud = &CloudRecord::shared();
    cloud->setUserValue(std::string(starsByDevice) + "/" + getDeviceID(), std::to_string(getStarsOfThisDevice()));
    cloud->setUserValue("userCurrentStars", std::to_string(getOverallStars()));
  }
}

int PlayerStats::getOverallStars() { return store().getInt(kOverallStars, 0, counterRange); }

// The sums stop at the ends of the counter range instead of wrapping round to a negative total.
void PlayerStats::updateOverallStarsWith(int delta) {
  // With 3 stars stored, a delta of -4 leaves 0 rather than -1.
  store().addInt(kOverallStars, delta, 0, counterRange);
  reportOverallStars();
}

std::string PlayerStats::getDeviceID() {
  std::string id = store().getString(kDeviceID, "");
  // A stored id is always reused: a new one would open a second share in the record beside the one
  // this device already has.
  if (!id.empty()) return id;
  // Not the game's seeded generator: two devices started with the same seed must differ.
  std::random_device entropy;
  char text[33];
  // Each draw fills eight hex digits with leading zeros. The size of 9 leaves room for the
  // terminating zero, which the next round overwrites; the last one lands at index 32, hence the
  // 33 characters.
  for (int i = 0; i < 4; ++i) std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(entropy()));
  id = text;
  store().setString(kDeviceID, id);
  return id;
}

// Read without a range because this part can be negative, when the other devices spent more than
// they earned.
int PlayerStats::getStarsOfOtherDevices() { return store().getInt(kStarsOfOtherDevices, 0); }
// Asks for the key itself, since a synced value of 0 and no sync at all both read as 0 through
// getStarsOfOtherDevices.
bool PlayerStats::hasStarsOfOtherDevices() { return store().hasKey(kStarsOfOtherDevices); }
void PlayerStats::saveStarsOfOtherDevices(int stars) { store().setInt(kStarsOfOtherDevices, stars); }
long long PlayerStats::getStarsOfThisDevice() {
  // Widened before subtracting, since a large balance less a negative part could overflow an int.
  // The result may be negative: a balance of 10 with 14 from the other devices means this one has
  // spent 4 more than it earned.
  return static_cast<long long>(getOverallStars()) - getStarsOfOtherDevices();
}

// Adds to the stored total instead of replacing it: 500 stored and 60 passed in make 560. Pass
// only the seconds not counted yet.
void PlayerStats::saveOverallTime(int seconds) { store().addInt(kOverallTime, seconds, 0, counterRange); }
int PlayerStats::getOverallTime() { return store().getInt(kOverallTime, 0, counterRange); }
void PlayerStats::saveOverallMoves(int moves) { store().addInt(kOverallMoves, moves, 0, counterRange); }
int PlayerStats::getOverallMoves() { return store().getInt(kOverallMoves, 0, counterRange); }

int PlayerStats::getChainValueForCookieType(CookieType kind) {
  // The kind's description is part of the stored key, so changing that text would leave the old
  // counter behind and start again from 0.
  return store().getInt(kChainValueForCookieType + kind.description(), 0, counterRange);
}

void PlayerStats::setAchievementStatusCompleted(bool status, int number) {
  // Read before the store changes, so the comparison below can spare the cloud a write when the
  // status stays the same.
  const bool old = getStatusForAchievement(number);
  store().setBool(keyWithNumber(kAchievementBadge, number), status);
  if (CloudRecord::shared().isWritable() && status != old) {
    CloudRecord::shared().setUserValue("achievements/" + keyWithNumber(kAchievementBadge, number),
                                             achievementChildJson(number, status));
  }
}

bool PlayerStats::getStatusForAchievement(int number) {
  return store().getBool(keyWithNumber(kAchievementBadge, number), false);
}

void PlayerStats::saveNewChainValueForCookieType(CookieType kind) {
  // Stored before the check, which reads the counter back: the ninth chain has to be counted
  // already for the tier starting at 9 to open.
  store().addInt(kChainValueForCookieType + kind.description(), 1, 0, counterRange);
  const int earned = checkForAchievementsForCookieType(kind);
  if (earned == 0) return;
  // Marked as completed before the event goes out, so listeners already find the new status, and
  // the tenth chain can't earn the same tier again.
  setAchievementStatusCompleted(true, earned);
  pushEvent(achievementEventName, std::make_shared<Achievement>(Achievement{earned, true}));
}

int PlayerStats::checkForAchievementsForCookieType(CookieType kind) {
  const int value = kind.getType();
  // The achievement numbers are computed from this value, so one outside the kinds must stop here:
  // 7 would give a base of 24 and run into the time achievements, which start at 25.
  if (value < 1 || value > CookieType::numberOfKinds) {
    engine::log("Ooops, no such cookie type to inspect.");
    return 0;
  }
  // Four numbers per kind in a row: kind 1 has 1 to 4, kind 2 has 5 to 8 and kind 6 has 21 to 24.
  const int base = 4 * (value - 1);
  const Tier tiers[] = {{base + 1, 9, 58}, {base + 2, 59, 498}, {base + 3, 499, 998}, {base + 4, 999, unbounded}};
  // The count has to match the length of the array, as earnedTier gets only a pointer and can't
  // tell where the tiers end.
  return earnedTier(tiers, 4, [kind] { return getChainValueForCookieType(kind); });
}

// Only looks the tier up; unlike saveNewChainValueForCookieType it neither stores the status nor
// announces it, which is left to the caller. The range the counter stands in decides: at 3600
// seconds the answer is 26 or 0, even if 25 was never completed.
int PlayerStats::checkForAchievementsForTime() {
  const Tier tiers[] = {{25, 540, 3539}, {26, 3540, 29939}, {27, 29940, unbounded}};
  return earnedTier(tiers, 3, getOverallTime);
}

// Works on the stored total, so moves just played count only after saveOverallMoves. At 5000 moves
// it gives 29, or 0 once 29 is completed.
int PlayerStats::checkForAchievementsForMoves() {
  const Tier tiers[] = {{28, 999, 4998}, {29, 4999, 9998}, {30, 9999, unbounded}};
  return earnedTier(tiers, 3, getOverallMoves);
}

void PlayerStats::pushEvent(const std::string& eventName, std::shared_ptr<void> payload) {
  engine::EventDispatcher::shared().dispatchCustomEvent(eventName, std::move(payload));
}

void PlayerStats::saveFacebookFriend(const std::string& slot, const std::string& friendId, int score) {
  store().setString(kFacebookFriendID + slot, friendId);
  store().setInt(kFacebookFriendScore + slot, score);
}

// A slot that was never saved gives an empty id and score 0, while setupDefaultValues fills the
// slots with the id "0", so callers can meet either form.
FriendInfo PlayerStats::getFacebookUserFriend(const std::string& slot) {
  return FriendInfo{store().getString(kFacebookFriendID + slot, ""),
                    store().getInt(kFacebookFriendScore + slot, 0, counterRange)};
}

void PlayerStats::saveStarsToGiveForFacebookInvite(int pool) {
  store().setInt(kStarsToGiveForFacebookInvite, pool < 0 ? 0 : pool);
  if (CloudRecord::shared().isWritable()) {
    engine::log("Firebase Helper: updated saveStarsToGiveForFacebookInvite");
    // Reads the pool back instead of sending the argument, so a pool of -5 reaches the record as
    // the 0 that was stored.
    CloudRecord::shared().setUserValue("starsToGiveForFacebookInvite",
                                             std::to_string(getStarsToGiveForFacebookInvite()));
  }
}

int PlayerStats::getStarsToGiveForFacebookInvite() {
  return store().getInt(kStarsToGiveForFacebookInvite, 0, counterRange);
}

void PlayerStats::saveFirebaseUID(const std::string& uid) { store().setString(kFirebaseUID, uid); }
std::string PlayerStats::getFirebaseUID() { return store().getString(kFirebaseUID, ""); }

void PlayerStats::setSound(bool on) { store().setBool(kSoundState, on); }
bool PlayerStats::getSoundState() { return store().getBool(kSoundState, true); }

void PlayerStats::setFastTurns(bool on) { store().setBool(kFastTurns, on); }
bool PlayerStats::getFastTurns() { return store().getBool(kFastTurns, false); }
void PlayerStats::setReducedMotion(bool on) { store().setBool(kReducedMotion, on); }
bool PlayerStats::getReducedMotion() { return store().getBool(kReducedMotion, false); }

void PlayerStats::playButtonSoundOnNode() {
  // The switch is read at each tap, so a change of the setting takes effect with the next button.
  if (getSoundState()) engine::Audio::shared().playEffect("Sounds/Tap.wav", false, 1.0f, 0.0f, 1.0f);
}

void PlayerStats::playBackgroundMusic() {
  engine::Audio& audio = engine::Audio::shared();
  if (getSoundState()) {
    // Music that is already playing is left alone, so calling this again does not restart the
    // track.
    if (!audio.isMusicPlaying()) audio.playMusic("Sounds/BackgroundMusic.mp3", true);
  } else if (audio.isMusicPlaying()) {
    audio.stopMusic(false);
  }
}
