#pragma once
// What the shell hands the hub's command handler for one page call, and the shell's
// own wording of its standard errors.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/events.hpp"
#include "common/result.hpp"

namespace jorv::shell {

// A handle to the running shell, taken from the calling window: emits events to the
// page and reaches the path resolver. Safe to use from any thread.
class AppHandle : public EventEmitter {
 public:
  // The user's Desktop folder, or the resolver's error text.
  virtual Result<std::filesystem::path> desktop_dir() = 0;
};

// Answers one call exactly once; later answers are ignored. Safe from any thread: the
// answer is carried to the main thread by the shell.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string json_text) = 0;
  // The page's promise rejects with this JSON value.
  virtual void reject(nlohmann::json value) = 0;
};

struct Call {
  std::string command;
  nlohmann::json args;  // always an object
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<Responder> responder;
};

// Called on the main thread for every page call that is not one of the shell's own
// operations. Returns false when it does not handle the name; the shell then rejects
// the call with not_found_error.
using CommandHandler = std::function<bool(Call& call)>;

// The shell's standard errors.
std::string not_found_error(std::string_view command);
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);
// The path resolver's text for a folder it cannot find.
std::string unknown_path_error();

}  // namespace jorv::shell
