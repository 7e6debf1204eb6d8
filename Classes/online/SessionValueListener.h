#pragma once
// The listener of one player's cloud record: hands each value of the record (with the
// record's key) to its callable, until the sign-in that made it detaches it.

#include <rapidjson/document.h>

#include <functional>
#include <string>

class SessionValueListener {
 public:
  using Callable = std::function<void(SessionValueListener* listener, const std::string& key, const rapidjson::Value& value)>;

  explicit SessionValueListener(Callable callable) : callable(std::move(callable)) {}
  virtual ~SessionValueListener();

  // `value` is null when there is no record at the listened path.
  virtual void OnValueChanged(const std::string& key, const rapidjson::Value& value);
  virtual void OnCancelled(int error, const std::string& message);

  // No later value reaches the callable (the handler has what it needs).
  void detach() { detached = true; }
  bool isDetached() const { return detached; }

 private:
  Callable callable;
  bool detached = false;
};
