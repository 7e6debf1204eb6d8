#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Achievement.h"
#include "CookieType.h"
#include "FriendInfo.h"
#include "LevelCompleted.h"

// The player's progress: every value lives in the settings store and is read or written at the
// moment of the call; nothing is cached. Every value is read within its range (levels 1 to 108,
// stars 0 to 3, counters not negative): a stored value above it reads as its top (level 108,
// 3 stars), one below it as the key's default. While the player is signed in to the cloud, the
// operations that change progress also write the changed value into the player's cloud record.
class PlayerStats {
 public:
  PlayerStats() = delete;

  // The stored keys. Stored data relies on every one of them exactly as written, including the
  // odd "kCurrentCollectab#defineype".
  static constexpr const char* kFirstTimeInitData = "kFirstTimeInitData";
  static constexpr const char* kFirstLaunch = "kFirstLaunch";
  static constexpr const char* kHighestUnlockedLevel = "kHighestUnlockedLevel";
  static constexpr const char* kCurrentLevel = "kCurrentLevel";
  static constexpr const char* kCurrentLevelWinStatus = "kCurrentLevelWinStatus";
  static constexpr const char* kCurrentCollectableType = "kCurrentCollectab#defineype";
  static constexpr const char* kStarsAchievedInLevel = "kStarsAchievedInLevel";  // + level
  static constexpr const char* kOverallStars = "kOverallStars";
  static constexpr const char* kOverallTime = "kOverallTime";
  static constexpr const char* kIsRandomLevel = "kIsRandomLevel";
  static constexpr const char* kChainValueForCookieType = "kChainValueForCookieType";  // + kind name
  static constexpr const char* kAchievementBadge = "AchievementBadge";                 // + number
  static constexpr const char* kOverallMoves = "kOverallMoves";
  static constexpr const char* kFacebookFriendID = "kFacebookFriendID";        // + slot
  static constexpr const char* kFacebookFriendScore = "kFacebookFriendScore";  // + slot
  static constexpr const char* kSoundState = "kSoundState";
  static constexpr const char* kStarsToGiveForFacebookInvite = "kStarsToGiveForFacebookInvite";
  static constexpr const char* kFirebaseUID = "kFirebaseUID";
  static constexpr const char* kTutorialShow = "tutorialshow";
  // The player's pace, set on the settings screen; both off unless turned on.
  static constexpr const char* kFastTurns = "kFastTurns";
  static constexpr const char* kReducedMotion = "kReducedMotion";
  // Stars across the devices of one account: this device's id in the record's "starsByDevice",
  // and what the account's other devices had added to the balance when this one last synced.
  static constexpr const char* kDeviceID = "kDeviceID";
  static constexpr const char* kStarsOfOtherDevices = "kStarsOfOtherDevices";

  static constexpr const char* achievementEventName = "AchievementNotification";
  // The record's child that keeps each device's share of the stars, by device id.
  static constexpr const char* starsByDevice = "starsByDevice";

  // Start and restore. Writes the whole starting state unless it has been written already
  // ("kFirstLaunch" true).
  static void setupDefaultValues(int overallStars, int highestUnlockedLevel, int starsToGiveForInvite,
                                 const std::vector<LevelCompleted>& levels,
                                 const std::vector<Achievement>& achievements);
  static bool getFirstTimeInitData();
  static void setFirstTimeInitData(bool value);
  static bool getFirstLaunch();
  static void setFirstLaunch(bool value);

  // Levels.
  static void saveNewHighestUnlockedLevel(int level);
  // Stores the level even below the stored one: another account's progress replacing this
  // device's brings its own level. Tells the record like saveNewHighestUnlockedLevel.
  static void replaceHighestUnlockedLevel(int level);
  static bool isCurrentWonTheHigest(int level);
  static int getHighestUnlockedLevel();
  static void saveCurrentLevel(int level);
  static int getCurrentLevel();
  static void saveCurrentLevelWinStatus(bool won);
  static bool getCurrentLevelWinStatus();
  // Draws the collectable kind (1 to 6) of the coming attempt.
  static void saveCurrentCollectableType();
  static int getCurrentCollectableType();
  static void saveRandomLevel(bool isRandom);
  static bool getIsRandomLevel();

