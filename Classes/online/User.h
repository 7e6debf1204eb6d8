#pragma once
// One player's cloud record below "users" as the game holds it in memory: their social id and
// name, their picture's address, their highest unlocked level, the stars they hold and their
// invite reward pool. The level and achievement subtrees are read and written by the sign-in
// directly.

#include <rapidjson/document.h>

#include <cstdint>
#include <map>
#include <string>

namespace Game {

class User {
 public:
  User(const std::string& userFBid, const std::string& profileImageUrl, const std::string& name, const int& score,
       const int& userCurrentStars, const int& starsToGiveForFacebookInvite);
  // From the record `record` stored under users/<key>: a missing text stays empty, a missing
  // score or current stars read 0, a missing pool reads 30. Numbers are narrowed to 32 bits.
  User(const std::string& key, const rapidjson::Value& record);
  User(const User&) = default;
  User& operator=(const User&) = default;

  std::string getUserFBId() const { return userFBid; }
  std::string getProfileImageURL() const { return profileImageUrl; }
  std::string getUserKey() const { return userKey; }
  std::string getName() const { return name; }
  std::int32_t getScore() const { return score; }
  std::int32_t userCurrentStars() const { return currentStars; }
  std::int32_t getStarsToGiveForFacebookInvite() const { return starsToGiveForFacebookInvite; }

  // The record's seven plain children as JSON values (texts quoted), for a children update that
  // leaves the subtrees alone; "createdDate" is the time of the call.
  std::map<std::string, std::string> toMap() const;

  // Orders friends by best level.
  bool operator>=(const User& other) const { return score >= other.score; }

 private:
  std::string userFBid;
  std::string profileImageUrl;
  std::string userKey;
  std::string name;
  std::int32_t score = 0;
  std::int32_t currentStars = 0;
  std::int32_t starsToGiveForFacebookInvite = 30;
};

}  // namespace Game

// The local date and time as the record's "createdDate" keeps it: month/day/year
// hour:minute:second, without leading zeros ("3/7/2018 9:5:3").
class DateTime {
 public:
  static std::string now();
};
