#include "User.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <ctime>

namespace Game {

namespace {

std::string text(const rapidjson::Value& record, const char* name) {
  const auto m = record.FindMember(name);
  return m != record.MemberEnd() && m->value.IsString() ? std::string(m->value.GetString(), m->value.GetStringLength())
                                                        : std::string();
}

// Database integers are 64-bit; the game keeps 32.
std::int32_t number(const rapidjson::Value& record, const char* name, std::int32_t otherwise) {
  const auto m = record.FindMember(name);
  if (m == record.MemberEnd()) return otherwise;
  if (m->value.IsInt64()) return static_cast<std::int32_t>(m->value.GetInt64());
  if (m->value.IsUint64()) return static_cast<std::int32_t>(m->value.GetUint64());
  return otherwise;
}

std::string quoted(const std::string& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  return buffer.GetString();
}

}  // namespace

User::User(const std::string& userFBid, const std::string& profileImageUrl, const std::string& name, const int& score,
           const int& userCurrentStars, const int& starsToGiveForFacebookInvite)
    : userFBid(userFBid),
      profileImageUrl(profileImageUrl),
      name(name),
      score(score),
      currentStars(userCurrentStars),
      starsToGiveForFacebookInvite(starsToGiveForFacebookInvite) {}

User::User(const std::string& key, const rapidjson::Value& record) : userKey(key) {
  if (!record.IsObject()) return;
  name = text(record, "userName");
  score = number(record, "score", 0);
  currentStars = number(record, "userCurrentStars", 0);
  profileImageUrl = text(record, "profileImageUrl");
  starsToGiveForFacebookInvite = number(record, "starsToGiveForFacebookInvite", 30);
  userFBid = text(record, "userFBid");
}

std::map<std::string, std::string> User::toMap() const {
  return {{"createdDate", quoted(DateTime::now())},
          {"score", std::to_string(score)},
          {"profileImageUrl", quoted(profileImageUrl)},
          {"userCurrentStars", std::to_string(currentStars)},
          {"userName", quoted(name)},
          {"userFBid", quoted(userFBid)},
          {"starsToGiveForFacebookInvite", std::to_string(starsToGiveForFacebookInvite)}};
}

}  // namespace Game

std::string DateTime::now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[100];
  std::snprintf(buffer, sizeof buffer, "%d/%d/%d %d:%d:%d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}
