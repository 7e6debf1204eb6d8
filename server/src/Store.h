#pragma once
// The server's one SQLite file in its data directory: the database tree as leaves, the accounts,
// the social players and the leaderboards. WAL journal, every commit in the log before it is
// acknowledged, the file held exclusively so a second server cannot share it. Every SQL
// statement takes its values as bound parameters.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace nibblebox::server {

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const std::string& text);
  Statement& bind(int index, int64_t number);
  Statement& bindBlob(int index, const std::string& bytes);
  Statement& bindNull(int index);
  Statement& reset();  // for another run with new values
  bool row();   // steps; true while a row is there
  bool run();   // steps to the end; false on an error
  std::string text(int column) const;
  int64_t number(int column) const;
  bool isNull(int column) const;
  bool ok() const { return statement != nullptr && !failed; }

 private:
  sqlite3* db;
  sqlite3_stmt* statement = nullptr;
  bool failed = false;
};

class Store {
 public:
  using Log = std::function<void(const std::string&)>;
  explicit Store(Log log) : log(std::move(log)) {}
  ~Store();

  // Opens or creates the file; a damaged file is moved aside byte for byte (what can still be
  // read is carried over), a file held by another server is left alone and refused.
  bool open(const std::string& dataDir, std::string& error);
  void close();

  // Runs `work` in one transaction on the locked connection; committed when it returns true.
  bool transaction(const std::function<bool(sqlite3*)>& work);
  // The connection for reads, with the lock held by the caller through lock().
  sqlite3* handle() { return db; }
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex); }

  std::string path;
  bool rescued = false;  // rows were carried over from a damaged file: derived tables need rebuilding

 private:
  bool openAt(std::string& error);
  bool schema(std::string& error);
  std::string moveAside(const std::string& fault);
  void rescue(const std::string& aside);

  Log log;
  std::string lastProblem;
  std::string outage;  // why writes are refused now (a full or read-only disk); empty while they succeed
  sqlite3* db = nullptr;
  std::mutex mutex;
};

}  // namespace nibblebox::server
