/*
 * Keeps typed settings under text keys in a SQLite file. The constructor opens and checks that
 * file; one that is not a usable store is moved aside for a fresh one, and when the disk cannot be
 * used the settings live in memory for the run. Both ways go through prepare, which creates the
 * table and compiles the two statements shared by all reads and writes. Getters go through find
 * and reset its statement when done, while setters go through write. Without those statements,
 * reads give the defaults and writes do nothing.
 */
#include "engine/SettingsStore.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

// "NBBX": marks a SQLite file as this game's settings store.
constexpr int applicationId = 0x4E424258;

std::unique_ptr<SettingsStore>& sharedSlot() {
  static std::unique_ptr<SettingsStore> store;
  return store;
}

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
  // A second file set aside within the same second gets -2, the next one -3.
  for (int n = 2; fs::exists(candidate, ignored); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

}  // namespace

SettingsStore& SettingsStore::shared() {
  std::unique_ptr<SettingsStore>& slot = sharedSlot();
  if (!slot) slot = std::make_unique<SettingsStore>(FileUtils::writableDirectory() + "/" + fileName);
  return *slot;
}

// Destroys the store, so references obtained from shared() must not be used afterwards. The next
// shared() call opens a new one.
void SettingsStore::closeShared() { sharedSlot().reset(); }

SettingsStore::SettingsStore(const std::string& filePath) : path(filePath) {
  if (!openFile()) openInMemory();
}

SettingsStore::~SettingsStore() { closeDatabase(); }

// Statements go first, because sqlite3_close refuses a connection that still has any. Clearing the
// pointers makes a second call harmless, such as the destructor's after a failed open, and is also
// what turns find and write off.
void SettingsStore::closeDatabase() {
  sqlite3_finalize(selectStatement);
  sqlite3_finalize(upsertStatement);
  selectStatement = upsertStatement = nullptr;
  if (db) sqlite3_close(db);
  db = nullptr;
}

bool SettingsStore::openFile() {
  // The first try takes the file as it is; the second runs only after moveAside has freed the
  // path, so SQLite creates a new file there.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      log("SettingsStore: cannot open %s: %s", path.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
      // A failed open can still hand back a handle, which has to be closed too.
      closeDatabase();
      return false;
    }
    sqlite3_busy_timeout(db, 2000);
    std::string fault;
    const bool isStore = checkIsStore(fault);
    // Read before closeDatabase drops the handle. The mask reduces extended codes to their primary
    // one, so every kind of busy matches.
    const int code = sqlite3_errcode(db) & 0xff;
    if (!isStore && (code == SQLITE_BUSY || code == SQLITE_LOCKED)) {
      // Another program holds the file: it is not broken, so it is neither moved nor touched.
      log("SettingsStore: %s is locked by another program (%s); not using it for this run", path.c_str(),
          fault.c_str());
      closeDatabase();
      return false;
    }
    if (isStore) {
      if (!prepare()) {
        closeDatabase();
        return false;
      }
      persistent = true;
      return true;
    }
    // The connection must be closed before the file is renamed under it.
    closeDatabase();
    if (attempt == 1) break;  // a fresh file that fails the check: give up on the disk
    moveAside(fault);
    std::error_code ignored;
    if (fs::exists(path, ignored)) return false;  // could not move it: never overwrite it
  }
  return false;
}

// True when the open file is a healthy store of ours, or an empty file that becomes one.
bool SettingsStore::checkIsStore(std::string& fault) {
  sqlite3_stmt* check = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK) {
    fault = sqlite3_errmsg(db);
    return false;
  }
  int rc = sqlite3_step(check);
  const bool healthy = rc == SQLITE_ROW &&
                       std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
  // The text belongs to the statement, so it is copied into fault before the finalize below frees
  // it.
  if (!healthy) fault = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0)) : sqlite3_errmsg(db);
  sqlite3_finalize(check);
  if (!healthy) return false;

  int id = 0;
  int tables = 0;
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT (SELECT application_id FROM pragma_application_id), "
                             "(SELECT count(*) FROM sqlite_schema)", -1, &query, nullptr) != SQLITE_OK) {
    fault = sqlite3_errmsg(db);
    return false;
  }
  if (sqlite3_step(query) == SQLITE_ROW) {
    id = sqlite3_column_int(query, 0);
    tables = sqlite3_column_int(query, 1);
  }
  sqlite3_finalize(query);
  // An id of 0 with no tables is a new or empty file, which prepare will stamp with our id. An id
  // of 0 with three tables is somebody else's database and is refused before anything is written
  // to it.
  if (id != applicationId && !(id == 0 && tables == 0)) {
    fault = "a SQLite file of another program";
    return false;
  }
  return true;
}

