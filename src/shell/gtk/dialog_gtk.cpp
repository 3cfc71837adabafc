// The dialog component: the page's folder picker.
#include <gtk/gtk.h>

#include "shell/app.hpp"
#include "shell/core.hpp"
#include "shell/gtk/glib_handles.hpp"

namespace jorv::shell {
namespace {

struct Pick {
  std::shared_ptr<Responder> responder;
  GRef<GtkFileChooserNative> chooser;  // declared last, so let go before the responder
};

// Runs once, when the chooser answers. Taking the Pick into a unique_ptr frees it on return, which
// drops the chooser reference and then the responder. A cancel or close resolves with JSON null
// rather than rejecting.
void picked(GtkNativeDialog* dialog, int response, gpointer data) noexcept {
  std::unique_ptr<Pick> pick(static_cast<Pick*>(data));
  try {
    if (response != GTK_RESPONSE_ACCEPT) {
      pick->responder->resolve("null");
    } else {
      nlohmann::json folders = nlohmann::json::array();
      // The list model is owned here and unreferenced when the branch ends. Each item from
      // g_list_model_get_item is likewise taken into a GRef.
      const GRef<GListModel> files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
      for (guint i = 0; i < g_list_model_get_n_items(files.get()); ++i) {
        const GRef<GFile> file(G_FILE(g_list_model_get_item(files.get(), i)));
        // A chosen folder with no local path gives a null string and is left out, so the array can
        // be shorter than the selection.
        if (const GText path(g_file_get_path(file.get())); path) folders.push_back(path.get());
      }
      pick->responder->resolve(json_text(folders));
    }
  } catch (...) {
    // The handler is noexcept, so any throw while building the answer becomes a rejection here.
    pick->responder->reject("the folder choice could not be read");
  }
}

class Dialog final : public Component {
 public:
  std::string_view area() const override { return "dialog"; }
  Status setup(ComponentHost&) override { return {}; }

  void handle(std::string_view operation, const nlohmann::json& args, std::shared_ptr<Responder> responder) override {
    if (operation != "open") {
      responder->reject(not_found_error("dialog|" + std::string(operation)));
      return;
    }
    // Only the folder picker is offered.
    if (args.value("directory", false) != true) {
      responder->reject("only folders can be chosen");
      return;
    }
    // A missing or non-string title leaves this empty. An empty title is passed as nullptr, so the
    // chooser uses its own default title.
    std::string title = args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>() : "";
    bool multiple = args.value("multiple", false);
    GtkWindow* parent = nullptr;
    // When there is a default application, its active window becomes the parent; otherwise the
    // chooser has none.
    if (auto* app = GTK_APPLICATION(g_application_get_default())) parent = gtk_application_get_active_window(app);
    GRef<GtkFileChooserNative> chooser(gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser.get()), multiple);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
    // The raw pointer is taken before the move below, which empties chooser.
    auto* dialog = GTK_NATIVE_DIALOG(chooser.get());
    // The pick holds the dialog until its answer; picked lets both go.
    auto* pick = new Pick{std::move(responder), std::move(chooser)};
    g_signal_connect(dialog, "response", G_CALLBACK(picked), pick);
    // Showing returns at once, and handle ends without answering; the answer arrives later through
    // picked.
    gtk_native_dialog_show(dialog);
  }
};

}  // namespace

std::unique_ptr<Component> make_dialog() { return std::make_unique<Dialog>(); }

}  // namespace jorv::shell
