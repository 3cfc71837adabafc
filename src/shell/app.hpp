#pragma once
// The application builder: components and the command handler are registered, then the
// application is built from the configuration context and run.
#include <memory>
#include <vector>

#include "common/result.hpp"
#include "shell/call.hpp"
#include "shell/component.hpp"
#include "shell/hub_context.hpp"

namespace jorv::shell {

class App {
 public:
  virtual ~App() = default;
  // Creates the window and runs the event loop on the calling (main) thread until the
  // window has closed or a component ends the process; gives the exit status.
  virtual int run() = 0;
};

class Builder {
 public:
  // The shell's defaults: no components, a handler that knows no command.
  Builder();
  Builder& component(std::unique_ptr<Component> component);
  Builder& command_handler(CommandHandler handler);
  // Lets a web driver control the window; ignored unless this is a development build.
  Builder& automation(bool enabled);
  [[nodiscard]] Result<std::unique_ptr<App>> build(HubContext context);

 private:
  std::vector<std::unique_ptr<Component>> components_;
  CommandHandler handler_;
  bool automation_ = false;
};

// The dialog component (area "dialog"): the folder picker.
std::unique_ptr<Component> make_dialog();

}  // namespace jorv::shell
