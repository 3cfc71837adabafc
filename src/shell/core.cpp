/*
 * Implements the shell core: a page call enters handle_call, which turns away calls from anything
 * but the app's own page and arguments that are not objects. It then sends names holding '|' to
 * shell_operation and all others to the command handler. shell_operation checks the permission
 * table and any URL scope, then tries the built-in window, app, event, path and resources
 * operations before the first component whose area matches. Event subscriptions are touched on the
 * main thread only, while the resource table is guarded by its mutex. Events and channel messages
 * reach the page as scripts run through the window backend, posted when they may come from other
 * threads.
 */
#include "shell/core.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "common/encoding.hpp"
#include "shell/desktop_folder.hpp"

namespace jorv::shell {
namespace {

using nlohmann::json;

// Application handle given to command handlers; it refers back to this core, so an emitted event
// goes through Core::emit and its main-thread post.
class CoreAppHandle final : public AppHandle {
 public:
  explicit CoreAppHandle(Core& core) : core_(core) {}
  bool emit(std::string_view event, std::string_view json_payload) override {
    // Ordered, so a record reaches the page with its fields in the order it was written.
    auto payload = nlohmann::ordered_json::parse(json_payload, nullptr, false);
    // Parsed without exceptions: text that is not JSON becomes a discarded value, and the emit is
    // refused with false instead of throwing.
    if (payload.is_discarded()) return false;
    core_.emit(std::string(event), std::move(payload));
    return true;
  }
  Result<std::filesystem::path> desktop_dir() override { return desktop_folder(); }

 private:
  Core& core_;
};

// Only a JSON string counts; a number or null under the key gives nullopt just as a missing key
// does.
std::optional<std::string> string_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void resolve(Responder& responder, const json& value) { responder.resolve(json_text(value)); }

}  // namespace

// Traced: 7 gives 7; -1 is a signed integer below zero and gives nullopt; 4294967296 passes the
// sign test but exceeds UINT32_MAX; 7.0 is a JSON float, not an integer, so it is refused too.
std::optional<std::uint32_t> id_arg(const json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return std::nullopt;
  auto n = it->get<std::uint64_t>();
  if (n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// The page passes a channel as an object such as {"__channel": 3}; a bare number, a missing key or
// a bad id inside gives nullopt.
std::optional<std::uint32_t> channel_arg(const json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_object()) return std::nullopt;
  return id_arg(*it, "__channel");
}

std::optional<std::string> channel_call_name(std::string_view url, std::string_view channel_base) {
  if (!url.starts_with(channel_base)) return std::nullopt;
  const auto sent = url.substr(channel_base.size());
  const std::string name = encoding::percent_decode(sent);
  // Written back the page's way (encodeURIComponent: upper-case hexadecimal), the name
  // must give exactly what was sent, so no name has two spellings.
  const auto written = encoding::percent_encode(name, [](unsigned char c) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    return !plain;
  });
  if (written != sent) return std::nullopt;
  return name;
}

std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The channel URL is inserted as a JSON string literal, which is also a valid JavaScript string,
// so quotes in it cannot break the script. The early return keeps a second run from replacing the
// object. Freezing it and defining a non-writable, non-configurable property keeps page code from
// swapping deliver or the channel URL. Channel ids start at 1 and grow with each registration.
std::string marker_script(std::string_view channel_url) {
  return R"JS((() => {
  if (window.__JORV_SHELL__) return;
  const channels = new Map();
  let next = 1;
  const shell = Object.freeze({
    channel: )JS" +
         json_text(std::string(channel_url)) + R"JS(,
    registerChannel(handler) { const id = next++; channels.set(id, handler); return id; },
    unregisterChannel(id) { channels.delete(id); },
    deliver(id, message) { const handler = channels.get(id); if (handler) handler(message); },
  });
  Object.defineProperty(window, "__JORV_SHELL__", { value: shell, writable: false, configurable: false });
})();)JS";
}

// Needs the marker script to have run first and does nothing without it. The listener uses the
// capture phase. Only the primary button on an element that carries the attribute itself counts,
// and controls inside the region are left alone. A single press (detail 1) asks for a window drag,
// and the second press of a double-click (detail 2) toggles maximize. Both go through the ordinary
// channel as "window|..." calls, so they pass the permission table like any page call; failures
// are swallowed.
std::string drag_region_script() {
  return R"JS((() => {
  const shell = window.__JORV_SHELL__;
  if (!shell) return;
  const call = (operation) =>
    fetch(shell.channel + encodeURIComponent("window|" + operation), {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: "{}",
    }).catch(() => {});
  document.addEventListener("mousedown", (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element)) return;
    const mark = target.getAttribute("data-jorv-drag-region");
    if (mark === null || mark === "false" || target.closest("button, a, input, textarea, select")) return;
    event.preventDefault();
    if (event.detail === 2) call("internal_toggle_maximize");
    else if (event.detail === 1) call("start_dragging");
  }, true);
})();)JS";
}