  // Stars. Note the argument order of setStarsAchieved: stars first, level second.
  static void setStarsAchieved(int stars, int level);
  static int getStarsAchievedForLevel(int level);
  static void setOverallStars(int total);
  static int getOverallStars();
  // Adds delta (negative to spend) in one step of the store; callers check the balance before
  // spending, and the total never goes below 0 nor wraps round past the largest number.
  static void updateOverallStarsWith(int delta);

  // The balance is shared by the devices of an account. The record keeps, per device, the stars
  // that device has added to it (earned less spent, the record's first balance counted to the
  // device that made it), and "userCurrentStars" as their sum. On this device the balance is
  // what the other devices had added at the last sync plus what this one has added, so this
  // device's share is the balance less the other devices' part.
  //
  // This device's id: random, made on first use and kept with the progress; a safe record key.
  static std::string getDeviceID();
  static int getStarsOfOtherDevices();
  // False until this device first synced its stars with the account's record.
  static bool hasStarsOfOtherDevices();
  static void saveStarsOfOtherDevices(int stars);
  static long long getStarsOfThisDevice();

  // Totals.
  static void saveOverallTime(int seconds);
  static int getOverallTime();
  static void saveOverallMoves(int moves);
  static int getOverallMoves();
  static int getChainValueForCookieType(CookieType kind);

  // Achievements. Note the argument order: status first, number second.
  static void setAchievementStatusCompleted(bool status, int number);
  static bool getStatusForAchievement(int number);
  // Counts one chain of four or more of the kind, and announces a chain achievement it earns.
  static void saveNewChainValueForCookieType(CookieType kind);
  // The achievement the stored counter earns now (in its range, not completed yet), or 0.
  static int checkForAchievementsForCookieType(CookieType kind);
  static int checkForAchievementsForTime();
  static int checkForAchievementsForMoves();
  // Dispatches a custom event at once; every listener runs before this returns. The payload is
  // owned by the event and released after the dispatch, whether or not anyone listened.
  static void pushEvent(const std::string& eventName, std::shared_ptr<void> payload);

  // Friends shown on the world map; the slot is a text ("1", "2", "3") appended to the keys.
  static void saveFacebookFriend(const std::string& slot, const std::string& friendId, int score);
  static FriendInfo getFacebookUserFriend(const std::string& slot);

  // Invite reward pool; a negative pool is stored as 0.
  static void saveStarsToGiveForFacebookInvite(int pool);
  static int getStarsToGiveForFacebookInvite();

  // The cloud user id, the key of the player's cloud record.
  static void saveFirebaseUID(const std::string& uid);
  static std::string getFirebaseUID();

  // Sound switch, and the two sound helpers every screen uses.
  static void setSound(bool on);
  static bool getSoundState();
  // The tap of a button, when sound is on.
  static void playButtonSoundOnNode();
  // Makes the music follow the sound switch: starts the looping music when sound is on and
  // none plays, stops it (keeping it loaded) when sound is off.
  static void playBackgroundMusic();

  // Fast turns: every timing of a turn (swap, removal, fall, refill, score pop-ups) at twice the
  // speed. Reduced motion: panels fade in place instead of sliding, the hint highlights its
  // pieces instead of pulsing, nothing loops for decoration.
  static void setFastTurns(bool on);
  static bool getFastTurns();
  static void setReducedMotion(bool on);
  static bool getReducedMotion();

 private:
  // Write the stored value into the cloud record while signed in.
  static void reportOverallStars();
  static void reportHighestUnlockedLevel();
};
