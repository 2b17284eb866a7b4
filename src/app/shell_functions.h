#pragma once

// The shell's own functions that pages call ("dialog.message", "opener.open_url",
// "event.emit_to", "window.set_size", ...), behind the access list. The GTK shell and the
// end-to-end host both answer page calls through call_shell_function, so the checks are the same
// code in both and are tested without a display.

#include "app/capabilities.h"
#include "platform/shell_services.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace parcelory::app {

using platform::Dialogs;
using platform::MessageBox;

// The event a window's page receives when the user asks to close the window. A page that listens
// for it ("event.listen" with this event) holds the close: the window stays until the page closes
// or destroys it.
inline constexpr std::string_view kCloseRequestedEvent = "window-close-requested";

// What only the window system can do. Calls come from worker threads; implementations marshal.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The page of the window starts (true) or stops (false) holding its close requests; counted, so
  // that registrations and removals arriving in any order leave the right state.
  virtual void hold_close_requests(std::string_view /*label*/, bool /*hold*/) {}
  virtual void close_window(std::string_view label) = 0;
  virtual void destroy_window(std::string_view label) = 0;
  virtual void hide_window(std::string_view label) = 0;
  virtual void set_window_size(std::string_view label, int width, int height) = 0;
  virtual void start_dragging(std::string_view label) = 0;
};

struct ShellCall {
  std::string function;      // "<area>.<function>"
  std::string window_label;  // of the calling web view, as the shell knows it
  bool from_app_page = false;
  nlohmann::json args = nlohmann::json::object();
};

// A refused or failed shell function; the text reaches the page as the error.
class ShellError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks the access list, then runs the function. Blocks while a dialog is open, so it must not
// run on the shell's main thread. Throws ShellError.
nlohmann::json call_shell_function(const AccessList& access, const platform::ShellServices& services, WindowHost* windows,
                                   const ShellCall& call);

// The message box a page asks for: {message, title, kind, buttons}, where buttons is nothing
// (one "Ok"), a preset name ("Ok", "OkCancel", "YesNo", "YesNoCancel"), {ok, cancel},
// {yes, no, cancel} or {ok}.
MessageBox message_box_from_args(const nlohmann::json& args);

// The page's built-in alert and confirmation, as native boxes.
MessageBox alert_box(std::string_view message);
MessageBox confirm_box(std::string_view message);
// Asks with an OK/Cancel box; true only when the user pressed OK.
bool confirm(Dialogs& dialogs, std::string_view message);

}  // namespace parcelory::app
