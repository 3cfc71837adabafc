// The GTK 4 + WebKitGTK backend of the application builder.
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "common/build_config.hpp"
#include "shell/app.hpp"
#include "shell/core.hpp"
#include "shell/gtk/glib_handles.hpp"

namespace jorv::shell {
namespace {

using nlohmann::json;

// The page is served from kPageScheme on one host; calls come in on kChannelScheme.
constexpr const char* kPageScheme = "jorv";
// Also the exact value a call must send in its Origin header, and the value answers give in
// Access-Control-Allow-Origin.
constexpr const char* kPageOrigin = "jorv://localhost";
constexpr const char* kChannelScheme = "ipc";
constexpr const char* kChannelBase = "ipc://localhost/";
// 64 MiB: read_body refuses a call whose body would grow past it.
constexpr gsize kMaxCallBytes = 64 * 1024 * 1024;

using UriPtr = UniquePtr<GUri, g_uri_unref>;
using BytesPtr = UniquePtr<GBytes, g_bytes_unref>;

// The function is moved to the heap and handed to GLib with a destroy callback, which deletes it
// after its single run (G_SOURCE_REMOVE) or when the source is dropped unrun. A null context means
// the default main context, the one GTK runs.
void post_to_main(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
          // Only exhausted memory gets here (building an answer or an event's script); the
          // main loop cannot carry an exception, and there is nothing left to tell it with.
        }
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The path of a URL on the page's own origin (scheme jorv, host localhost, nothing else in
// the authority), or nothing.
std::optional<std::string> page_path(const char* url) {
  if (url == nullptr) return std::nullopt;
  const UriPtr uri(g_uri_parse(url, G_URI_FLAGS_NONE, nullptr));
  if (!uri) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (scheme == nullptr || g_ascii_strcasecmp(scheme, kPageScheme) != 0 || host == nullptr ||
      g_ascii_strcasecmp(host, "localhost") != 0 || g_uri_get_port(uri.get()) != -1 ||
      g_uri_get_userinfo(uri.get()) != nullptr)
    return std::nullopt;
  std::string path = g_uri_get_path(uri.get());
  return path.empty() ? "/" : path;
}

struct Header {
  const char* name;
  std::string value;
};

// Wraps the body in a memory stream of known length, sets status and type, and attaches the extra
// headers before finishing the request.
void finish(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body,
            const std::vector<Header>& headers) {
  const BytesPtr bytes(g_bytes_new(body.data(), body.size()));
  const GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& header : headers) soup_message_headers_append(soup_headers, header.name, header.value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Answers one call over the channel; the request is finished on the main thread.
class ChannelResponder final : public Responder {
 public:
  // Takes its own reference on the request, so the request stays valid whichever thread drops the
  // last share of the responder.
  explicit ChannelResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  // The request is released on the main thread; a call nobody answered still gets an answer.
  ~ChannelResponder() override {
    // exchange marks the call answered; if nothing answered before, this posts a 500 answer so the
    // page's fetch does not hang. The unref is posted with it, so the responder's reference is
    // always released on the main thread.
    bool unanswered = !answered_.exchange(true);
    auto* request = request_;
    post_to_main([request, unanswered] {
      if (unanswered) finish(request, 500, "application/json", json_text("the call was not answered"), cors());
      g_object_unref(request);
    });
  }
  void resolve(std::string json_text) override { answer(200, std::move(json_text)); }
  // A rejection carries a JSON value, often a message string, sent as its JSON text with status
  // 400; resolve gets ready JSON text for status 200.
  void reject(json value) override { answer(400, json_text(value)); }

 private:
  static std::vector<Header> cors() { return {{"Access-Control-Allow-Origin", kPageOrigin}}; }
  void answer(int status, std::string body) {
    // Only the first of resolve, reject and the destructor answers, and the atomic exchange drops
    // later answers from any thread. Each posted answer holds an extra reference, so the request
    // outlives the responder until it is finished.
    if (answered_.exchange(true)) return;
    auto* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    post_to_main([request, status, body = std::move(body)]() mutable {
      finish(request, status, "application/json", std::move(body), cors());
      g_object_unref(request);
    });
  }
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

// A request without a body stream gives an empty body, which serve_call reads as {}. A read error,
// or a chunk that would take the total past kMaxCallBytes, gives nullopt; 16 KiB reads are
// appended until the stream reports end with 0.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  GRef<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
    if (n < 0 || body.size() + static_cast<gsize>(n) > kMaxCallBytes) return std::nullopt;
    if (n == 0) return body;
    body.append(buffer, static_cast<std::size_t>(n));
  }
}

// Whether the machine has a GPU the web view could draw with: a DRM render node. Without
// one, GL is emulated on the CPU, and the web view's compositing through it took about
// 200 MiB more once the page had settled and, on a busy machine, showed the drawn page
// seconds later than drawing without compositing.
bool has_render_node() {
  // g_dir_read_name skips . and .., and a missing /dev/dri folder counts as no GPU.
  const UniquePtr<GDir, g_dir_close> dir(g_dir_open("/dev/dri", 0, nullptr));
  if (!dir) return false;
  while (const char* name = g_dir_read_name(dir.get()))
    if (g_str_has_prefix(name, "renderD")) return true;
  return false;
}

class GtkApp final : public App, public WindowBackend {
 public:
  // The core gets this object as its window backend, so its window calls come back here.
  GtkApp(HubContext context, std::vector<std::unique_ptr<Component>> components, CommandHandler handler,
         bool automation)
      : core_(std::move(context), std::move(components), std::move(handler), *this), automation_(automation) {}

