#include "engine/SettingsStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "engine/Context.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

// "NBBX": marks a SQLite file as this game's settings store.
constexpr int applicationId = 0x4E424258;

std::unique_ptr<SettingsStore>& sharedSlot() { return Context::current().settingsStore(); }

// A name beside the broken file that does not exist yet: settings.sqlite.broken-20261222-183900[-N]
std::string asideName(const std::string& path) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string base = path + ".broken-" + stamp;
  std::string candidate = base;
  std::error_code ignored;
  for (int n = 2; fs::exists(candidate, ignored); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

int codeOf(int rc) { return rc & 0xff; }

// A file SQLite cannot make sense of is damaged; every other failure (a full disk, a read-only
// file or folder, an I/O error, a lock, a denied permission) is about the moment, not the file.
bool isDamage(int rc) { return codeOf(rc) == SQLITE_CORRUPT || codeOf(rc) == SQLITE_NOTADB; }

SettingsStore::Health healthAfterFailedWrite(int rc) {
  switch (codeOf(rc)) {
    case SQLITE_FULL: return SettingsStore::Health::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH: return SettingsStore::Health::ReadOnly;
    default: return SettingsStore::Health::NotSaving;
  }
}

// The path as a file: URI, every byte outside the plain set escaped (a '?' or '#' in a folder
// name must stay part of the path).
std::string fileUri(const std::string& path, const char* query) {
  std::string uri = "file:";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + query;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

SettingsStore& SettingsStore::shared() {
  std::unique_ptr<SettingsStore>& slot = sharedSlot();
  if (!slot) slot = std::make_unique<SettingsStore>(FileUtils::writableDirectory() + "/" + fileName);
  return *slot;
}

void SettingsStore::closeShared() { sharedSlot().reset(); }

SettingsStore::SettingsStore(const std::string& filePath, int busyTimeoutMs)
    : path(filePath), busyTimeoutMs(busyTimeoutMs) {
  if (!openFile()) openInMemory();
}

SettingsStore::~SettingsStore() { closeDatabase(); }

void SettingsStore::closeDatabase() {
  sqlite3_finalize(selectStatement);
  sqlite3_finalize(upsertStatement);
  selectStatement = upsertStatement = nullptr;
  if (db) sqlite3_close(db);
  db = nullptr;
}

bool SettingsStore::openAs(const std::string& name, int flags, bool exclusive) {
  if (sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    log("SettingsStore: cannot open %s: %s", path.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
    closeDatabase();
    return false;
  }
  sqlite3_busy_timeout(db, busyTimeoutMs);
  // Holding the file for the whole run keeps the journal's shared index in memory, so the
  // store can still be read when the disk has no room for that index.
  if (exclusive) exec(db, "PRAGMA locking_mode=EXCLUSIVE");
  return true;
}

bool SettingsStore::openFile() {
  std::map<std::string, Value> rescued;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::error_code ignored;
    const bool existed = fs::exists(path, ignored);
    if (!openAs(fileUri(path, ""), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false)) {
      if (!existed) return false;
    } else {
      std::string fault;
      Verdict verdict = check(fault);
      const int code = codeOf(sqlite3_errcode(db));
      if (verdict == Verdict::CannotUseNow && (code == SQLITE_BUSY || code == SQLITE_LOCKED)) {
        // Another program holds the file: it is not broken, so it is neither moved nor touched.
        log("SettingsStore: %s is locked by another program (%s); not using it for this run", path.c_str(),
            fault.c_str());
        closeDatabase();
        currentHealth = Health::NotSaving;
        return false;
      }
      if (verdict == Verdict::CannotUseNow && code != SQLITE_CANTOPEN && code != SQLITE_READONLY) {
        // A full disk has no room for the journal's shared index: read and write without it.
        log("SettingsStore: %s cannot be read as usual (%s); holding it for this run", path.c_str(), fault.c_str());
        closeDatabase();
        if (openAs(fileUri(path, ""), SQLITE_OPEN_READWRITE, true)) verdict = check(fault);
      }
      if (verdict == Verdict::Store) {
        writable = !sqlite3_db_readonly(db, "main");
        if (!prepare()) {
          closeDatabase();
          return false;
        }
        persistent = true;
        if (!writable) {
          log("SettingsStore: %s cannot be written; reading it, and nothing is saved this run", path.c_str());
          currentHealth = Health::ReadOnly;
        }
        if (!rescued.empty()) {
          waiting = std::move(rescued);
          const size_t count = waiting.size();
          commitWaiting(false);
          log("SettingsStore: carried %zu value(s) over from the damaged store", count);
        }
        return true;
      }
      closeDatabase();
      if (verdict == Verdict::Damaged) {
        if (attempt == 1) return false;  // a fresh file that fails the check: give up on the disk
        moveAside(fault, rescued);
        if (fs::exists(path, ignored)) return false;  // could not move it: never overwrite it
        continue;
      }
    }
    // The file is there but cannot be written (a read-only file or folder): read it as it is.
    if (openAs(fileUri(path, "?immutable=1"), SQLITE_OPEN_READONLY, false)) {
      std::string fault;
      if (check(fault) == Verdict::Store && prepare()) {
        persistent = true;
        writable = false;
        currentHealth = Health::ReadOnly;
        log("SettingsStore: %s cannot be written; reading it, and nothing is saved this run", path.c_str());
        return true;
      }
      log("SettingsStore: %s cannot be read (%s); not using it for this run", path.c_str(), fault.c_str());
      closeDatabase();
    }
    currentHealth = Health::NotSaving;
    return false;
  }
  return false;
}

// Whether the open file is a healthy store of ours (or an empty file that becomes one), a
// damaged file or another program's, or a file that cannot be read now.
SettingsStore::Verdict SettingsStore::check(std::string& fault) {
  const auto failed = [this, &fault] {
    fault = sqlite3_errmsg(db);
    return isDamage(sqlite3_errcode(db)) ? Verdict::Damaged : Verdict::CannotUseNow;
  };
  sqlite3_stmt* quick = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &quick, nullptr) != SQLITE_OK) return failed();
  const int rc = sqlite3_step(quick);
  if (rc != SQLITE_ROW) {
    sqlite3_finalize(quick);
    return failed();
  }
  const unsigned char* first = sqlite3_column_text(quick, 0);
  const std::string answer = first ? reinterpret_cast<const char*>(first) : "";
  sqlite3_finalize(quick);
  if (answer != "ok") {
    fault = answer;
    return Verdict::Damaged;
  }

  int id = 0;
  int tables = 0;
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT (SELECT application_id FROM pragma_application_id), "
                             "(SELECT count(*) FROM sqlite_schema)", -1, &query, nullptr) != SQLITE_OK) {
    return failed();
  }
  const int step = sqlite3_step(query);
  if (step == SQLITE_ROW) {
    id = sqlite3_column_int(query, 0);
    tables = sqlite3_column_int(query, 1);
  }
  sqlite3_finalize(query);
  if (step != SQLITE_ROW) return failed();
  if (id != applicationId && !(id == 0 && tables == 0)) {
    fault = "a SQLite file of another program";
    return Verdict::Damaged;
  }
  return Verdict::Store;
}

