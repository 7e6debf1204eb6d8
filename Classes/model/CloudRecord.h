#pragma once
#include <string>

// The progress store's narrow path into the player's record in the cloud database: whether a
// write can go there now, and a value write at a path below the record, sent and never waited
// for. The board model links no online client, so the writer is connected from above at start
// (the online services hand over their database client); without one, progress stays on this
// device.
class CloudRecord {
 public:
  // The root of every player's record.
  static constexpr const char* REF_USER = "users";

  // What the store needs of the cloud: whether the player's social session is open, and a
  // value write at a path.
  class Writer {
   public:
    virtual ~Writer() = default;
    virtual bool isSessionOpen() const = 0;
    // path: below the database root, e.g. "users/<uid>/score"; json: the value as JSON text.
    virtual void setValue(const std::string& path, const std::string& json) = 0;
  };

  static CloudRecord& shared();

  // True when a cloud user id is stored under "kFirebaseUID" and the social session is open.
  bool isWritable() const;

  // Writes a JSON value at pathBelowRecord inside the stored user's record, fire-and-forget.
  // Does nothing unless isWritable holds. While a restore of another account's record runs,
  // the writes go to that account's record, never to the one stored before.
  void setUserValue(const std::string& pathBelowRecord, const std::string& json);

  // Not owned; null disconnects the cloud.
  void setWriter(Writer* writer) { cloudWriter = writer; }

  // The record that the store's writes go to while a restore of another account's progress
  // runs; empty otherwise.
  void setRestoringRecord(const std::string& uid) { restoringRecord = uid; }

 private:
  CloudRecord() = default;

  Writer* cloudWriter = nullptr;
  std::string restoringRecord;
};
