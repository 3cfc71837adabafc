#pragma once
// Pushes a named event with a JSON payload to the page. Implemented by the shell;
// bodies that report progress receive one.
#include <string_view>

namespace jorv {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Safe to call from any thread. False when the event could not be delivered.
  virtual bool emit(std::string_view event, std::string_view json_payload) = 0;
};

}  // namespace jorv
