#include "shell/opener.hpp"

#include <gio/gio.h>

#include "common/unique_handle.hpp"

namespace jorv::shell {
namespace {

struct Launch {
  std::shared_ptr<Responder> responder;
};

void launched(GObject*, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* raw = nullptr;
  const bool ok = g_app_info_launch_default_for_uri_finish(result, &raw);
  const UniquePtr<GError, g_error_free> error(raw);
  if (ok) {
    launch->responder->resolve("null");
  } else {
    launch->responder->reject(error->message);
  }
}

class Opener final : public Component {
 public:
  std::string_view area() const override { return "opener"; }

  Status setup(ComponentHost& host) override {
    host.add_page_script(link_takeover_script());
    return {};
  }

  // The scope was checked by the shell before the call reached here.
  void handle(std::string_view operation, const nlohmann::json& args, std::shared_ptr<Responder> responder) override {
    if (operation != "open_url") {
      responder->reject(not_found_error("opener|" + std::string(operation)));
      return;
    }
    auto url = args.value("url", std::string());
    auto* launch = new Launch{std::move(responder)};
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, launched, launch);
  }
};

}  // namespace

std::unique_ptr<Component> make_opener() { return std::make_unique<Opener>(); }

std::string link_takeover_script() {
  // A primary click without Meta or Alt that the page left alone, on a link that would open
  // a new window (target _blank, or Ctrl or Shift held), goes to the default browser.
  return R"JS((() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    const shell = window.__JORV_SHELL__;
    if (!shell) return;
    fetch(shell.channel + encodeURIComponent("opener|open_url"), {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: JSON.stringify({ url: url.href }),
    }).catch(() => {});
  });
})();)JS";
}

}  // namespace jorv::shell