// The core keeps a reference to the backend, so the backend must outlive it; the application
// handle is made once here and shared by every command call.
Core::Core(HubContext context, std::vector<std::unique_ptr<Component>> components, CommandHandler handler,
           WindowBackend& backend)
    : context_(std::move(context)),
      components_(std::move(components)),
      handler_(std::move(handler)),
      backend_(backend),
      app_handle_(std::make_shared<CoreAppHandle>(*this)) {}

Core::~Core() = default;

// Each component receives this core as its host; a failing status is returned unchanged, and the
// components after it are not set up.
Status Core::setup() {
  for (auto& component : components_) {
    auto status = component->setup(*this);
    if (!status) return status;
  }
  return {};
}

// Kept in call order; the GTK backend adds these after its own marker and drag scripts, so they
// can rely on the marker object.
void Core::add_page_script(std::string script) { page_scripts_.push_back(std::move(script)); }

void Core::handle_call(std::string_view name, json args, const CallOrigin& origin,
                       std::shared_ptr<Responder> responder) {
  // Nothing runs for a page that is not the app's own, not even the hub's commands.
  if (!origin.embedded_page) {
    responder->reject("calls are accepted only from the application's own page");
    return;
  }
  if (!args.is_object()) {
    responder->reject("call arguments must be a JSON object");
    return;
  }
  // Split at the first '|': "window|minimize" gives area "window" and operation "minimize", and
  // "a|b|c" gives area "a" and operation "b|c". A name without '|' goes to the command handler; a
  // handler that is absent or returns false turns the call into a not-found rejection.
  if (auto sep = name.find(kOperationSeparator); sep != std::string_view::npos) {
    shell_operation(name.substr(0, sep), name.substr(sep + 1), args, origin, responder);
    return;
  }
  Call call{std::string(name), std::move(args), app_handle_, responder};
  if (!handler_ || !handler_(call)) responder->reject(not_found_error(name));
}

void Core::shell_operation(std::string_view area, std::string_view operation, const json& args,
                           const CallOrigin& origin, const std::shared_ptr<Responder>& responder) {
  // The lookup takes the window label and whether the page is embedded, so a grant can depend on
  // both; with no grant the call is refused before any argument is read.
  const Grant* grant = context_.permissions.find(area, operation, origin.window_label, origin.embedded_page);
  if (grant == nullptr) {
    responder->reject(permission_error(area, operation));
    return;
  }
  json checked_args;
  // With a scope, a "url" string is required. A missing or non-string url is reported with an
  // empty URL, and a URL the scope does not admit is reported as sent.
  if (grant->scope) {
    auto url = string_arg(args, "url");
    auto admitted = url ? grant->scope->admit(*url) : std::nullopt;
    if (!admitted) {
      responder->reject(scope_error(area, operation, url.value_or("")));
      return;
    }
    // The component gets the URL as it was checked, never the page's own text.
    checked_args = args;
    checked_args["url"] = std::move(*admitted);
  }
  const json& handed = grant->scope ? checked_args : args;
  // Built-in operations are tried before components, so a component registered for "window", "app"
  // or "event" never sees the operations core_operation answers; among components, the first with
  // a matching area takes the call.
  if (core_operation(area, operation, handed, *responder)) return;
  for (auto& component : components_) {
    if (component->area() == area) {
      component->handle(operation, handed, responder);
      return;
    }
  }
  responder->reject(not_found_error(std::string(area) + kOperationSeparator + std::string(operation)));
}

