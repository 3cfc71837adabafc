#pragma once
// A component registered with the shell builder (self-update, opener, dialog). It answers
// the page operations of its own area, for example "updater" with "check"; the shell
// checks the permission table before it hands a call over.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/call.hpp"

namespace jorv::shell {

struct HubContext;

// What the shell offers a component while it runs. Safe to use from any thread unless noted.
class ComponentHost {
 public:
  virtual ~ComponentHost() = default;
  virtual const HubContext& context() const = 0;
  // Resource table: objects the page holds by id and releases with resources "close".
  virtual std::uint32_t add_resource(std::shared_ptr<void> resource) = 0;
  virtual std::shared_ptr<void> resource(std::uint32_t id) = 0;
  // Sends one message to a callback channel the page passed as an argument.
  virtual void send_to_channel(std::uint32_t channel_id, nlohmann::json message) = 0;
  // Ends the hub process with this status once pending answers are flushed.
  virtual void exit_process(int status) = 0;
  // Adds a script that runs in the page at document start, before the page's own. Only
  // during setup.
  virtual void add_page_script(std::string /*script*/) {}
};

// Readers of the page's call arguments; nullopt when the key is absent or its value is of
// another kind. An id is a JSON integer from 0 to 2^32-1; a channel is {"__channel": id}.
std::optional<std::uint32_t> id_arg(const nlohmann::json& args, std::string_view key);
std::optional<std::uint32_t> channel_arg(const nlohmann::json& args, std::string_view key);

class Component {
 public:
  virtual ~Component() = default;
  virtual std::string_view area() const = 0;
  // Called once when the application is built, before the window exists.
  virtual Status setup(ComponentHost& host) = 0;
  // Called on the main thread; must not block it. Answers through the responder once.
  virtual void handle(std::string_view operation, const nlohmann::json& args, std::shared_ptr<Responder> responder) = 0;
};

}  // namespace jorv::shell