  // The display must open before components set up. At least one window must be configured, since
  // activate and serve_call read the first. Components set up before the application exists, so
  // page scripts they add are in place when activate reads them. A failure at any step returns its
  // status, and no GTK application is made.
  Status prepare() {
    if (!gtk_init_check()) return fail("cannot open the display");
    if (core_.context().windows.empty()) return fail("no window is configured");
    auto status = core_.setup();
    if (!status) return status;
    // No single-instance guard: a second hub is a second, independent process.
    app_.reset(gtk_application_new(core_.context().identity.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    g_signal_connect(
        app_.get(), "activate",
        G_CALLBACK(+[](GtkApplication*, gpointer self) noexcept { static_cast<GtkApp*>(self)->activate(); }), this);
    return {};
  }

  // Blocks in the main loop until the application quits, then returns 0 unless exit_process set
  // another status.
  int run() override {
    g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
    return exit_status_;
  }

  // WindowBackend
  void minimize() override { gtk_window_minimize(window_); }
  void toggle_maximize() override {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  }
  bool is_maximized() override { return gtk_window_is_maximized(window_); }
  void close() override { gtk_window_close(window_); }
  // The move needs the device, button, position and time of a real press. on_press records the
  // latest one, so a call made before any press has been seen fails.
  Status start_dragging() override {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    if (!GDK_IS_TOPLEVEL(surface) || press_device_ == nullptr) return fail("no pointer press to drag the window with");
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), press_device_, static_cast<int>(press_button_), press_x_, press_y_,
                            press_time_);
    return {};
  }
  // Before the view exists, scripts are dropped; the script's result and errors are not collected.
  void run_page_script(std::string script) override {
    if (view_ != nullptr)
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  }
  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  void exit_process(int status) override {
    exit_status_ = status;
    g_application_quit(G_APPLICATION(app_.get()));
  }

