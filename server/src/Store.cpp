#include "Store.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace nibblebox::server {
namespace {

// "NBSV": marks a SQLite file as this server's database.
constexpr int applicationId = 0x4E425356;

const char* const tables[] = {"leaves", "accounts", "refresh_tokens", "refresh_token_uses", "account_activity",
                              "players", "friendships", "social_tokens", "app_requests", "posts", "scores"};

const char schemaSql[] =
    "CREATE TABLE IF NOT EXISTS leaves (path TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS accounts (local_id TEXT PRIMARY KEY NOT NULL, player_id TEXT UNIQUE NOT NULL,"
    "  created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS refresh_tokens (hash TEXT PRIMARY KEY NOT NULL, local_id TEXT NOT NULL,"
    "  created INTEGER NOT NULL);"
    // When each account last signed in and last had its id token refreshed.
    "CREATE TABLE IF NOT EXISTS account_activity (local_id TEXT PRIMARY KEY NOT NULL, last_login INTEGER NOT NULL,"
    "  last_refresh INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS players (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, picture BLOB,"
    "  created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS friendships (a TEXT NOT NULL, b TEXT NOT NULL, PRIMARY KEY (a, b)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS social_tokens (hash TEXT PRIMARY KEY NOT NULL, player_id TEXT NOT NULL,"
    "  expires INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS app_requests (id TEXT PRIMARY KEY NOT NULL, sender TEXT NOT NULL,"
    "  recipients TEXT NOT NULL, message TEXT NOT NULL, created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS posts (id TEXT PRIMARY KEY NOT NULL, player_id TEXT NOT NULL, href TEXT NOT NULL,"
    "  quote TEXT NOT NULL, created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scores (board TEXT NOT NULL, local_id TEXT NOT NULL, score INTEGER NOT NULL,"
    "  updated INTEGER NOT NULL, PRIMARY KEY (board, local_id)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS scores_by_value ON scores (board, score DESC, updated);"
    // Derived from the leaves: each record's userFBid, the one child the rules let others query.
    "CREATE TABLE IF NOT EXISTS user_fbid (uid TEXT PRIMARY KEY NOT NULL, fbid TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS user_fbid_by_value ON user_fbid (fbid);";

// When each refresh token was last used. A table of its own, so that refresh_tokens keeps its
// columns and a damaged file of an earlier server still carries its tokens over. Made in one
// transaction with a use for each token already kept, dated now: the earlier server counted no
// uses, and a token refreshed yesterday must not be taken for one unused since it was made.
const char refreshTokenUsesSql[] =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE refresh_token_uses (hash TEXT PRIMARY KEY NOT NULL, last_used INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO refresh_token_uses (hash, last_used) SELECT hash, CAST(strftime('%s', 'now') AS INTEGER) FROM refresh_tokens;"
    "COMMIT;";

int code(int rc) { return rc & 0xff; }

// A full or read-only disk as SQLite reports it, in the words an operator looks for; empty when
// its result says something else.
std::string causeOf(const std::string& folder, int rc, int systemErrno) {
  // The system's errno is only fresh after a failure of the file itself.
  const bool fileFailed = rc == SQLITE_IOERR || rc == SQLITE_CANTOPEN;
  if (rc == SQLITE_FULL || (fileFailed && systemErrno == ENOSPC)) return "no space left on the disk of the data folder " + folder;
  if (rc == SQLITE_READONLY || rc == SQLITE_PERM ||
      (fileFailed && (systemErrno == EROFS || systemErrno == EACCES || systemErrno == EPERM))) {
    return "the data folder " + folder + " is read-only";
  }
  return "";
}

// The same, asked of the folder and the file themselves: SQLite often names only the symptom
// ("unable to open database file", "disk I/O error").
std::string probedCause(const std::string& file) {
  const std::string folder = fs::path(file).parent_path().string();
  const auto readOnly = [](const std::string& at) {
    return ::access(at.c_str(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM);
  };
  if (readOnly(folder)) return "the data folder " + folder + " is read-only";
  for (const std::string& one : {file, file + "-wal"}) {
    if (::access(one.c_str(), F_OK) == 0 && readOnly(one)) return one + " is read-only";
  }
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) == 0 && disk.f_bavail == 0) return "no space left on the disk of the data folder " + folder;
  return "";
}

// Why SQLite could not go on with the file, for the start-up message.
std::string startCause(sqlite3* db, const std::string& file) {
  const int rc = db ? code(sqlite3_errcode(db)) : SQLITE_CANTOPEN;
  const std::string said = causeOf(fs::path(file).parent_path().string(), rc, db ? sqlite3_system_errno(db) : 0);
  return said.empty() ? probedCause(file) : said;
}

std::string withCause(const std::string& cause, const std::string& detail) {
  return cause.empty() ? detail : cause + " (" + detail + ")";
}

std::string asideName(const std::string& path) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string candidate = path + ".broken-" + stamp;
  std::error_code ignored;
  for (int n = 2; fs::exists(candidate, ignored); ++n) candidate = path + ".broken-" + stamp + "-" + std::to_string(n);
  return candidate;
}

