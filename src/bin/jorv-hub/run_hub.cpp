#include "bin/jorv-hub/run_hub.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app_management/launch.hpp"
#include "bin/jorv-hub/embedded_files.hpp"
#include "common/build_config.hpp"
#include "hub/dispatcher.hpp"
#include "hub/hub_context.hpp"
#include "shell/app.hpp"
#include "shell/opener.hpp"
#include "shell/updater/updater_component.hpp"

namespace jorv::hub {
namespace {

constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads of the command layer may still be busy; they must not hold the exit up.
  std::_Exit(status);
}

[[noreturn]] void fail_start(const std::string& error) {
  std::fputs(("error while running JORV Hub: " + error + "\n").c_str(), stderr);
  end_process(101);
}

// The configuration is built on a thread of its own with an 8 MiB stack (std::thread
// cannot set one) and joined at once.
Result<shell::HubContext> build_configuration() {
  struct Job {
    std::optional<Result<shell::HubContext>> result;
  } job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return fail("the configuration thread could not be started");
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, kConfigurationStack);
  if (rc == 0)
    rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
          auto* job = static_cast<Job*>(data);
          try {
            job->result = build_hub_context(page_files(), window_icon_rgba());
          } catch (...) {
            // No result: start-up ends with "building the configuration stopped unexpectedly".
          }
          return nullptr;
        },
        &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("the configuration thread could not be started");
  pthread_join(thread, nullptr);
  if (!job.result) return fail("building the configuration stopped unexpectedly");
  return std::move(*job.result);
}

}  // namespace

void run_hub(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);

  // Byte for byte, so an argument that is not valid UTF-8 never matches. A failed launch
  // is not reported: the hub opens as without arguments, where the user can repair.
  if (args.size() == 1 && args.front() == "--launch-lumenframe") {
    args.clear();
    if (app_management::launch_app()) return;
  }

  // Only a development build lets a web driver take the window; a release build ignores
  // every argument.
  bool automation = build_config().dev_build && std::find(args.begin(), args.end(), "--automation") != args.end();
  args.clear();

  shell::Builder builder;
  builder.component(shell::make_updater_component());
  builder.component(shell::make_opener());
  builder.component(shell::make_dialog());
  builder.command_handler(dispatch_ipc_command);
  builder.automation(automation);

  auto context = build_configuration();
  if (!context) fail_start(context.error());
  auto app = builder.build(std::move(*context));
  if (!app) fail_start(app.error());
  end_process((*app)->run());
}

}  // namespace jorv::hub