// Returns true when it has answered the call and false when it does not know the operation,
// leaving the caller to look further.
bool Core::core_operation(std::string_view area, std::string_view operation, const json& args, Responder& responder) {
  if (area == "window") {
    // Window operations without a result fall through to the shared null answer at the end of this
    // block.
    if (operation == "minimize") {
      backend_.minimize();
    } else if (operation == "toggle_maximize" || operation == "internal_toggle_maximize") {
      backend_.toggle_maximize();
    } else if (operation == "close") {
      backend_.close();
    } else if (operation == "is_maximized") {
      resolve(responder, backend_.is_maximized());
      return true;
    } else if (operation == "start_dragging") {
      auto status = backend_.start_dragging();
      if (!status) {
        responder.reject(status.error());
        return true;
      }
    } else {
      return false;
    }
    resolve(responder, nullptr);
    return true;
  }
  if (area == "app") {
    if (operation == "version") {
      resolve(responder, context_.package.version.to_string());
    } else if (operation == "name") {
      resolve(responder, context_.package.name);
    } else if (operation == "identifier") {
      resolve(responder, context_.identity.identifier);
    } else if (operation == "supports_multiple_windows") {
      resolve(responder, false);
    } else {
      return false;
    }
    return true;
  }
  if (area == "event") {
    // The event name is checked before the operation is looked at, so any event-area call lacking
    // it is answered here with an argument error, even one with an unknown operation.
    auto event = string_arg(args, "event");
    if (!event || event->empty()) {
      responder.reject(argument_error(std::string(area) + kOperationSeparator + std::string(operation), "event",
                                      "expected a non-empty string"));
      return true;
    }
    if (operation == "listen") {
      auto channel = channel_arg(args, "handler");
      if (!channel) {
        responder.reject(argument_error("event|listen", "handler", "expected a channel"));
        return true;
      }
      // Subscription ids count up from 1 and are what the page passes back to unlisten.
      std::uint32_t id = next_event_id_++;
      subscriptions_[id] = {*event, *channel};
      resolve(responder, id);
    } else if (operation == "unlisten") {
      auto id = id_arg(args, "eventId");
      if (!id) {
        responder.reject(argument_error("event|unlisten", "eventId", "expected an unsigned integer"));
        return true;
      }
      // An id is removed only when it is registered under the same event name; an unknown id or a
      // different name is still answered with null, so unlisten can be repeated.
      if (auto it = subscriptions_.find(*id); it != subscriptions_.end() && it->second.event == *event)
        subscriptions_.erase(it);
      resolve(responder, nullptr);
    } else if (operation == "emit" || operation == "emit_to") {
      auto payload = args.find("payload");
      deliver(*event, payload == args.end() ? json(nullptr) : *payload);
      resolve(responder, nullptr);
    } else {
      return false;
    }
    return true;
  }
  if (area == "path" && operation == "resolve_directory") {
    auto directory = string_arg(args, "directory");
    // Only "Desktop" is known; a missing directory argument compares unequal to it and, like every
    // other name, gets the unknown path error.
    auto folder = directory == "Desktop" ? desktop_folder() : Result<std::filesystem::path>(fail(unknown_path_error()));
    if (folder)
      resolve(responder, folder->string());
    else
      responder.reject(folder.error());
    return true;
  }
  if (area == "resources" && operation == "close") {
    auto rid = id_arg(args, "rid");
    if (!rid) {
      responder.reject(argument_error("resources|close", "rid", "expected an unsigned integer"));
      return true;
    }
    // Holding the object past the locked block lets its destructor call add_resource or resource
    // without trying to take the non-recursive mutex a second time.
    std::shared_ptr<void> released;  // destroyed outside the lock
    {
      std::lock_guard lock(resources_mutex_);
      auto it = resources_.find(*rid);
      if (it == resources_.end()) {
        responder.reject("resource id " + std::to_string(*rid) + " is invalid");
        return true;
      }
      released = std::move(it->second);
      resources_.erase(it);
    }
    resolve(responder, nullptr);
    return true;
  }
  return false;
}

// Each subscriber gets {event, id, payload} on its channel, where id is its subscription id;
// ordered_json keeps that key order. An event with no subscriber is dropped.
void Core::deliver(const std::string& event, const nlohmann::ordered_json& payload) {
  // On the main thread already: the page gets the event now, not after another trip.
  for (const auto& [id, subscription] : subscriptions_)
    if (subscription.event == event)
      backend_.run_page_script(channel_script(
          subscription.channel, nlohmann::ordered_json{{"event", event}, {"id", id}, {"payload", payload}}.dump(
                                    -1, ' ', false, json::error_handler_t::replace)));
}

// The posted task captures this, so the core must outlive any task still queued.
void Core::emit(std::string event, nlohmann::ordered_json payload) {
  // One trip through the main loop, like an answer, so a call's events and its answer
  // reach the page in the order they were made.
  backend_.post([this, event = std::move(event), payload = std::move(payload)] { deliver(event, payload); });
}

// Ids count up from 1 under the mutex, so threads adding at the same time get distinct ids.
std::uint32_t Core::add_resource(std::shared_ptr<void> resource) {
  std::lock_guard lock(resources_mutex_);
  std::uint32_t id = next_resource_id_++;
  resources_[id] = std::move(resource);
  return id;
}

// An unknown or closed id gives nullptr; a pointer already handed out stays alive after close
// because the caller holds its own share.
std::shared_ptr<void> Core::resource(std::uint32_t id) {
  std::lock_guard lock(resources_mutex_);
  auto it = resources_.find(id);
  return it == resources_.end() ? nullptr : it->second;
}

void Core::send_to_channel(std::uint32_t channel_id, json message) { post_to_channel(channel_id, json_text(message)); }

// message_text must be JSON text, which reads as a JavaScript expression, and the guard leaves the
// script harmless on a page without the marker. Example: channel 3 and {"a":1} give
// window.__JORV_SHELL__ && window.__JORV_SHELL__.deliver(3, {"a":1});
std::string Core::channel_script(std::uint32_t channel_id, const std::string& message_text) {
  return "window.__JORV_SHELL__ && window.__JORV_SHELL__.deliver(" + std::to_string(channel_id) + ", " + message_text +
         ");";
}

void Core::post_to_channel(std::uint32_t channel_id, const std::string& message_text) {
  // The window's script text is built here so the posted task only hands it over.
  backend_.post([this, script = channel_script(channel_id, message_text)]() mutable {
    backend_.run_page_script(std::move(script));
  });
}

// The exit itself runs on the main thread through the backend, so this may be called from any
// thread.
void Core::exit_process(int status) {
  backend_.post([this, status] { backend_.exit_process(status); });
}

}  // namespace jorv::shell
