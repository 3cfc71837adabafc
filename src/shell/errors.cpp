/*
 * Builds the plain-text reasons calls are rejected with; for example,
 * argument_error("event|listen", "handler", "expected a channel") gives "invalid args `handler`
 * for command `event|listen`: expected a channel".
 */
#include "shell/call.hpp"

namespace jorv::shell {

std::string not_found_error(std::string_view command) { return "command " + std::string(command) + " not found"; }

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string unknown_path_error() { return "unknown path"; }

}  // namespace jorv::shell
