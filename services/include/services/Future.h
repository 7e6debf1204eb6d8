#pragma once
// The answer to one request, polled by the main thread: pending until the reply is in, then
// completed with an error (a code and a message) or with a value (a JSON document). Copies share
// the answer. When the last copy goes, a request still under way is cancelled.

#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "engine/Http.h"

namespace services {

enum class FutureStatus { Pending, Complete, Invalid };

enum class ServiceError {
  None,
  Disconnected,      // no answer: the server is down, unreachable or the exchange timed out
  PermissionDenied,  // the rules or the sign-in refused it
  InvalidPath,       // the path or a key in it cannot be used (checked before sending)
  BadReply,          // an answer that is not what the protocol says (garbage, truncated)
  NotSignedIn,       // the request needs a signed-in user and there is none
  Failed,            // any other refusal by the server, with its message
};

class Future {
 public:
  struct State {
    bool done = false;
    ServiceError error = ServiceError::None;
    std::string message;
    rapidjson::Document value;
    engine::HttpHandle transfer;
  };

  Future() = default;
  explicit Future(std::shared_ptr<State> state) : state(std::move(state)) {}

  // Invalid for a default-made future; Pending until the answer; Complete after.
  FutureStatus status() const {
    if (!state) return FutureStatus::Invalid;
    return state->done ? FutureStatus::Complete : FutureStatus::Pending;
  }
  bool pending() const { return status() == FutureStatus::Pending; }
  // Meaningful once Complete: None with a value, or the error and its message.
  ServiceError error() const { return state ? state->error : ServiceError::None; }
  const std::string& errorMessage() const { return state ? state->message : empty().message; }
  // Null until Complete without an error; the value as the server sent it.
  const rapidjson::Value& value() const { return state && state->done && state->error == ServiceError::None ? state->value : empty().value; }
  bool succeeded() const { return status() == FutureStatus::Complete && error() == ServiceError::None; }

 private:
  static const State& empty() {
    static const State none;
    return none;
  }
  std::shared_ptr<State> state;
};

}  // namespace services
