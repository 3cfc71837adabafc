// The start-up benchmark's yardstick: one plain GTK 4 + WebKitGTK window at the hub's size
// showing the static files of PAGE_DIR from a custom scheme, and nothing else.
//   bare-window [--automation] PAGE_DIR
// With --automation it can be driven by WebKitWebDriver the way the dev hub is.
#include <cstring>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

// The one name used both to register the scheme and to build the start URL.
constexpr const char* kScheme = "bare";

// Shared by main, activate and the callbacks through the user-data pointer: main fills page_dir
// and automation, activate creates view. It lives on main's stack for the whole run.
struct Bare {
  std::string page_dir;
  bool automation = false;
  WebKitWebView* view = nullptr;
};

// Only the path's ending counts; e.g. "/app.js" gets text/javascript, while "/logo.png" or a path
// without an extension gets application/octet-stream.
const char* mime_type(const std::string& path) {
  auto ends = [&](const char* ext) {
    std::size_t n = std::strlen(ext);
    // The size test comes first so compare never gets a start position past the end of a path
    // shorter than the extension.
    return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  return "application/octet-stream";
}

// Reads the whole file page_dir + path into memory for each request and hands it to WebKit as a
// memory stream.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents((bare->page_dir + path).c_str(), &contents, &length, &error)) {
    // The ".." branch leaves error null, so a not-found error is made here; finish_error always
    // gets an error, which is then freed.
    if (error == nullptr) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream frees contents with g_free. The local references are dropped once the request is
  // finished.
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, mime_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Returns the window's one view to the session, so the driver works on the page already shown.
WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer data) { return static_cast<Bare*>(data)->view; }

// Connected only with --automation; each session that starts gets the handler.
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), data);
}

void activate(GtkApplication* app, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kScheme, serve, bare, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (bare->automation) {
    // Allowing automation on the context and setting is-controlled-by-automation on the view both
    // follow the one flag.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), bare);
  }
  // is-controlled-by-automation is a construct-time property, so the view is made with
  // g_object_new rather than webkit_web_view_new.
  bare->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                            bare->automation, nullptr));
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1420, 900);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(bare->view));
  webkit_web_view_load_uri(bare->view, (std::string(kScheme) + "://localhost/index.html").c_str());
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

// "--automation" may appear anywhere. Every other argument becomes page_dir, the last one winning;
// with none, the program prints its usage and exits with 2.
int main(int argc, char** argv) {
  Bare bare;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0)
      bare.automation = true;
    else
      bare.page_dir = argv[i];
  }
  if (bare.page_dir.empty()) {
    g_printerr("usage: bare-window [--automation] PAGE_DIR\n");
    return 2;
  }
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &bare);
  // Passing no arguments keeps GApplication from parsing those already read here.
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  return status;
}