// The path as a file: URI, every byte outside the plain set escaped (a '?' or '#' in a folder
// name must stay part of the path).
std::string fileUri(const std::string& path) {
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
  return uri;
}

}  // namespace

Statement::Statement(sqlite3* db, const char* sql) : db(db) {
  if (!db || sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) failed = true;
}

Statement::~Statement() { sqlite3_finalize(statement); }

Statement& Statement::bind(int index, const std::string& text) {
  if (statement) sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, int64_t number) {
  if (statement) sqlite3_bind_int64(statement, index, number);
  return *this;
}

Statement& Statement::bindBlob(int index, const std::string& bytes) {
  if (statement) sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (statement) sqlite3_bind_null(statement, index);
  return *this;
}

Statement& Statement::reset() {
  if (statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }
  failed = statement == nullptr;
  return *this;
}

bool Statement::row() {
  if (!statement || failed) return false;
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) failed = true;
  return false;
}

bool Statement::run() {
  while (row()) {
  }
  return ok();
}

std::string Statement::text(int column) const {
  const void* bytes = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return bytes ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)) : std::string();
}

int64_t Statement::number(int column) const { return sqlite3_column_int64(statement, column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(statement, column) == SQLITE_NULL; }

Store::~Store() { close(); }

void Store::close() {
  if (db) sqlite3_close(db);
  db = nullptr;
}

bool Store::open(const std::string& dataDir, std::string& error) {
  std::error_code failure;
  fs::create_directories(dataDir, failure);
  if (failure) {
    const int why = failure.value();
    const std::string cause = why == ENOSPC                                    ? "no space left on the disk"
                              : why == EROFS || why == EACCES || why == EPERM ? "the folder it goes in is read-only"
                                                                              : "";
    error = "cannot create the data directory " + dataDir + ": " + withCause(cause, failure.message());
    return false;
  }
  // The folder holds the signing key and the players' data: its owner only.
  ::chmod(dataDir.c_str(), 0700);
  path = (fs::path(dataDir) / "nibblebox-server.sqlite").string();
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string fault;
    if (openAt(fault)) return true;
    if (fault.empty()) {
      error = lastProblem;
      return false;
    }
    if (attempt == 1) break;
    const std::string aside = moveAside(fault);
    if (aside.empty()) {
      error = path + " is damaged (" + fault + ") and cannot be moved aside; it is left untouched";
      return false;
    }
    if (openAt(fault)) {
      rescue(aside);
      return true;
    }
    break;
  }
  error = "cannot open " + path;
  return false;
}

