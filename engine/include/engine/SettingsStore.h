#pragma once
// The settings store: typed values (bool, int, string) under text keys, each read with a
// default that stands while the key has never been written. One SQLite file in the writable
// directory; every write is its own committed transaction (WAL journal), so a crash or a kill
// at any moment keeps every write that returned.
//
// A file that is corrupt or is not a settings store is never used and never overwritten: it is
// moved aside under a new name, one log line says where, and the store starts fresh.

#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class SettingsStore {
 public:
  static constexpr const char* fileName = "settings.sqlite";

  // The game's store: fileName in the writable directory, opened on first use.
  static SettingsStore& shared();
  // Closes the shared store; the next shared() opens it again (from the writable directory
  // of that moment). For tests and for a change of writable directory.
  static void closeShared();

  explicit SettingsStore(const std::string& filePath);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  bool getBool(const std::string& key, bool defaultValue);
  int getInt(const std::string& key, int defaultValue);
  std::string getString(const std::string& key, const std::string& defaultValue);

  void setBool(const std::string& key, bool value);
  void setInt(const std::string& key, int value);
  void setString(const std::string& key, const std::string& value);

  bool hasKey(const std::string& key);

  const std::string& filePath() const { return path; }
  // False when the file could not be opened at all and the store lives in memory only.
  bool isPersistent() const { return persistent; }

 private:
  enum class Type { Bool = 1, Int = 2, String = 3 };

  bool openFile();
  bool checkIsStore(std::string& fault);
  void moveAside(const std::string& fault);
  void openInMemory();
  bool prepare();
  void closeDatabase();
  void write(const std::string& key, Type type, const std::string* text, long long number);
  // Steps the select for key; true with the statement on a row when the key exists.
  bool find(const std::string& key);

  std::string path;
  sqlite3* db = nullptr;
  sqlite3_stmt* selectStatement = nullptr;
  sqlite3_stmt* upsertStatement = nullptr;
  bool persistent = false;
};

}  // namespace engine
