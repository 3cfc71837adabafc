/*
 * Reads typed command arguments out of a call's JSON and looks commands up in the table. Each
 * reader fails with shell::argument_error text naming the command and key when a key is missing or
 * has the wrong JSON type. The product table is assembled on first use from the four area
 * registrars.
 */
#include "hub/command_table.hpp"

namespace jorv::hub {
namespace {

std::string missing(const shell::Call& call, const std::string& key) {
  return shell::argument_error(call.command, key, "missing required key " + key);
}

std::string mistyped(const shell::Call& call, const std::string& key, const nlohmann::json& value,
                     std::string_view expected) {
  return shell::argument_error(
      call.command, key, "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected));
}

const nlohmann::json* find_key(const shell::Call& call, const std::string& key) {
  // Arguments that are not a JSON object read as if every key were missing.
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> read_arg(const shell::Call& call, const StringArg& spec) {
  const nlohmann::json* value = find_key(call, spec.key);
  if (value == nullptr) return fail(missing(call, spec.key));
  if (!value->is_string()) return fail(mistyped(call, spec.key, *value, "a string"));
  return value->get<std::string>();
}

Result<bool> read_arg(const shell::Call& call, const BoolArg& spec) {
  const nlohmann::json* value = find_key(call, spec.key);
  if (value == nullptr) return fail(missing(call, spec.key));
  if (!value->is_boolean()) return fail(mistyped(call, spec.key, *value, "a boolean"));
  return value->get<bool>();
}

Result<std::vector<std::string>> read_arg(const shell::Call& call, const StringListArg& spec) {
  const nlohmann::json* value = find_key(call, spec.key);
  if (value == nullptr) return fail(missing(call, spec.key));
  if (!value->is_array()) return fail(mistyped(call, spec.key, *value, "a sequence of strings"));
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    // For ["a", 1] the second item rejects the whole call; items already read are dropped.
    if (!item.is_string()) return fail(mistyped(call, spec.key, item, "a string in the sequence"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Passes call.app through unchanged, even when it is null.
Result<std::shared_ptr<shell::AppHandle>> read_arg(const shell::Call& call, const AppArg&) { return call.app; }

Result<std::filesystem::path> read_arg(const shell::Call& call, const DesktopArg&) {
  // Without an application handle there is nothing to resolve the folder through.
  if (!call.app) return fail(shell::unknown_path_error());
  return call.app->desktop_dir();
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  // Names come out in the map's sorted order.
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

const CommandTable& product_commands() {
  // Areas register in this order, and a duplicate name keeps its first entry, so an earlier area
  // wins a clash.
  static const CommandTable table = [] {
    CommandTable t;
    add_native_commands(t);
    add_installer_commands(t);
    add_app_commands(t);
    add_mcp_commands(t);
    return t;
  }();
  return table;
}

}  // namespace jorv::hub