void SettingsStore::moveAside(const std::string& fault, std::map<std::string, Value>& rescued) {
  const std::string aside = asideName(path);
  std::error_code code;
  fs::rename(path, aside, code);
  if (code) {
    log("SettingsStore: %s is not a usable settings store (%s) and cannot be moved aside (%s); "
        "keeping it untouched and running without saving",
        path.c_str(), fault.c_str(), code.message().c_str());
    return;
  }
  // The journal files belong to the broken file: they go with it, or they would be replayed
  // into the fresh store.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ignored;
    if (fs::exists(path + suffix, ignored)) fs::rename(path + suffix, aside + suffix, ignored);
  }
  log("SettingsStore: %s is not a usable settings store (%s); moved it to %s and started a fresh store",
      path.c_str(), fault.c_str(), aside.c_str());

  // What a plain read of the damaged table still returns is the player's: carry it over. A file
  // of another program has nothing of ours.
  const std::string ours = "SELECT key, type, value FROM settings "
                          "WHERE (SELECT application_id FROM pragma_application_id) = " +
                          std::to_string(applicationId);
  sqlite3* broken = nullptr;
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_open_v2(fileUri(aside, "?immutable=1").c_str(), &broken, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                      nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(broken, ours.c_str(), -1, &rows, nullptr) == SQLITE_OK) {
    while (sqlite3_step(rows) == SQLITE_ROW) {
      const unsigned char* key = sqlite3_column_text(rows, 0);
      Value value;
      if (key && columnValue(rows, 1, value)) rescued[reinterpret_cast<const char*>(key)] = std::move(value);
    }
  }
  sqlite3_finalize(rows);
  sqlite3_close(broken);
}