// True when the file is open and ready; otherwise `fault` names a damage that moving the file
// aside cures, or is empty when the failure is about the moment (a lock, a permission), which
// the error in the log then names.
bool Store::openAt(std::string& fault) {
  fault.clear();
  close();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI,
                      nullptr) != SQLITE_OK) {
    lastProblem = "cannot open " + path + ": " + withCause(startCause(db, path), db ? sqlite3_errmsg(db) : "out of memory");
    close();
    return false;
  }
  ::chmod(path.c_str(), 0600);
  // No busy wait: a file held by another server is refused at once.
  sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
  bool answered = false;
  std::string verdict;
  {
    Statement check(db, "PRAGMA quick_check");
    answered = check.row();
    verdict = answered ? check.text(0) : "";
  }
  const int rc = code(sqlite3_errcode(db));
  if (!answered) {
    if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
      fault = sqlite3_errmsg(db);
    } else if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      lastProblem = path + " is held by another server; one data directory serves one server";
    } else {
      lastProblem = "cannot read " + path + ": " + withCause(startCause(db, path), sqlite3_errmsg(db));
    }
    close();
    return false;
  }
  if (verdict != "ok") {
    fault = verdict;
    close();
    return false;
  }
  int64_t id = -1, tables = 0;
  {
    Statement ask(db, "SELECT (SELECT application_id FROM pragma_application_id), (SELECT count(*) FROM sqlite_schema)");
    if (ask.row()) {
      id = ask.number(0);
      tables = ask.number(1);
    }
  }
  if (id < 0) {
    lastProblem = "cannot read " + path + ": " + withCause(startCause(db, path), sqlite3_errmsg(db));
    close();
    return false;
  }
  if (id != applicationId && !(id == 0 && tables == 0)) {
    fault = "a SQLite file of another program";
    close();
    return false;
  }
  std::string why;
  if (!schema(why)) {
    lastProblem = "cannot prepare " + path + ": " + withCause(startCause(db, path), why);
    close();
    return false;
  }
  return true;
}

bool Store::schema(std::string& error) {
  // WAL with NORMAL sync: a commit is in the log before the client hears of it, so a killed
  // server never takes back an acknowledged write; a power cut may drop the last commits, never
  // the file's consistency. FULL would sync every commit and here held the server to a few
  // hundred writes a second.
  const std::string setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA application_id=" +
                            std::to_string(applicationId) + ";" + schemaSql;
  char* message = nullptr;
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
  }
  bool countsUses = false;
  {
    Statement ask(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'refresh_token_uses'");
    countsUses = ask.row();
  }
  if (!countsUses && sqlite3_exec(db, refreshTokenUsesSql, nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

std::string Store::moveAside(const std::string& fault) {
  const std::string aside = asideName(path);
  std::error_code failure;
  fs::rename(path, aside, failure);
  if (failure) return "";
  // The journal belongs to the broken file: it goes with it, or it would be replayed into the new one.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ignored;
    if (fs::exists(path + suffix, ignored)) fs::rename(path + suffix, aside + suffix, ignored);
  }
  log(path + " is not a usable server database (" + fault + "); moved it to " + aside + " and started a fresh one");
  return aside;
}

void Store::rescue(const std::string& aside) {
  // What a plain read of each table still returns is the players': carry it over. A file of
  // another program has none of these tables, or not with these columns, and gives nothing.
  const std::string attach = "ATTACH DATABASE ?1 AS broken";
  Statement attaching(db, attach.c_str());
  attaching.bind(1, fileUri(aside) + "?mode=ro&immutable=1");
  if (!attaching.run()) return;
  int carried = 0;
  for (const char* table : tables) {
    const std::string copy = std::string("INSERT OR IGNORE INTO main.") + table + " SELECT * FROM broken." + table;
    if (sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) carried += sqlite3_changes(db);
  }
  sqlite3_exec(db, "DETACH DATABASE broken", nullptr, nullptr, nullptr);
  rescued = true;
  if (carried > 0) log("carried " + std::to_string(carried) + " row(s) over from the damaged database");
}

bool Store::transaction(const std::function<bool(sqlite3*)>& work) {
  if (!db) return false;
  std::string what;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    what = "cannot begin a write";
  } else if (work(db) && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    if (!outage.empty()) log("writes succeed again (they were refused: " + outage + ")");
    outage.clear();
    return true;
  } else {
    what = "a write failed and was rolled back";
  }
  // Read before the rollback, which answers for itself.
  const int rc = code(sqlite3_errcode(db));
  const int systemErrno = sqlite3_system_errno(db);
  const std::string message = sqlite3_errmsg(db);
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  std::string cause = causeOf(fs::path(path).parent_path().string(), rc, systemErrno);
  if (cause.empty() && (rc == SQLITE_IOERR || rc == SQLITE_CANTOPEN)) cause = probedCause(path);
  if (cause.empty()) {
    log(what + ": " + message);
    return false;
  }
  // A full or read-only disk refuses every write until someone acts on it: one line when the
  // first write is refused, not one per write, and one when writes succeed again.
  if (cause != outage) log(what + ": " + cause + " (" + message + "); writes are refused until that is cured");
  outage = cause;
  return false;
}

}  // namespace nibblebox::server
