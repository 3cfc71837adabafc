// A minimal MCP stdio server standing in for Lumenframe's companion: JSON-RPC 2.0, one
// message per line, with the tools allowed_roots and list_folder.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fs.hpp"

// The sample release this program belongs to, set by its build.
extern const char* const lumenframe_sample_version;

namespace {

using nlohmann::json;

// LUMENFRAME_ALLOWED_ROOTS: folders separated by ";", a folder holding ";" in double quotes.
std::vector<std::string> allowed_roots() {
  std::vector<std::string> roots;
  const auto env = jorv::platform::get_env("LUMENFRAME_ALLOWED_ROOTS");
  if (!env || env->empty()) return roots;
  const std::string& value = *env;
  // i sits on the first character of a root, or just after a quoted root's closing quote.
  std::size_t i = 0;
  // Using <= lets a trailing ";" give one last empty root, which is then dropped; "a;" yields only
  // "a".
  while (i <= value.size()) {
    std::string root;
    if (i < value.size() && value[i] == '"') {
      const std::size_t close = value.find('"', i + 1);
      // An unclosed quote takes the rest of the value as the root; "\"C:/a;b\";D:/c" gives C:/a;b
      // and D:/c.
      root = value.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
      i = close == std::string::npos ? value.size() : close + 1;
    } else {
      const std::size_t sep = value.find(';', i);
      root = value.substr(i, sep == std::string::npos ? std::string::npos : sep - i);
      // i stops on the ";" itself, so the shared ++i below skips it.
      i = sep == std::string::npos ? value.size() : sep;
    }
    if (!root.empty()) roots.push_back(root);
    if (i >= value.size()) break;
    ++i;  // the ";"
  }
  return roots;
}

// Goes through u8string so names come out as UTF-8 bytes whatever the platform's native path
// encoding.
std::string text_of(const std::filesystem::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// Returns nullopt when the path cannot be made canonical, and callers treat that as not found.
std::optional<std::filesystem::path> canonical(const std::string& path) {
  auto canon = jorv::platform::canonical(jorv::platform::path_from_utf8(path));
  if (!canon) return std::nullopt;
  return std::move(*canon);
}

// Builds an MCP tool result with one text block for display and the isError flag;
// structuredContent is added only when structured is not null.
json text_result(const std::string& text, json structured, bool is_error) {
  json result = {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", is_error}};
  if (!structured.is_null()) result["structuredContent"] = std::move(structured);
  return result;
}

// Lists one root per line in the text and the same list as JSON in structuredContent; an unset
// variable gives empty text and an empty list.
json call_allowed_roots() {
  const auto roots = allowed_roots();
  std::string text;
  for (const auto& r : roots) text += r + "\n";
  return text_result(text, {{"allowed_roots", roots}}, false);
}

json call_list_folder(const json& arguments) {
  if (!arguments.is_object() || !arguments.contains("path") || !arguments["path"].is_string()) {
    return text_result("The argument path is required.", nullptr, true);
  }
  // Both the requested folder and each root are made canonical before comparing, so two spellings
  // of one folder still match.
  const auto folder = canonical(arguments["path"].get<std::string>());
  if (!folder || !jorv::platform::is_folder(*folder)) return text_result("Folder not found.", nullptr, true);
  const auto roots = allowed_roots();
  // Whole components only: /data/ab is not inside /data/a.
  const bool allowed = std::any_of(roots.begin(), roots.end(), [&](const std::string& r) {
    // A root that cannot be made canonical matches nothing.
    const auto root = canonical(r);
    return root && jorv::platform::path_starts_with(*folder, *root);
  });
  if (!allowed) return text_result("This folder is outside the allowed roots.", nullptr, true);

  std::vector<std::string> entries;
  std::error_code ec;
  // Iteration errors set ec instead of throwing; the check after the loop reports them.
  for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) {
    // Folders get a trailing slash so they can be told apart from files in the sorted list.
    entries.push_back(text_of(entry.path().filename()) + (entry.is_directory() ? "/" : ""));
  }
  if (ec) return text_result("Folder could not be read.", nullptr, true);
  // Entries are sorted by their UTF-8 bytes, so the order does not depend on the order the folder
  // returns them in.
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const auto& e : entries) text += e + "\n";
  return text_result(text, {{"path", text_of(*folder)}, {"entries", entries}}, false);
}

json tools_list() {
  return {{"tools", json::array({
                        {{"name", "allowed_roots"},
                         {"description", "The folders this server may read."},
                         {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}},
                        {{"name", "list_folder"},
                         {"description", "Lists the entries of a folder inside the allowed roots."},
                         {"inputSchema",
                          {{"type", "object"},
                           {"properties", {{"path", {{"type", "string"}}}}},
                           {"required", json::array({"path"})}}}},
                    })}};
}

// JSON-RPC error reply; the id is null when the request's id could not be read.
json error_reply(const json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// The reply to one message, or null for a notification.
json answer(const std::string& line) {
  // Parse errors get -32700 with a null id. A non-object, or one without a string method, gets
  // -32600 and echoes any id. A message without an id is a notification and gets no reply,
  // whatever its method.
  const json msg = json::parse(line, nullptr, false);
  if (msg.is_discarded()) return error_reply(nullptr, -32700, "Parse error");
  if (!msg.is_object() || !msg.contains("method") || !msg["method"].is_string()) {
    return error_reply(msg.is_object() && msg.contains("id") ? msg["id"] : json(), -32600, "Invalid Request");
  }
  if (!msg.contains("id")) return nullptr;
  const json& id = msg["id"];
  const std::string method = msg["method"];
  // A missing params becomes an empty object, but params of another type is kept, so each use
  // below checks is_object first.
  const json params = msg.value("params", json::object());
  json result;
  if (method == "initialize") {
    // Echoes the client's protocolVersion, or the default when none is sent.
    result = {{"protocolVersion", params.is_object() ? params.value("protocolVersion", "2025-06-18") : "2025-06-18"},
              {"capabilities", {{"tools", json::object()}}},
              {"serverInfo", {{"name", "lumenframe-mcp"}, {"version", lumenframe_sample_version}}}};
  } else if (method == "ping") {
    result = json::object();
  } else if (method == "tools/list") {
    result = tools_list();
  } else if (method == "tools/call") {
    const std::string name = params.is_object() ? params.value("name", "") : "";
    const json arguments = params.is_object() ? params.value("arguments", json::object()) : json::object();
    if (name == "allowed_roots") {
      result = call_allowed_roots();
    } else if (name == "list_folder") {
      result = call_list_folder(arguments);
    } else {
      // An unknown tool is answered as invalid params (-32602), while an unknown method gets
      // -32601.
      return error_reply(id, -32602, "Unknown tool: " + name);
    }
  } else {
    return error_reply(id, -32601, "Method not found");
  }
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
}

}  // namespace

// Reads one message per line until stdin ends; blank lines are skipped and a trailing CR is
// removed so CRLF input works.
int main() {
#ifdef _WIN32
  // Messages end in a line feed alone.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    json reply;
    try {
      reply = answer(line);
    } catch (const json::exception&) {
      const json msg = json::parse(line, nullptr, false);
      reply = error_reply(msg.is_object() && msg.contains("id") ? msg["id"] : json(), -32602, "Invalid params");
    }
    if (!reply.is_null()) {
      // Flushed after each reply so it reaches the client before the next line is read; invalid
      // UTF-8 in strings is replaced instead of making dump throw.
      std::cout << reply.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
    }
  }
  return 0;
}