bool SettingsStore::columnValue(sqlite3_stmt* row, int typeColumn, Value& out) {
  // A type the store never writes is not a value of ours: treated as absent.
  const int type = sqlite3_column_int(row, typeColumn);
  if (type < static_cast<int>(Type::Bool) || type > static_cast<int>(Type::String)) return false;
  out.type = static_cast<Type>(type);
  if (out.type == Type::String) {
    const unsigned char* text = sqlite3_column_text(row, typeColumn + 1);
    out.text.assign(text ? reinterpret_cast<const char*>(text) : "",
                    static_cast<size_t>(sqlite3_column_bytes(row, typeColumn + 1)));
  } else {
    out.number = sqlite3_column_int64(row, typeColumn + 1);
  }
  return true;
}

void SettingsStore::openInMemory() {
  persistent = false;
  writable = true;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK || !prepare()) {
    log("SettingsStore: cannot even open a store in memory; settings are not kept");
    closeDatabase();
    return;
  }
  if (currentHealth == Health::Saving) currentHealth = Health::NotSaving;
  log("SettingsStore: progress is kept in memory only for this run");
}

bool SettingsStore::prepare() {
  const unsigned flags = SQLITE_PREPARE_PERSISTENT;
  if (writable) {
    // Each step writes only when it changes something, so a healthy store on a full disk opens.
    const std::string setup =
        "PRAGMA journal_mode=WAL;"
        // WAL with NORMAL sync: a commit survives the process dying at any point; only a power
        // loss may drop the last commits, never the file's consistency.
        "PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS settings ("
        "  key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID;";
    char* error = nullptr;
    if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      log("SettingsStore: cannot prepare %s: %s", path.c_str(), error ? error : "unknown error");
      sqlite3_free(error);
      return false;
    }
    sqlite3_stmt* id = nullptr;
    int stored = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &id, nullptr) == SQLITE_OK &&
        sqlite3_step(id) == SQLITE_ROW) {
      stored = sqlite3_column_int(id, 0);
    }
    sqlite3_finalize(id);
    if (stored != applicationId) exec(db, ("PRAGMA application_id=" + std::to_string(applicationId)).c_str());
    if (sqlite3_prepare_v3(db,
                           "INSERT INTO settings (key, type, value) VALUES (?1, ?2, ?3) "
                           "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value",
                           -1, flags, &upsertStatement, nullptr) != SQLITE_OK) {
      log("SettingsStore: cannot prepare %s: %s", path.c_str(), sqlite3_errmsg(db));
      return false;
    }
  }
  const int rc = sqlite3_prepare_v3(db, "SELECT type, value FROM settings WHERE key = ?1", -1, flags,
                                    &selectStatement, nullptr);
  // A read-only file that was created but never written has no table: every key reads its default.
  if (rc != SQLITE_OK && writable) {
    log("SettingsStore: cannot prepare %s: %s", path.c_str(), sqlite3_errmsg(db));
    return false;
  }
  return true;
}

bool SettingsStore::read(const std::string& key, Value& out) {
  const auto pending = waiting.find(key);
  if (pending != waiting.end()) {
    out = pending->second;
    return true;
  }
  if (!selectStatement) return false;
  sqlite3_reset(selectStatement);
  sqlite3_bind_text(selectStatement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(selectStatement);
  const bool found = rc == SQLITE_ROW && columnValue(selectStatement, 0, out);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) log("SettingsStore: cannot read %s: %s", key.c_str(), sqlite3_errmsg(db));
  sqlite3_reset(selectStatement);
  return found;
}

bool SettingsStore::hasKey(const std::string& key) {
  Value ignored;
  return read(key, ignored);
}

bool SettingsStore::getBool(const std::string& key, bool defaultValue) {
  Value value;
  if (!read(key, value)) return defaultValue;
  if (value.type == Type::String) {
    log("SettingsStore: %s holds text, not a flag; using the default", key.c_str());
    return defaultValue;
  }
  return value.number != 0;
}

