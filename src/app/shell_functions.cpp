/*
 * Runs the shell functions that pages call by name. call_shell_function() asks the access list
 * first, then compares the name with one branch after another, reads the arguments from JSON and
 * passes the work to a service or to the window host. Refusals and absent services are thrown as
 * ShellError, and a function with nothing to report returns null. Boxes requested by a page and
 * those from alert_box() and confirm_box() go through the same message_box_from_args(), so they
 * share its defaults and its dismissal rule.
 */
#include "app/shell_functions.h"

#include "app/app_config.h"

namespace parcelory::app {

using platform::FileDialog;
using platform::FileFilter;
using platform::MessageButton;
using platform::MessageKind;

namespace {

using nlohmann::json;

// Only a missing or null key takes the fallback; an empty string is kept as given, and any other
// type is refused.
std::string text_arg(const json& args, std::string_view key, std::string fallback = {}) {
  const auto found = args.find(key);
  if (found == args.end() || found->is_null()) return fallback;
  if (!found->is_string()) throw ShellError("invalid argument `" + std::string(key) + "`: expected a string");
  return found->get<std::string>();
}

MessageKind kind_from(std::string_view kind) {
  if (kind == "warning") return MessageKind::Warning;
  if (kind == "error") return MessageKind::Error;
  return MessageKind::Info;
}

// confirm() compares the answer with "Ok", so the English labels are part of the contract. Order
// matters too, because the last button becomes the dismissal. An unknown preset gives the single
// Ok button.
std::vector<MessageButton> preset_buttons(std::string_view preset) {
  if (preset == "OkCancel") return {{"Ok", "确定"}, {"Cancel", "取消"}};
  if (preset == "YesNo") return {{"Yes", "是"}, {"No", "否"}};
  if (preset == "YesNoCancel") return {{"Yes", "是"}, {"No", "否"}, {"Cancel", "取消"}};
  return {{"Ok", "确定"}};
}

bool has_text(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string();
}

// Lenient about shape: a `filters` value that is not an array counts as none, and extensions that
// are not strings are skipped. A filter name of the wrong type is still refused by text_arg().
std::vector<FileFilter> filters_from(const json& args) {
  std::vector<FileFilter> filters;
  const auto found = args.find("filters");
  if (found == args.end() || !found->is_array()) return filters;
  for (const auto& item : *found) {
    FileFilter filter{text_arg(item, "name"), {}};
    if (const auto ext = item.find("extensions"); ext != item.end() && ext->is_array())
      for (const auto& e : *ext)
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
    filters.push_back(std::move(filter));
  }
  return filters;
}

FileDialog file_dialog_from(const json& args) {
  FileDialog dialog;
  dialog.title = text_arg(args, "title");
  if (const auto path = text_arg(args, "defaultPath"); !path.empty()) dialog.default_path = path;
  dialog.filters = filters_from(args);
  dialog.multiple = args.value("multiple", false);
  return dialog;
}

// Null stands for no choice. The shape follows `multiple`, not the number of files: one chosen
// file is a plain string without it and a list of one with it.
json paths_json(const std::optional<std::vector<std::filesystem::path>>& paths, bool multiple) {
  if (!paths || paths->empty()) return nullptr;
  if (!multiple) return paths->front().string();
  json list = json::array();
  for (const auto& path : *paths) list.push_back(path.string());
  return list;
}

// Turns an absent service into an error that names the function, before anything is called on it.
template <class T>
T& require(const std::shared_ptr<T>& service, std::string_view function) {
  if (!service) throw ShellError("shell function " + std::string(function) + " is not available");
  return *service;
}

WindowHost& require_windows(WindowHost* windows, std::string_view function) {
  if (!windows) throw ShellError("shell function " + std::string(function) + " is not available");
  return *windows;
}

}  // namespace

MessageBox message_box_from_args(const json& args) {
  MessageBox box;
  box.message = text_arg(args, "message");
  box.title = text_arg(args, "title", std::string(kProductName));
  box.kind = kind_from(text_arg(args, "kind", "info"));
  const auto buttons = args.find("buttons");
  if (buttons == args.end() || buttons->is_null()) {
    box.buttons = preset_buttons("Ok");
  } else if (buttons->is_string()) {
    // A page may name a preset, as in "YesNo", or give its own texts in an object. Own texts serve
    // as both label and caption, so the answer is the text the page supplied.
    box.buttons = preset_buttons(buttons->get<std::string>());
  } else if (buttons->is_object() && has_text(*buttons, "ok") && has_text(*buttons, "cancel")) {
    // The object forms are tried from specific to general: `ok` alone is tested last, since
    // testing it earlier would drop the cancel button of an ok/cancel pair.
    const auto ok = (*buttons)["ok"].get<std::string>(), cancel = (*buttons)["cancel"].get<std::string>();
    box.buttons = {{ok, ok}, {cancel, cancel}};
  } else if (buttons->is_object() && has_text(*buttons, "yes") && has_text(*buttons, "no") &&
             has_text(*buttons, "cancel")) {
    const auto yes = (*buttons)["yes"].get<std::string>(), no = (*buttons)["no"].get<std::string>(),
               cancel = (*buttons)["cancel"].get<std::string>();
    box.buttons = {{yes, yes}, {no, no}, {cancel, cancel}};
  } else if (buttons->is_object() && has_text(*buttons, "ok")) {
    const auto ok = (*buttons)["ok"].get<std::string>();
    box.buttons = {{ok, ok}};
  } else {
    box.buttons = preset_buttons("Ok");
  }
  // Closing the box counts as its last button: Cancel, No or the only button.
  box.dismiss_label = box.buttons.back().label;
  return box;
}

json call_shell_function(const AccessList& access, const platform::ShellServices& services, WindowHost* windows,
                         const ShellCall& call) {
  const auto& name = call.function;
  // This check must stay ahead of every branch, since the branches themselves do not look at the
  // caller's rights.
  if (!access.allows(call.window_label, name, call.from_app_page))
    throw ShellError(name + " not allowed on window \"" + call.window_label + "\"");
  // Arguments that are not an object, null included, count as empty; value() below would throw on
  // them.
  const json& args = call.args.is_object() ? call.args : json::object();

  if (name == "event.listen" || name == "event.unlisten") {
    // Listeners live in the page; only the close request needs the window system to hold it.
    if (windows && args.value("event", json()) == std::string(kCloseRequestedEvent))
      windows->hold_close_requests(call.window_label, name == "event.listen");
    return nullptr;
  }
  if (name == "event.emit") {
    require(services.events, name).emit_all(text_arg(args, "event"), args.value("payload", json()));
    return nullptr;
  }
  if (name == "event.emit_to") {
    require(services.events, name).emit_to(text_arg(args, "target"), text_arg(args, "event"),
                                           args.value("payload", json()));
    return nullptr;
  }
  if (name == "dialog.message") return require(services.dialogs, name).message(message_box_from_args(args));
  if (name == "dialog.open") {
    auto& dialogs = require(services.dialogs, name);
    const auto dialog = file_dialog_from(args);
    // A folder request is answered first and returns one path or null, so `multiple` has no effect
    // on it.
    if (args.value("directory", false)) {
      const auto folder = dialogs.choose_folder(dialog);
      // Both branches are wrapped in json because the conditional operator needs a common type.
      return folder ? json(folder->string()) : json(nullptr);
    }
    return paths_json(dialogs.open_files(dialog), dialog.multiple);
  }
  if (name == "dialog.save") {
    const auto path = require(services.dialogs, name).save_file(file_dialog_from(args));
    return path ? json(path->string()) : json(nullptr);
  }
  if (name == "opener.open_url") {
    const auto url = text_arg(args, "url");
    // The scope is a second check, on the address itself; being allowed to call the function is
    // not enough.
    if (!access.open_url_scope().admits(url)) throw ShellError("Not allowed to open url " + url);
    require(services.opener, name).open_url(url);
    return nullptr;
  }
  if (name == "opener.reveal_item_in_dir") {
    const auto paths = args.find("paths");
    // empty() has to be tested before element 0 is read.
    if (paths == args.end() || !paths->is_array() || paths->empty() || !(*paths)[0].is_string())
      throw ShellError("invalid argument `paths`: expected a list of paths");
    auto& opener = require(services.opener, name);
    for (const auto& path : *paths) opener.reveal(std::filesystem::path(path.get<std::string>()));
    return nullptr;
  }
  if (name == "app.name") return std::string(kProductName);
  if (name == "app.version") return std::string(kVersion);
  if (name == "app.identifier") return std::string(kIdentifier);
  // The comma operator runs the call, then returns null as the result. These functions act on the
  // calling window's own label, so a page cannot name another window here.
  if (name == "window.close") return require_windows(windows, name).close_window(call.window_label), nullptr;
  if (name == "window.destroy") return require_windows(windows, name).destroy_window(call.window_label), nullptr;
  if (name == "window.hide") return require_windows(windows, name).hide_window(call.window_label), nullptr;
  if (name == "window.start_dragging")
    return require_windows(windows, name).start_dragging(call.window_label), nullptr;
  if (name == "window.set_size") {
    const int width = args.value("width", 0), height = args.value("height", 0);
    // A missing size defaults to 0 and is therefore refused together with zero and negative ones.
    if (width <= 0 || height <= 0) throw ShellError("invalid argument `width`/`height`: expected positive sizes");
    require_windows(windows, name).set_window_size(call.window_label, width, height);
    return nullptr;
  }
  // Reached by a name that the access list grants but no branch above handles.
  throw ShellError("shell function " + name + " is not available");
}

MessageBox alert_box(std::string_view message) {
  return message_box_from_args({{"message", message}, {"kind", "info"}});
}

MessageBox confirm_box(std::string_view message) {
  return message_box_from_args({{"message", message}, {"kind", "warning"}, {"buttons", "OkCancel"}});
}

// Confirm boxes end with Cancel, so closing one counts as Cancel and gives false.
bool confirm(Dialogs& dialogs, std::string_view message) { return dialogs.message(confirm_box(message)) == "Ok"; }

}  // namespace parcelory::app
