#pragma once
// The settings store: typed values (bool, int, string) under text keys, each read with a
// default that stands while the key has never been written. One SQLite file in the writable
// directory; every write is its own committed transaction (WAL journal), so a crash or a kill
// at any moment keeps every write that returned.
//
// A file that is corrupt or is not a settings store is never used and never overwritten: it is
// moved aside under a new name, one log line says where, the values that can still be read from
// it are carried into a fresh store, and another line says how many.
//
// A file that cannot be read or written now (a full disk, a read-only file or folder, an I/O
// error, another program holding it) is not broken: it stays where it is, untouched, and the
// store keeps reading what it can. A write that cannot reach the file is kept in memory (reads
// see it) and tried again with every later write; health() says how the store stands.

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

// The allowed values of a stored number. A value above them means past the end (a level beyond
// the last one, stars beyond three) and reads as the top; one below them reads as the key's
// default.
struct ValueRange {
  int low = INT_MIN;
  int high = INT_MAX;
};

class SettingsStore {
 public:
  static constexpr const char* fileName = "settings.sqlite";
  // How long a write waits for another program that holds the file before it gives up.
  static constexpr int defaultBusyTimeoutMs = 2000;

  enum class Health {
    Saving,     // every write reaches the file
    DiskFull,   // the disk is full: reads work, writes wait in memory until space is freed
    ReadOnly,   // the file or its folder cannot be written: reads work, writes stay in memory
    NotSaving,  // the file cannot be used now (locked, I/O error, cannot be created): memory only
  };
  // Told the new health each time the store stops saving (and again after it recovered and
  // stopped once more); set while the store is not saving, it is told at once.
  using HealthListener = std::function<void(Health)>;

  // The game's store: fileName in the writable directory, opened on first use.
  static SettingsStore& shared();
  // Closes the shared store; the next shared() opens it again (from the writable directory
  // of that moment). For tests and for a change of writable directory.
  static void closeShared();

  explicit SettingsStore(const std::string& filePath, int busyTimeoutMs = defaultBusyTimeoutMs);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  bool getBool(const std::string& key, bool defaultValue);
  // A stored number beyond the int range reads as the nearest end of it; one above `range` reads
  // as its top and one below it as the default, with one log line per value refused.
  int getInt(const std::string& key, int defaultValue, ValueRange range = {});
  std::string getString(const std::string& key, const std::string& defaultValue);

  void setBool(const std::string& key, bool value);
  void setInt(const std::string& key, int value);
  void setString(const std::string& key, const std::string& value);
  // Adds delta to the stored number (the default when unwritten or refused) in one transaction,
  // so two writers never lose an increment; the sum stops at the ends of `range`. Returns it.
  int addInt(const std::string& key, int delta, int defaultValue, ValueRange range = {});

  bool hasKey(const std::string& key);

  const std::string& filePath() const { return path; }
  // False when the file could not be opened at all and the store lives in memory only.
  bool isPersistent() const { return persistent; }
  Health health() const { return currentHealth; }
  void setHealthListener(HealthListener listener);

 private:
  enum class Type { Bool = 1, Int = 2, String = 3 };
  enum class Verdict { Store, Damaged, CannotUseNow };
  struct Value {
    Type type = Type::Int;
    long long number = 0;
    std::string text;
  };

  bool openFile();
  bool openAs(const std::string& name, int flags, bool exclusive);
  Verdict check(std::string& fault);
  void moveAside(const std::string& fault, std::map<std::string, Value>& rescued);
  void openInMemory();
  bool prepare();
  void closeDatabase();
  bool read(const std::string& key, Value& out);
  // The value of a row whose type is in column `typeColumn` and value in the next one; false
  // for a type the store does not write.
  static bool columnValue(sqlite3_stmt* row, int typeColumn, Value& out);
  void write(const std::string& key, Value value);
  // Writes every waiting value in one transaction (begun already when `begun`); false if the
  // file refused, and the values keep waiting.
  bool commitWaiting(bool begun);
  void setHealth(Health health);

  std::string path;
  int busyTimeoutMs;
  sqlite3* db = nullptr;
  sqlite3_stmt* selectStatement = nullptr;
  sqlite3_stmt* upsertStatement = nullptr;
  bool persistent = false;
  bool writable = true;
  Health currentHealth = Health::Saving;
  bool announced = false;
  HealthListener listener;
  // Values written while the file could not take them, newest per key.
  std::map<std::string, Value> waiting;
  std::set<std::string> refusedKeys;
};

}  // namespace engine
