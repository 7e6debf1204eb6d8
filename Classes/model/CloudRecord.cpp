#include "CloudRecord.h"

#include "PlayerStats.h"
#include "engine/Log.h"

namespace {

// The user id comes from the sign-in service and becomes a path segment: it must not be able
// to point the write at another place in the database.
bool isSafeRecordKey(const std::string& key) {
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '.' || c == '#' || c == '$' || c == '[' || c == ']') return false;
  }
  return !key.empty();
}

}  // namespace

CloudRecord& CloudRecord::shared() {
  static CloudRecord instance;
  return instance;
}

bool CloudRecord::isWritable() const {
  return cloudWriter != nullptr && cloudWriter->isSessionOpen() && !PlayerStats::getFirebaseUID().empty();
}

void CloudRecord::setUserValue(const std::string& pathBelowRecord, const std::string& json) {
  if (!isWritable()) return;
  // During a restore of another account's record the store's writes belong to that record: the
  // one stored before must keep what it had.
  const std::string uid = restoringRecord.empty() ? PlayerStats::getFirebaseUID() : restoringRecord;
  if (!isSafeRecordKey(uid)) {
    engine::log("Firebase Helper: the stored user id is not a valid record key; not writing %s", pathBelowRecord.c_str());
    return;
  }
  cloudWriter->setValue(std::string(REF_USER) + "/" + uid + "/" + pathBelowRecord, json);
}
