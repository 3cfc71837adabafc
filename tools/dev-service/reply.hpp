#pragma once
// A reply as the handlers build it, the faults that can bend it, and the writer that
// puts both on the wire.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace devservice {

struct FileSlice {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::optional<FileSlice> file;  // replaces body when set
  std::vector<std::pair<std::string, std::string>> headers;
};

Reply json_reply(int status, const nlohmann::json& value);
Reply error_reply(int status, const std::string& error);
Reply html_reply(int status, const std::string& html);

// A queued fault; see the README for the kinds.
struct Fault {
  std::string path;
  int count = 1;
  std::optional<Reply> reply;
  int delay_ms = 0;
  std::optional<std::uint64_t> truncate_after;
  std::uint64_t extra_bytes = 0;
  bool ignore_range = false;
  bool no_length = false;  // chunked, without Content-Length
};

// nullopt when the object is no valid fault.
std::optional<Fault> parse_fault(const nlohmann::json& value);

// Writes reply into res, cut short or lengthened as the fault says.
void write_reply(const Reply& reply, const Fault& fault, httplib::Response& res);

std::string html_escape(std::string_view text);

}  // namespace devservice
