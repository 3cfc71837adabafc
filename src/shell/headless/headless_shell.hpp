#pragma once
// A shell without a window: events go to a stream as JSON lines, answers are kept for
// the caller to wait on.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/call.hpp"

namespace jorv::shell::headless {

// Writes whole lines to one stream from any thread; lines never interleave.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write_line(std::string_view line);

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

// Emits each event as the line {"event":NAME,"payload":...}; the Desktop folder comes
// from the path resolver.
class App final : public AppHandle {
 public:
  explicit App(LineWriter& out) : out_(out) {}
  // False, and nothing written, when the name is not UTF-8 or the payload is not JSON.
  bool emit(std::string_view event, std::string_view json_payload) override;
  Result<std::filesystem::path> desktop_dir() override;

 private:
  LineWriter& out_;
};

struct Answer {
  bool resolved = false;
  // The JSON text resolved with, or the compact text of the value rejected with.
  std::string json_text;
};

// Keeps the first answer; later ones are ignored.
class Responder final : public shell::Responder {
 public:
  void resolve(std::string json_text) override;
  void reject(nlohmann::json value) override;

  Answer wait();
  // Empty when no answer came in time.
  std::optional<Answer> wait_for(std::chrono::milliseconds timeout);

 private:
  void answer(Answer answer);

  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<Answer> answer_;
};

}  // namespace jorv::shell::headless
