/*
 * Shows native message boxes and file choosers, and hands URLs and folders to the desktop's
 * default programs. A box or chooser is built and shown without a nested loop; its "response"
 * handler later turns GTK's answer into a result. The blocking calls go through wait_on_main with
 * a shared promise, which that handler fulfils. State that must last until the answer sits on the
 * heap and is freed by the handler. Opening and revealing report failure by throwing.
 */
#include "shell/gtk_services.h"

#include "shell/main_thread.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <stdexcept>

namespace parcelory::shell {
namespace {

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Holds its own copy of the box, since the caller's reference may be gone by the time the user
// answers.
struct MessageWait {
  MessageBox box;
  std::function<void(std::string)> done;
};

// Response ids are button indices, as message_async assigns them, while GTK's own responses are
// negative. With two buttons, 1 gives the second button's label; closing the box gives
// GTK_RESPONSE_DELETE_EVENT (-4) and so the dismiss label.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageWait> wait(static_cast<MessageWait*>(data));
  const bool pressed = response >= 0 && static_cast<std::size_t>(response) < wait->box.buttons.size();
  std::string label = pressed ? wait->box.buttons[static_cast<std::size_t>(response)].label : wait->box.dismiss_label;
  // The box goes before the callback runs, so a callback that shows another box does not find this
  // one still up.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  wait->done(std::move(label));
}

std::string uri_of(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

void launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // The message is copied out first, because clearing the error frees it.
    std::string text = error ? error->message : "cannot open " + uri;
    g_clear_error(&error);
    throw std::runtime_error(text);
  }
}

}  // namespace

void GtkDialogs::message_async(const MessageBox& box, std::function<void(std::string)> done) {
  // The text passes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent_ ? parent_() : nullptr, GTK_DIALOG_MODAL,
                                             message_type(box.kind), GTK_BUTTONS_NONE, "%s", box.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  for (std::size_t i = 0; i < box.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.buttons[i].text.c_str(), static_cast<gint>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  // Owned by the response handler from here on.
  auto* wait = new MessageWait{box, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), wait);
  gtk_widget_show(dialog);
}

std::string GtkDialogs::message(const MessageBox& box) {
  return wait_on_main<std::string>([this, box](std::shared_ptr<std::promise<std::string>> answer) {
    // std::function needs a copyable callable and a promise is not copyable, hence the shared
    // pointer.
    message_async(box, [answer](std::string label) { answer->set_value(std::move(label)); });
  });
}

// Gives nullopt unless the user accepts. `action` carries a GtkFileChooserAction value.
std::optional<std::vector<std::filesystem::path>> GtkDialogs::choose(const FileDialog& request, int action) {
  using Result = std::optional<std::vector<std::filesystem::path>>;
  return wait_on_main<Result>([this, request, action](std::shared_ptr<std::promise<Result>> answer) {
    const auto chooser_action = static_cast<GtkFileChooserAction>(action);
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.c_str(), parent_ ? parent_() : nullptr, chooser_action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple && chooser_action == GTK_FILE_CHOOSER_ACTION_OPEN);
    if (chooser_action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // A directory becomes the starting folder for any action. Otherwise only saving uses the path:
    // "/home/u/report.csv" starts in "/home/u" with "report.csv" filled in, and a bare
    // "report.csv" sets just the name.
    if (request.default_path) {
      const auto& path = *request.default_path;
      if (std::filesystem::is_directory(path)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
      } else if (chooser_action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      }
    }
    for (const auto& filter : request.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      // Extensions come without their dot: "csv" becomes "*.csv".
      for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
      // The chooser takes over the filter's floating reference, so it is not released here.
      gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    struct Wait {
      std::shared_ptr<std::promise<Result>> answer;
    };
    auto* wait = new Wait{answer};
    g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<Wait> wait(static_cast<Wait*>(data));
                       Result result;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         result.emplace();
                         // Both the list and each name in it belong to the caller, so they are
                         // freed separately.
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         for (GSList* item = files; item; item = item->next) {
                           result->emplace_back(static_cast<char*>(item->data));
                           g_free(item->data);
                         }
                         g_slist_free(files);
                       }
                       // Drops the reference that gtk_file_chooser_native_new returned; no parent
                       // window owns a native chooser.
                       g_object_unref(dialog);
                       wait->answer->set_value(std::move(result));
                     }),
                     wait);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
}

std::optional<std::vector<std::filesystem::path>> GtkDialogs::open_files(const FileDialog& dialog) {
  return choose(dialog, GTK_FILE_CHOOSER_ACTION_OPEN);
}

std::optional<std::filesystem::path> GtkDialogs::save_file(const FileDialog& dialog) {
  auto paths = choose(dialog, GTK_FILE_CHOOSER_ACTION_SAVE);
  if (!paths || paths->empty()) return std::nullopt;
  return paths->front();
}

std::optional<std::filesystem::path> GtkDialogs::choose_folder(const FileDialog& dialog) {
  auto paths = choose(dialog, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  if (!paths || paths->empty()) return std::nullopt;
  return paths->front();
}

void GtkOpener::open_url(std::string_view url) { launch_uri(std::string(url)); }

// Asks the file manager over D-Bus to show the item, waiting up to 5000 ms for its reply. Without
// a bus or a reply, it opens the folder instead.
void GtkOpener::reveal(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) throw std::runtime_error("path does not exist: " + path.string());
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const std::string uri = uri_of(path);
    // The "^as" format reads a null-terminated array.
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return;
    }
  }
  // Either the connection or the call may have set the error; the fallback reports its own.
  g_clear_error(&error);
  // For "/tmp/a.txt" this opens "/tmp"; a directory opens itself.
  const auto folder = std::filesystem::is_directory(path) ? path : path.parent_path();
  launch_uri(uri_of(folder));
}

}  // namespace parcelory::shell