 private:
  void activate() {
    // A later activate leaves the existing window in place.
    if (window_ != nullptr) return;
    const auto& context = core_.context();
    const auto& settings = context.windows.front();

    // The page's storage is kept between runs in the user's data folder.
    std::string data_dir = std::string(g_get_user_data_dir()) + "/" + context.identity.identifier + "/webview";
    std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + context.identity.identifier + "/webview";
    // The web processes' sandbox needs these folders to exist before it starts.
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    g_mkdir_with_parents(cache_dir.c_str(), 0700);
    web_context_ = webkit_web_context_get_default();
    // The page is one document served from memory and never navigates: a cache would only
    // hold on to what it let go of (a decoded photo it no longer shows is kept otherwise).
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(web_context_, kPageScheme, &GtkApp::on_page_request, this, nullptr);
    webkit_web_context_register_uri_scheme(web_context_, kChannelScheme, &GtkApp::on_channel_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, kChannelScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kChannelScheme);

    // The folders made above hold this identifier's page storage and cache.
    GRef<WebKitNetworkSession> session(webkit_network_session_new(data_dir.c_str(), cache_dir.c_str()));
#if JORV_DEV_BUILD
    trust_development_service(session.get());
#endif

    GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // User scripts are injected only into the top frame of pages on the app's own origin. The
    // marker goes first because the drag script and component scripts look for the object it
    // defines.
    const char* allow[] = {"jorv://localhost/*", nullptr};
    auto add_script = [&](const std::string& source) {
      const UniquePtr<WebKitUserScript, webkit_user_script_unref> script(
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
      webkit_user_content_manager_add_script(content.get(), script.get());
    };
    add_script(marker_script(kChannelBase));
    add_script(drag_region_script());
    for (const auto& script : core_.page_scripts()) add_script(script);

    GRef<WebKitSettings> web_settings(webkit_settings_new());
    webkit_settings_set_enable_javascript(web_settings.get(), TRUE);
    if (!has_render_node())
      webkit_settings_set_hardware_acceleration_policy(web_settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Automation stays false outside development builds, even when the builder asked for it.
    bool automation = false;
#if JORV_DEV_BUILD
    webkit_settings_set_enable_developer_extras(web_settings.get(), TRUE);
    automation = automation_;
    if (automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkApp::on_automation_started), this);
    }
#endif

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "network-session",
                                         session.get(), "user-content-manager", content.get(), "settings",
                                         web_settings.get(), "is-controlled-by-automation", automation, nullptr));
    // Settings colours run from 0 to 255 per channel and GdkRGBA wants 0 to 1, so 255 maps to 1.0
    // and 128 to about 0.502.
    GdkRGBA background{settings.background.red / 255.0f, settings.background.green / 255.0f,
                       settings.background.blue / 255.0f, settings.background.alpha / 255.0f};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), this);
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings.min_width, settings.min_height);

    // Button 0 makes the gesture react to every button, and the capture phase lets it see presses
    // before the web view consumes them; start_dragging relies on the press it records.
    GtkGesture* press = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
    g_signal_connect(press, "pressed", G_CALLBACK(&GtkApp::on_press), this);
    gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(press));

    window_ = GTK_WINDOW(gtk_application_window_new(app_.get()));
    gtk_window_set_title(window_, settings.title.c_str());
    gtk_window_set_default_size(window_, settings.width, settings.height);
    gtk_window_set_resizable(window_, settings.resizable);
    // The page draws its own title bar only under a Windows user agent, so on other systems
    // the system frame stays.
#if defined(_WIN32)
    gtk_window_set_decorated(window_, settings.decorations);
#else
    gtk_window_set_decorated(window_, TRUE);
#endif
    paint_window_background(settings.background);
    set_icon(context);
    gtk_window_set_child(window_, GTK_WIDGET(view_));
    // Size and maximize changes each send a window:resized event through the core.
    for (const char* property : {"notify::default-width", "notify::default-height", "notify::maximized"})
      g_signal_connect(window_, property, G_CALLBACK(&GtkApp::on_resized), this);

    std::string start = std::string(kPageOrigin) + "/" + settings.url;
    webkit_web_view_load_uri(view_, start.c_str());
    gtk_window_present(window_);
  }

