// hubcmd NAME [ARGS-JSON]: runs one page command through the dispatcher and command
// layer on the headless shell. Prints one JSON line per event, then {"resolve":VALUE}
// or {"reject":TEXT}. Exit 0 resolved, 1 rejected, 2 usage.
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/build_config.hpp"
#include "hub/dispatcher.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "shell/call.hpp"
#include "shell/headless/headless_shell.hpp"

namespace {

constexpr int kResolved = 0;
constexpr int kRejected = 1;
constexpr int kUsage = 2;

int usage(const std::string& why) {
  std::cerr << "hubcmd: " << why << "\nusage: hubcmd NAME [ARGS-JSON]\n";
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace jorv;
  install_build_config(compiled_build_config());
  // As the hub: what the commands start is waited for, also when the caller ignores SIGCHLD.
  platform::reap_own_children();
  // The hub's commands run here in the hub's place: what they name of the hub (the
  // launcher beside it, a shortcut's target) is the hub built with this tool.
  platform::act_for_hub(JORV_BUILT_HUB);

  if (argc < 2 || argc > 3) return usage("expected a command name and at most one JSON object of arguments");
  nlohmann::json args = nlohmann::json::object();
  if (argc == 3) {
    args = nlohmann::json::parse(argv[2], nullptr, false);
    if (args.is_discarded() || !args.is_object()) return usage("ARGS-JSON must be a JSON object");
  }

  shell::headless::LineWriter out(std::cout);
  auto responder = std::make_shared<shell::headless::Responder>();
  shell::Call call{argv[1], std::move(args), std::make_shared<shell::headless::App>(out), responder};
  const std::string name = call.command;
  if (!hub::dispatch_ipc_command(call)) responder->reject(shell::not_found_error(name));

  const shell::headless::Answer answer = responder->wait();
  out.write_line(std::string(answer.resolved ? "{\"resolve\":" : "{\"reject\":") + answer.json_text + "}");
  return answer.resolved ? kResolved : kRejected;
}
