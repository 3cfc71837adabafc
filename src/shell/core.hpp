#pragma once
// The window-free heart of the shell: it routes each page call to a shell operation (after
// the permission check), a component or the command handler, keeps the page's event
// subscriptions, channels and resources, and gives out the application handle. The
// window system reaches it through WindowBackend.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/call.hpp"
#include "shell/component.hpp"
#include "shell/hub_context.hpp"

namespace jorv::shell {

// Where a call came from.
struct CallOrigin {
  std::string window_label;
  bool embedded_page = false;  // served from the app's own origin
};

// What the core needs from the window system. Called on the main thread, except post.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() = 0;
  virtual void close() = 0;
  virtual Status start_dragging() = 0;
  virtual void run_page_script(std::string script) = 0;
  // Runs fn on the main thread; safe from any thread.
  virtual void post(std::function<void()> fn) = 0;
  virtual void exit_process(int status) = 0;
};

// The name under which the page calls a shell operation: area, "|", operation.
inline constexpr char kOperationSeparator = '|';

// The call name carried by a command channel URL: channel_base followed by the name exactly
// as the page writes it (JavaScript's encodeURIComponent), decoded once. Any other spelling
// of a name (escapes the page would not write, dot segments, a query) is nullopt, so only
// the exact name can reach a command.
std::optional<std::string> channel_call_name(std::string_view url, std::string_view channel_base);

// Compact JSON text of a value; text that is not UTF-8 is replaced, never thrown on.
std::string json_text(const nlohmann::json& value);

// Script run at document start that marks the page as running inside the shell and keeps
// the page's channel callbacks; channel_url is the command channel's base.
std::string marker_script(std::string_view channel_url);

// Script run at document start that makes elements marked data-jorv-drag-region move the
// window when pressed and maximize or restore it when double-clicked; the mark counts only
// on the pressed element itself, and "false" cancels it.
std::string drag_region_script();

class Core final : public ComponentHost {
 public:
  Core(HubContext context, std::vector<std::unique_ptr<Component>> components, CommandHandler handler,
       WindowBackend& backend);
  ~Core() override;

  // Sets the components up, in registration order; the first failure ends it.
  [[nodiscard]] Status setup();
  // Scripts the page gets at document start, the marker first.
  const std::vector<std::string>& page_scripts() const { return page_scripts_; }

  // Main thread. Answers through the responder exactly once.
  void handle_call(std::string_view name, nlohmann::json args, const CallOrigin& origin,
                   std::shared_ptr<Responder> responder);
  // Pushes an event to the page's listeners of that name; safe from any thread. The
  // payload keeps its keys in the order given.
  void emit(std::string event, nlohmann::ordered_json payload);
  std::shared_ptr<AppHandle> app_handle() { return app_handle_; }

  // ComponentHost
  const HubContext& context() const override { return context_; }
  std::uint32_t add_resource(std::shared_ptr<void> resource) override;
  std::shared_ptr<void> resource(std::uint32_t id) override;
  void send_to_channel(std::uint32_t channel_id, nlohmann::json message) override;
  void exit_process(int status) override;
  void add_page_script(std::string script) override;

 private:
  struct Subscription {
    std::string event;
    std::uint32_t channel = 0;
  };
  void shell_operation(std::string_view area, std::string_view operation, const nlohmann::json& args,
                       const CallOrigin& origin, const std::shared_ptr<Responder>& responder);
  bool core_operation(std::string_view area, std::string_view operation, const nlohmann::json& args,
                      Responder& responder);
  void deliver(const std::string& event, const nlohmann::ordered_json& payload);
  static std::string channel_script(std::uint32_t channel_id, const std::string& message_text);
  void post_to_channel(std::uint32_t channel_id, const std::string& message_text);

  HubContext context_;
  std::vector<std::unique_ptr<Component>> components_;
  CommandHandler handler_;
  WindowBackend& backend_;
  std::shared_ptr<AppHandle> app_handle_;
  std::vector<std::string> page_scripts_;

  std::map<std::uint32_t, Subscription> subscriptions_;  // main thread only
  std::uint32_t next_event_id_ = 1;

  std::mutex resources_mutex_;
  std::map<std::uint32_t, std::shared_ptr<void>> resources_;
  std::uint32_t next_resource_id_ = 1;
};

}  // namespace jorv::shell