#if JORV_DEV_BUILD
  // The development service's certificate lies beside the extra CA the HTTPS client trusts;
  // the web view is told to accept it for the website's host, so the page's images from the
  // development service load as they would from the maker's site.
  static void trust_development_service(WebKitNetworkSession* session) {
    // Returns quietly when no extra CA file is configured, the website origin has no host, or the
    // server.pem beside that file cannot be loaded.
    const auto& config = build_config();
    if (config.extra_ca_file.empty()) return;
    const UriPtr origin(g_uri_parse(config.website_origin.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!origin || g_uri_get_host(origin.get()) == nullptr) return;
    const GText folder(g_path_get_dirname(config.extra_ca_file.c_str()));
    const GText file(g_build_filename(folder.get(), "server.pem", nullptr));
    const GRef<GTlsCertificate> certificate(g_tls_certificate_new_from_file(file.get(), nullptr));
    if (certificate)
      webkit_network_session_allow_tls_certificate_for_host(session, certificate.get(), g_uri_get_host(origin.get()));
  }
#endif

  void paint_window_background(const Rgba& color) {
    // Written without printf's %f, whose decimal mark follows the user's locale.
    int milli = color.alpha * 1000 / 255;
    std::string alpha = milli >= 1000 ? "1" : "0." + std::to_string(1000 + milli).substr(1);
    std::string css = "window.jorv-main { background-color: rgba(" + std::to_string(color.red) + "," +
                      std::to_string(color.green) + "," + std::to_string(color.blue) + "," + alpha + "); }";
    GRef<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1);
    // The provider applies display-wide at application priority and matches only through the
    // jorv-main class added to this window below.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_widget_add_css_class(GTK_WIDGET(window_), "jorv-main");
  }

  // GTK 4 takes window icons from the icon theme only, so the carried icon is written
  // into a folder of our own that the theme searches.
  void set_icon(const HubContext& context) {
    const auto& icon = context.icon;
    // Only pixels that exactly fill the declared size are used; a 32 by 32 icon needs 4096 bytes,
    // and otherwise no icon is set.
    if (icon.width <= 0 || icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * 4)) return;
    std::string dir = std::string(g_get_user_cache_dir()) + "/" + context.identity.identifier + "/icons";
    std::string file = dir + "/" + context.identity.identifier + ".png";
    const BytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    const GRef<GdkTexture> texture(gdk_memory_texture_new(icon.width, icon.height, GDK_MEMORY_R8G8B8A8, bytes.get(),
                                                          static_cast<gsize>(icon.width) * 4));
    // If the folder or the PNG cannot be written, no icon is set; the icon name equals the
    // identifier so the theme finds the file written here.
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 || !gdk_texture_save_to_png(texture.get(), file.c_str())) return;
    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()), dir.c_str());
    gtk_window_set_icon_name(window_, context.identity.identifier.c_str());
  }

  // Exceptions must not cross into WebKit's C callback, so any failure answers 500 instead.
  static void on_page_request(WebKitURISchemeRequest* request, gpointer self) noexcept {
    try {
      static_cast<GtkApp*>(self)->serve_page(request);
    } catch (...) {
      finish(request, 500, "text/plain", "Internal Error", {});
    }
  }

  void serve_page(WebKitURISchemeRequest* request) {
    // Every answer, including 404 and 500, carries the configured Content-Security-Policy.
    const std::vector<Header> headers = {{"Content-Security-Policy", core_.context().content_security_policy}};
    auto path = page_path(webkit_uri_scheme_request_get_uri(request));
    const EmbeddedAsset* asset = nullptr;
    // The root path is served as /index.html; a URL off the page origin finds no asset and gets a
    // 404.
    if (path) asset = find_asset(core_.context().assets, *path == "/" ? "/index.html" : *path);
    if (asset == nullptr) {
      finish(request, 404, "text/plain", "Not Found", headers);
      return;
    }
    auto bytes = decompress_asset(*asset);
    if (!bytes) {
      finish(request, 500, "text/plain", bytes.error(), headers);
      return;
    }
    finish(request, 200, std::string(asset->mime_type).c_str(), std::move(*bytes), headers);
  }

  // If making the responder throws, nothing answers here. Once it exists, a failure rejects it,
  // and an answer already sent makes that rejection a no-op.
  static void on_channel_request(WebKitURISchemeRequest* request, gpointer self) noexcept {
    std::shared_ptr<ChannelResponder> responder;
    try {
      responder = std::make_shared<ChannelResponder>(request);
      static_cast<GtkApp*>(self)->serve_call(request, responder);
    } catch (...) {
      // An unanswered responder answers for itself when it goes.
      if (responder) responder->reject("the call failed");
    }
  }

  void serve_call(WebKitURISchemeRequest* request, const std::shared_ptr<ChannelResponder>& responder) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method == nullptr || std::strcmp(method, "POST") != 0) {
      responder->reject("calls must be posted");
      return;
    }
    // Accepted only from the app's own page in our own web view: the request's origin and
    // the page the view shows must both be the app's.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // All three tests must hold: the request comes from the view this app created, carries the
    // app's exact Origin, and the view currently shows a page on the app's origin. A call failing
    // them still reaches the core, which rejects it.
    bool own_page = view == view_ && origin != nullptr && std::strcmp(origin, kPageOrigin) == 0 &&
                    page_path(webkit_web_view_get_uri(view)).has_value();

    // The name as sent, never a decoded or normalised form of it.
    const char* url = webkit_uri_scheme_request_get_uri(request);
    const std::string_view sent = url != nullptr ? url : "";
    const auto name = channel_call_name(sent, kChannelBase);
    if (!name) {
      // The error names the part after the base when the URL has it, and the whole URL otherwise.
      responder->reject(
          not_found_error(sent.starts_with(kChannelBase) ? sent.substr(std::strlen(kChannelBase)) : sent));
      return;
    }
    auto body = read_body(request);
    if (!body) {
      responder->reject("the call's arguments could not be read");
      return;
    }
    // An empty body stands for no arguments; JSON that is not an object, such as [1], passes here
    // and is refused by the core.
    json args = body->empty() ? json::object() : json::parse(*body, nullptr, false);
    if (args.is_discarded()) {
      responder->reject("the call's arguments are not JSON");
      return;
    }
    // Every call is labelled with the first configured window, the only one built.
    core_.handle_call(*name, std::move(args), {core_.context().windows.front().label, own_page}, responder);
  }

  // New windows are always refused, and only navigations to URLs page_path accepts go on;
  // returning FALSE leaves other decisions to WebKit's default.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) noexcept {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!page_path(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_press(GtkGestureClick* gesture, int, double x, double y, gpointer self) noexcept {
    auto* app = static_cast<GtkApp*>(self);
    double wx = x, wy = y;
    // Press coordinates arrive relative to the view, and the window move wants them relative to
    // the window; if the translation fails, the view coordinates are kept.
    gtk_widget_translate_coordinates(GTK_WIDGET(app->view_), GTK_WIDGET(app->window_), x, y, &wx, &wy);
    app->press_x_ = wx;
    app->press_y_ = wy;
    app->press_button_ = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    app->press_time_ = gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture));
    app->press_device_ = gtk_event_controller_get_current_event_device(GTK_EVENT_CONTROLLER(gesture));
  }

  static void on_resized(GObject*, GParamSpec*, gpointer self) noexcept {
    auto* app = static_cast<GtkApp*>(self);
    int width = 0, height = 0;
    // Reports the window's default size, the property these signals watch for width and height.
    gtk_window_get_default_size(app->window_, &width, &height);
    try {
      app->core_.emit("window:resized", json{{"width", width}, {"height", height}});
    } catch (...) {
      // Out of memory: this size is lost, and the next resize sends the size again.
    }
  }