int SettingsStore::getInt(const std::string& key, int defaultValue, ValueRange range) {
  Value value;
  if (!read(key, value)) return defaultValue;
  if (value.type == Type::String) {
    log("SettingsStore: %s holds text, not a number; using the default", key.c_str());
    return defaultValue;
  }
  // Values come from other programs and the cloud too: beyond the int range is its nearest end.
  const long long clamped = std::clamp<long long>(value.number, INT_MIN, INT_MAX);
  if (clamped < range.low || clamped > range.high) {
    const int used = clamped > range.high ? range.high : defaultValue;
    if (refusedKeys.insert(key).second) {
      log("SettingsStore: %s holds %lld, outside %d to %d; using %d", key.c_str(), value.number, range.low,
          range.high, used);
    }
    return used;
  }
  return static_cast<int>(clamped);
}

std::string SettingsStore::getString(const std::string& key, const std::string& defaultValue) {
  Value value;
  if (!read(key, value)) return defaultValue;
  if (value.type != Type::String) {
    log("SettingsStore: %s holds a number, not text; using the default", key.c_str());
    return defaultValue;
  }
  return value.text;
}

void SettingsStore::setBool(const std::string& key, bool value) { write(key, Value{Type::Bool, value ? 1 : 0, {}}); }

void SettingsStore::setInt(const std::string& key, int value) { write(key, Value{Type::Int, value, {}}); }

void SettingsStore::setString(const std::string& key, const std::string& value) {
  write(key, Value{Type::String, 0, value});
}

int SettingsStore::addInt(const std::string& key, int delta, int defaultValue, ValueRange range) {
  // The read, the sum and the write hold the file's write lock together: a second program
  // adding at the same moment waits, then adds to this sum.
  const bool begun = db && upsertStatement && exec(db, "BEGIN IMMEDIATE");
  const long long sum = static_cast<long long>(getInt(key, defaultValue, range)) + delta;
  const int result = static_cast<int>(std::clamp<long long>(sum, range.low, range.high));
  refusedKeys.erase(key);
  waiting[key] = Value{Type::Int, result, {}};
  commitWaiting(begun);
  return result;
}

void SettingsStore::write(const std::string& key, Value value) {
  refusedKeys.erase(key);
  waiting[key] = std::move(value);
  commitWaiting(false);
}

bool SettingsStore::commitWaiting(bool begun) {
  if (!upsertStatement) {
    if (!waiting.empty() && currentHealth == Health::Saving) setHealth(Health::NotSaving);
    setHealth(currentHealth);
    return false;
  }
  int rc = begun || exec(db, "BEGIN IMMEDIATE") ? SQLITE_OK : sqlite3_errcode(db);
  for (auto entry = waiting.begin(); rc == SQLITE_OK && entry != waiting.end(); ++entry) {
    const Value& value = entry->second;
    sqlite3_reset(upsertStatement);
    sqlite3_bind_text(upsertStatement, 1, entry->first.data(), static_cast<int>(entry->first.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(upsertStatement, 2, static_cast<int>(value.type));
    if (value.type == Type::String) {
      sqlite3_bind_text(upsertStatement, 3, value.text.data(), static_cast<int>(value.text.size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int64(upsertStatement, 3, value.number);
    }
    if (sqlite3_step(upsertStatement) != SQLITE_DONE) rc = sqlite3_errcode(db);
    sqlite3_reset(upsertStatement);
  }
  if (rc == SQLITE_OK && !exec(db, "COMMIT")) rc = sqlite3_errcode(db);
  if (rc != SQLITE_OK) {
    const std::string why = sqlite3_errmsg(db);
    if (!sqlite3_get_autocommit(db)) exec(db, "ROLLBACK");
    const Health health = healthAfterFailedWrite(rc);
    if (health != currentHealth) {
      log("SettingsStore: cannot save to %s: %s; %zu value(s) wait in memory and are tried again with the next write",
          path.c_str(), why.c_str(), waiting.size());
    }
    setHealth(health);
    return false;
  }
  waiting.clear();
  if (currentHealth != Health::Saving) log("SettingsStore: %s takes writes again; progress is saved", path.c_str());
  setHealth(Health::Saving);
  return true;
}

void SettingsStore::setHealth(Health health) {
  if (health != currentHealth) announced = false;
  currentHealth = health;
  if (health == Health::Saving || announced || !listener) return;
  announced = true;
  listener(health);
}

void SettingsStore::setHealthListener(HealthListener newListener) {
  listener = std::move(newListener);
  setHealth(currentHealth);
}

}  // namespace engine