void SettingsStore::moveAside(const std::string& fault) {
  const std::string aside = asideName(path);
  std::error_code code;
  fs::rename(path, aside, code);
  if (code) {
    log("SettingsStore: %s is not a usable settings store (%s) and cannot be moved aside (%s); "
        "keeping it untouched and running without saving",
        path.c_str(), fault.c_str(), code.message().c_str());
    // The file is still at its path, which openFile notices and takes as the sign to give up on
    // the disk.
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
}

void SettingsStore::openInMemory() {
  persistent = false;
  // If this fails as well, the object stays usable: with both statements null, getters return
  // their defaults.
  if (sqlite3_open(":memory:", &db) != SQLITE_OK || !prepare()) {
    log("SettingsStore: cannot even open a store in memory; settings are not kept");
    closeDatabase();
    return;
  }
  log("SettingsStore: progress is kept in memory only for this run");
}

// Runs on existing stores as well as new ones, so the table is created only if absent. On failure
// one statement may already be compiled; both callers then call closeDatabase, which finalizes it.
bool SettingsStore::prepare() {
  const std::string setup =
      "PRAGMA journal_mode=WAL;"
      // WAL with NORMAL sync: a commit survives the process dying at any point; only a power
      // loss may drop the last commits, never the file's consistency.
      "PRAGMA synchronous=NORMAL;"
      "PRAGMA application_id=" + std::to_string(applicationId) + ";"
      "CREATE TABLE IF NOT EXISTS settings ("
      "  key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID;";
  char* error = nullptr;
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    log("SettingsStore: cannot prepare %s: %s", path.c_str(), error ? error : "unknown error");
    sqlite3_free(error);
    return false;
  }
  const unsigned flags = SQLITE_PREPARE_PERSISTENT;
  if (sqlite3_prepare_v3(db, "SELECT type, value FROM settings WHERE key = ?1", -1, flags, &selectStatement,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db,
                         "INSERT INTO settings (key, type, value) VALUES (?1, ?2, ?3) "
                         "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value",
                         -1, flags, &upsertStatement, nullptr) != SQLITE_OK) {
    log("SettingsStore: cannot prepare %s: %s", path.c_str(), sqlite3_errmsg(db));
    return false;
  }
  return true;
}

// On true the statement stands on the row, with the type in column 0 and the value in column 1,
// and the caller must reset it after reading. On false it is already reset. A read error is logged
// and then looks like a missing key, so getters fall back to their defaults.
bool SettingsStore::find(const std::string& key) {
  if (!selectStatement) return false;
  // SQLite refuses to bind to a statement that is in the middle of a run.
  sqlite3_reset(selectStatement);
  sqlite3_bind_text(selectStatement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(selectStatement);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) log("SettingsStore: cannot read %s: %s", key.c_str(), sqlite3_errmsg(db));
  sqlite3_reset(selectStatement);
  return false;
}

bool SettingsStore::hasKey(const std::string& key) {
  const bool found = find(key);
  if (found) sqlite3_reset(selectStatement);
  return found;
}

bool SettingsStore::getBool(const std::string& key, bool defaultValue) {
  if (!find(key)) return defaultValue;
  bool value = defaultValue;
  // Flags and numbers are interchangeable: after setInt with 5 this gives true, and getInt after
  // setBool with true gives 1. Stored text is not converted, so "1" gives the default.
  if (static_cast<Type>(sqlite3_column_int(selectStatement, 0)) != Type::String) {
    value = sqlite3_column_int64(selectStatement, 1) != 0;
  } else {
    log("SettingsStore: %s holds text, not a flag; using the default", key.c_str());
  }
  sqlite3_reset(selectStatement);
  return value;
}

int SettingsStore::getInt(const std::string& key, int defaultValue) {
  if (!find(key)) return defaultValue;
  int value = defaultValue;
  if (static_cast<Type>(sqlite3_column_int(selectStatement, 0)) != Type::String) {
    value = sqlite3_column_int(selectStatement, 1);
  } else {
    log("SettingsStore: %s holds text, not a number; using the default", key.c_str());
  }
  sqlite3_reset(selectStatement);
  return value;
}

std::string SettingsStore::getString(const std::string& key, const std::string& defaultValue) {
  if (!find(key)) return defaultValue;
  std::string value = defaultValue;
  if (static_cast<Type>(sqlite3_column_int(selectStatement, 0)) == Type::String) {
    // The text is fetched before its byte count, so that the count refers to this UTF-8 form.
    // Using the count keeps any zero bytes inside the value.
    const unsigned char* text = sqlite3_column_text(selectStatement, 1);
    value.assign(text ? reinterpret_cast<const char*>(text) : "",
                 static_cast<size_t>(sqlite3_column_bytes(selectStatement, 1)));
  } else {
    log("SettingsStore: %s holds a number, not text; using the default", key.c_str());
  }
  sqlite3_reset(selectStatement);
  return value;
}

// A key takes the type of its last write: after setBool on a key that held text, getString returns
// its default.
void SettingsStore::setBool(const std::string& key, bool value) { write(key, Type::Bool, nullptr, value ? 1 : 0); }

void SettingsStore::setInt(const std::string& key, int value) { write(key, Type::Int, nullptr, value); }

void SettingsStore::setString(const std::string& key, const std::string& value) {
  write(key, Type::String, &value, 0);
}

// Inserts the key or replaces both its type and value. A null text means number is stored; an
// empty string is still text, since only the pointer is tested. The setters return nothing, so a
// failed write shows up only in the log.
void SettingsStore::write(const std::string& key, Type type, const std::string* text, long long number) {
  if (!upsertStatement) return;
  sqlite3_reset(upsertStatement);
  sqlite3_bind_text(upsertStatement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(upsertStatement, 2, static_cast<int>(type));
  if (text) {
    sqlite3_bind_text(upsertStatement, 3, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_int64(upsertStatement, 3, number);
  }
  if (sqlite3_step(upsertStatement) != SQLITE_DONE) {
    log("SettingsStore: cannot store %s in %s: %s", key.c_str(), path.c_str(), sqlite3_errmsg(db));
  }
  // Ends the run, so the statement does not stay active between writes.
  sqlite3_reset(upsertStatement);
}

}  // namespace engine