#if JORV_DEV_BUILD
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) noexcept {
    // The automation session is given this app's existing view instead of a new one, so a driver
    // controls the real page.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::on_create_web_view), self);
  }
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) noexcept {
    return static_cast<GtkApp*>(self)->view_;
  }
#endif

  Core core_;
  bool automation_ = false;
  GRef<GtkApplication> app_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  int exit_status_ = 0;
  // Latest pointer press, written by on_press and read by start_dragging.
  GdkDevice* press_device_ = nullptr;
  guint press_button_ = 0;
  guint32 press_time_ = 0;
  double press_x_ = 0, press_y_ = 0;
};

}  // namespace

Builder::Builder() = default;

// Components keep registration order, which is the order of setup and of area lookup.
Builder& Builder::component(std::unique_ptr<Component> component) {
  components_.push_back(std::move(component));
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::automation(bool enabled) {
  automation_ = enabled;
  return *this;
}

// components_ and handler_ are moved out, so a builder serves one build; if prepare fails, its
// error is returned and the half-made app is destroyed.
Result<std::unique_ptr<App>> Builder::build(HubContext context) {
  auto app = std::make_unique<GtkApp>(std::move(context), std::move(components_), std::move(handler_), automation_);
  auto status = app->prepare();
  if (!status) return std::unexpected(status.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace jorv::shell
