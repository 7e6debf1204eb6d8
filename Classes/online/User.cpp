/*
 * Converts a player's cloud record between JSON and the fields in memory. The record constructor
 * reads each child through helpers that leave a field at its preset value when the child is
 * missing or of another kind. In the other direction, toMap gives each child as a piece of JSON
 * text. The key is set only by the record constructor and is not among the children toMap returns.
 */
#include "User.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr std::int32_t startingPool = 30;

// The member `name` of the record when it is there with the wanted kind; null otherwise, so a
// child of the wrong kind reads as a missing one.
const rapidjson::Value* member(const rapidjson::Value& record, const char* name) {
  // FindMember may only be called on an object; this check lets a null record, meaning nothing is
  // stored, read as one with every child missing.
  if (!record.IsObject()) return nullptr;
  const auto found = record.FindMember(name);
  return found == record.MemberEnd() ? nullptr : &found->value;
}

void readText(const rapidjson::Value& record, const char* name, std::string& field) {
  const rapidjson::Value* value = member(record, name);
  // Passing the length keeps a text whole even if it contains a zero character.
  if (value && value->IsString()) field.assign(value->GetString(), value->GetStringLength());
}

// Integers are read as 64 bits and kept in 32, as every reader of the record does.
void readInteger(const rapidjson::Value& record, const char* name, std::int32_t& field) {
  const rapidjson::Value* value = member(record, name);
  if (!value) return;
  // A number stored with a fraction part, such as 3.0, is neither integer kind and leaves the
  // field unchanged. The unsigned branch is reached only by values too large for a signed 64-bit
  // integer.
  if (value->IsInt64()) {
    field = static_cast<std::int32_t>(value->GetInt64());
  } else if (value->IsUint64()) {
    field = static_cast<std::int32_t>(value->GetUint64());
  }
}

// The writer adds the surrounding quotes and escapes what JSON requires, so a name holding a quote
// or a backslash still gives one valid JSON string.
std::string quoted(const std::string& text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
  return buffer.GetString();
}

}  // namespace

namespace Game {

User::User(const std::string& userFBid, const std::string& profileImageUrl, const std::string& name, const int& score,
           const int& userCurrentStars, const int& starsToGiveForFacebookInvite)
    : userFBid(userFBid),
      profileImageUrl(profileImageUrl),
      name(name),
      score(score),
      currentStars(userCurrentStars),
      starsToGiveForFacebookInvite(starsToGiveForFacebookInvite) {}

User::User(const std::string& key, const rapidjson::Value& record) : userKey(key) {
  starsToGiveForFacebookInvite = startingPool;
  readText(record, "userName", name);
  readInteger(record, "score", score);
  readInteger(record, "userCurrentStars", currentStars);
  readText(record, "profileImageUrl", profileImageUrl);
  readInteger(record, "starsToGiveForFacebookInvite", starsToGiveForFacebookInvite);
  readText(record, "userFBid", userFBid);
}

std::map<std::string, std::string> User::toMap() const {
  return {
      {"createdDate", quoted(DateTime::now())},
      {"score", std::to_string(score)},
      {"profileImageUrl", quoted(profileImageUrl)},
      {"userCurrentStars", std::to_string(currentStars)},
      {"userName", quoted(name)},
      {"userFBid", quoted(userFBid)},
      {"starsToGiveForFacebookInvite", std::to_string(starsToGiveForFacebookInvite)},
  };
}

}  // namespace Game

std::string DateTime::now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[100];
  // tm_mon counts from 0 and tm_year from 1900, so 2 and 118 print as month 3 and year 2018.
  std::snprintf(text, sizeof text, "%d/%d/%d %d:%d:%d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour,
                local.tm_min, local.tm_sec);
  return text;
}
