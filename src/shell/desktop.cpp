/*
 * Runs the program's GTK windows and the WebKit page inside each one. Pages load through
 * serve_scheme; their calls enter at on_page_message, go through Desktop::receive to a shell
 * function or the command handler, and return through a PageReply. Events and channel messages
 * travel the other way through deliver, which posts to the main thread. The window map and the
 * close counts are touched on the main thread, so methods meant for other threads post their work
 * there: with_window does not wait, run_on_main waits and passes back a value or an exception.
 * Work posted by Desktop carries a liveness token and is dropped or refused once the Desktop is
 * gone. attach must come before the first page call, because receive uses both pointers untested.
 */
#include "shell/desktop.h"

#include "app/call_message.h"
#include "app/window_icon.h"
#include "common/json.h"
#include "shell/bridge_script.h"
#include "shell/main_thread.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace parcelory::shell {
namespace {

using nlohmann::json;

// A call whose name starts with this goes to the shell functions with the prefix cut off, so
// "shell:x" arrives there as "x". Other names go to the command handler.
constexpr std::string_view kShellPrefix = "shell:";

// The closing slash is part of the test: without it, an address whose host merely begins with the
// same text as the origin would pass as an application page.
std::string app_page_prefix() { return std::string(app::kAppOrigin) + "/"; }

// Compact JSON with non-ASCII text left as UTF-8. Bytes that are not valid UTF-8 become the
// replacement character; with the default handler dump would throw on them instead.
std::string answer_text(const json& answer) { return answer.dump(-1, ' ', false, json::error_handler_t::replace); }

// A reply that hands the JSON answer text to the page, from whichever thread answers.
class PageReply : public app::AnswerTextReply {
 public:
  explicit PageReply(std::function<void(std::string)> send) : send_(std::move(send)) {}

 private:
  void send(std::string answer) override { send_(std::move(answer)); }
  std::function<void(std::string)> send_;
};

// The sending end of one page channel. It holds a plain reference to the Desktop, so it may be
// used only while that Desktop exists; the window itself is looked up by label at each delivery
// and may be gone.
class PageChannel : public Channel {
 public:
  PageChannel(Desktop& desktop, std::string label, std::int64_t id)
      : desktop_(desktop), label_(std::move(label)), id_(id) {}
  void send(const json& message) override { send_to_page(desktop_, label_, id_, message); }
  // One function for all channels, set by the Desktop constructor. It is empty before that, and
  // calling an empty std::function throws. The Desktop comes in as an argument, so nothing here is
  // tied to one instance.
  static std::function<void(Desktop&, const std::string&, std::int64_t, const json&)> send_to_page;

 private:
  Desktop& desktop_;
  std::string label_;
  std::int64_t id_;
};
std::function<void(Desktop&, const std::string&, std::int64_t, const json&)> PageChannel::send_to_page;

// The user data of a window's signal handlers. create_window allocates it and the window's
// "destroy" handler frees it; both pointers are borrowed.
struct ViewBinding {
  Desktop* desktop;
  DesktopWindow* window;
};

// Answers one request for the application's scheme, with the Desktop registered in the constructor
// as data. An address outside the application's origin still gets a complete response, with the
// policy header and a short text body, so the request is always finished.
void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* desktop = static_cast<Desktop*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  app::AssetResponse response;
  if (uri.rfind(app_page_prefix(), 0) == 0) {
    response = app::serve_asset(desktop->context().assets, webkit_uri_scheme_request_get_path(request));
    // Only HTML goes through the frame fonts step, which takes the body and returns the one to
    // send. The size is read after this, so it matches the final body.
    if (response.content_type.rfind("text/html", 0) == 0)
      response.body = desktop->frame_fonts().serve(std::move(response.body));
  } else {
    response.headers.emplace_back("Content-Security-Policy", desktop->context().config.csp);
    response.content_type = "text/plain; charset=utf-8";
    response.body = "not found";
  }
  const gsize size = response.body.size();
  // WebKit reads the stream after this function has returned, when the response string is gone, so
  // the stream gets its own copy and frees it with g_free.
  gpointer bytes = g_memdup2(response.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  // WebKit wants the bare type here: "text/html; charset=utf-8" becomes "text/html". Without a
  // semicolon find gives npos and substr keeps the whole text. The full value still goes out in
  // the Content-Type header below.
  const auto mime = response.content_type.substr(0, response.content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(answer, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // This call takes over the headers, which is why they are not released below with the response
  // and the stream.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
}

// Takes a message posted by the page and passes it to Desktop::receive with a function that
// answers later. Returning TRUE tells WebKit that the reply is taken care of, whether it has been
// given yet or not.
gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* binding = static_cast<ViewBinding*>(data);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "invalid message");
    return TRUE;
  }
  // Read in place: a call carrying a picture is tens of megabytes of text.
  gchar* message = jsc_value_to_string(value);

  // The answer may come long after this signal has ended, so the reply and the script context each
  // get a reference here. The posted answer below drops both.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto send = [reply, js, answered](std::string answer) {
    // Only the first answer counts. A second would return a value twice and release references
    // that are already gone; the exchange is atomic because answers can come from different
    // threads.
    if (answered->exchange(true)) return;
    // JavaScript values and WebKit replies belong to the main thread, so the answer text is moved
    // there before either is touched.
    post_to_main([reply, js, answer = std::move(answer)] {
      JSCValue* result = jsc_value_new_string(js, answer.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
  binding->desktop->receive(binding->window->label, Desktop::shows_app_page(binding->window->view), message,
                            std::move(send));
  // receive sees the message as a view into this buffer and parses it before returning, so the
  // buffer can go now. Anything that kept the view for later would read freed memory.
  g_free(message);
  return TRUE;
}

// Compares the start of the address, colon included, so "https:" does not match a longer scheme
// name. An address shorter than the scheme simply compares unequal.
bool is_external_scheme(std::string_view uri) {
  for (const std::string_view scheme : {"http:", "https:", "mailto:", "tel:"})
    if (uri.substr(0, scheme.size()) == scheme) return true;
  return false;
}

// Pages stay on the application's scheme. Links the page did not handle that open a new window,
// or are clicked with Control or Shift, go to the system browser when the URL scope admits them.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // A response decision is not a navigation decision, so the cast below would be wrong for it.
  // FALSE leaves it to WebKit's default.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* binding = static_cast<ViewBinding*>(data);
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.rfind(app_page_prefix(), 0) == 0) return FALSE;

  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  // Button 1 is the primary mouse button. A navigation begun by script, or a link followed without
  // that button, does not count as a click and never opens the browser.
  const bool link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                          webkit_navigation_action_get_mouse_button(action) == 1;
  // Alt or Meta held down rules out opening outside, even together with Control or Shift.
  const bool plain = !(modifiers & (GDK_META_MASK | GDK_MOD1_MASK));
  // A Control-click on an https link arrives as a navigation with the Control bit set and
  // qualifies. A bare click on the same link qualifies only when it asks for a new window;
  // otherwise it is just ignored below.
  const bool opens_outside = link_click && plain &&
                             (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                              (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  if (opens_outside && is_external_scheme(uri) && Desktop::shows_app_page(view)) {
    const auto& context = binding->desktop->context();
    // Two separate conditions: the window must be allowed to open addresses at all, and the scope
    // must admit this one.
    if (context.access.allows(binding->window->label, "opener.open_url", true) &&
        context.access.open_url_scope().admits(uri)) {
      // This runs inside a signal called from C code, which an exception must not pass through.
      try {
        if (const auto& opener = binding->desktop->application()->shell().opener) opener->open_url(uri);
      } catch (const std::exception&) {
        // The system could not open it; the page carries on.
      }
    }
  }
  // Reached whether or not the browser was opened: a navigation off the application's pages and a
  // request for a new window are both refused here, so the view stays where it is.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Replaces WebKit's own alert and confirm boxes with the desktop's message boxes. ask_page_dialog
// may call back at once or later, and the confirm case has to work for both.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* binding = static_cast<ViewBinding*>(data);
  const std::string message = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      // The page does not wait for an alert.
      binding->desktop->ask_page_dialog(alert_box(message), [](std::string) {});
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
      // Answered later by the native box: keep the dialog and close it then. An answer given
      // before the signal returns needs no closing.
      webkit_script_dialog_ref(dialog);
      const MessageBox box = confirm_box(message);
      // The first button is the one that means yes. The callback compares the label it is given
      // with this one, so any other label counts as no.
      const std::string ok = box.buttons.front().label;
      // Shared between this handler and the callback to tell the two timings apart. If the
      // callback runs before the handler ends it is still true and the dialog is not closed by
      // hand; if it runs later it is false and the dialog must be closed, or the page would stay
      // blocked.
      auto in_signal = std::make_shared<bool>(true);
      binding->desktop->ask_page_dialog(box, [dialog, ok, in_signal](std::string label) {
        webkit_script_dialog_confirm_set_confirmed(dialog, label == ok);
        if (!*in_signal) webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      });
      *in_signal = false;
      return TRUE;
    }
    // Other kinds, such as prompts, are left to WebKit's own handling.
    default:
      return FALSE;
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* binding = static_cast<ViewBinding*>(data);
  // The page that asked to decide about closing is being replaced, and the new one has not asked
  // yet. Holds left over from the old page would keep the window open with nobody to answer.
  if (event == WEBKIT_LOAD_STARTED) binding->desktop->release_close_requests(binding->window->label);
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (binding->window->label == app::kMainWindowLabel) binding->desktop->main_page_finished();
}

// With its process gone the page cannot answer a close request, so its holds must not keep the
// window from closing.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* binding = static_cast<ViewBinding*>(data);
  binding->desktop->release_close_requests(binding->window->label);
}

// The window manager's close button (or gtk_window_close): the page decides while it holds close
// requests; otherwise GTK's default destroys the window.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* binding = static_cast<ViewBinding*>(data);
  return binding->desktop->send_close_request(binding->window->label) ? TRUE : FALSE;
}

// A window that hides instead of closing, keeping its page and state for the next show.
gboolean hide_on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_widget_hide(window);
  return TRUE;
}

// Every window carries the program's icon. The pixels are static, so the picture borrows them.
void set_window_icon(GtkWindow* window) {
  const auto pixels = app::window_icon_pixels();
  // Four bytes a pixel, RGB and alpha, so a 512-pixel row takes 2048 bytes. The null release
  // function means the pixels are never freed with the picture.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, app::kWindowIconSize,
                                             app::kWindowIconSize, app::kWindowIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

// Turns one of WebKit's named features on or off; a feature this WebKit does not know is left alone.
void set_feature(WebKitSettings* settings, std::string_view identifier, bool enabled) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    // The left side is a C string and the right a string_view, so this compares the text and not
    // the pointers.
    if (webkit_feature_get_identifier(feature) == identifier)
      webkit_settings_set_feature_enabled(settings, feature, enabled);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

// With a data directory the web storage and cache persist in two folders below it; without one the
// views keep their data in memory only. `this` is handed to the scheme handler as a bare pointer,
// so the Desktop must stay at one address.
Desktop::Desktop(const app::AppContext& context, std::optional<std::filesystem::path> data_dir) : context_(context) {
  WebKitWebsiteDataManager* data;
  if (data_dir) {
    const auto base = (*data_dir / "webview").string();
    const auto cache = (*data_dir / "webview-cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const std::string scheme(app::kAppScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Secure keeps the scheme's pages from being treated as insecure content, and the CORS entry
  // lets cross-origin requests be made to the scheme. Both are set before any view exists.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve_scheme, this, nullptr);
  // The parent window is looked up each time, because the main window does not exist yet at this
  // point and may be closed later. Without it the dialogs get no parent.
  dialogs_ = std::make_shared<GtkDialogs>([this]() -> GtkWindow* {
    auto* main = find_window(app::kMainWindowLabel);
    return main ? GTK_WINDOW(main->window) : nullptr;
  });
  // Holds its own share of the dialogs, so a copy of this function stays usable whatever happens
  // to the member.
  ask_page_dialog = [dialogs = dialogs_](const MessageBox& box, std::function<void(std::string)> done) {
    dialogs->message_async(box, std::move(done));
  };
  PageChannel::send_to_page = [](Desktop& desktop, const std::string& label, std::int64_t id, const json& message) {
    desktop.deliver(label, "channel", std::to_string(id), answer_text(message));
  };
}

Desktop::~Desktop() {
  // Each window's "destroy" handler erases its own entry, so destroy from a copy of the list;
  // the program is going away, so closing the main window here must not notify anyone.
  on_main_closed = nullptr;
  std::vector<GtkWidget*> open;
  for (auto& [label, window] : windows_)
    if (window->window) open.push_back(window->window);
  for (auto* window : open) gtk_widget_destroy(window);
  // Entries whose window was already null were skipped above and are still in the map; this
  // removes them.
  windows_.clear();
  g_object_unref(web_context_);
}

// Both are borrowed and must outlive the calls that pages make.
void Desktop::attach(app::Application& app, app::CommandHandler& handler) {
  app_ = &app;
  handler_ = &handler;
}

// A reload finishes the main page again; the flag makes the callback a matter of the first load
// only.
void Desktop::main_page_finished() {
  if (main_loaded_) return;
  main_loaded_ = true;
  if (on_main_loaded) on_main_loaded();
}

// Builds the view first, then the window around it, and loads the page last, so that scripts,
// settings and handlers are in place before any page code runs. Main thread only, and the label
// must be unused: create checks that before calling.
DesktopWindow& Desktop::create_window(const app::WindowConfig& config) {
  auto owned = std::make_unique<DesktopWindow>();
  DesktopWindow& window = *owned;
  window.label = config.label;
  // The map owns the object through a pointer, so `window` and the binding stay valid when other
  // entries come and go. Storing under a label already in use would destroy the older object while
  // its handlers still point to it.
  windows_[window.label] = std::move(owned);
  auto* binding = new ViewBinding{this, &window};

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge goes into the top frame only, before the page's own scripts, so they can rely on it
  // while embedded frames do not get it.
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(window.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string handler_name(kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name.c_str(), nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + handler_name).c_str(),
                   G_CALLBACK(on_page_message), binding);

  // The context and the content manager can only be given while the view is being constructed,
  // hence g_object_new with properties.
  window.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(window.view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // A hidden or minimised page otherwise has its timers stretched to about one a second.
  set_feature(settings, "HiddenPageDOMTimerThrottling", config.background_throttling);
  // GDK takes colour parts from 0 to 1: a byte of 51 becomes 0.2 and 255 becomes 1.
  const GdkRGBA background{config.background.r / 255.0, config.background.g / 255.0, config.background.b / 255.0,
                           config.background.a / 255.0};
  webkit_web_view_set_background_color(window.view, &background);
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), binding);
  g_signal_connect(window.view, "script-dialog", G_CALLBACK(on_script_dialog), binding);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), binding);
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), binding);

  window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window.window), std::string(config.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window.window), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window.window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window.window), config.decorations);
  gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.view));
  set_window_icon(GTK_WINDOW(window.window));
  // Only the main window lets its page decide about closing. A window made by create has either
  // hide_on_delete or GTK's default.
  if (window.label == app::kMainWindowLabel)
    g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete_event), binding);
  // The one place where the binding is freed, after forget_window has used it. The plus sign turns
  // the lambda into a plain function pointer, which G_CALLBACK can cast.
  g_signal_connect(window.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     std::unique_ptr<ViewBinding> binding(static_cast<ViewBinding*>(data));
                     binding->desktop->forget_window(binding->window->label);
                   }),
                   binding);

  // Called before the load starts, so whoever listens can connect to the view in time for the
  // first page.
  if (window.label == app::kMainWindowLabel && on_main_view) on_main_view(window.view);
  const std::string url = app_page_prefix() + std::string(config.url);
  webkit_web_view_load_uri(window.view, url.c_str());
  if (config.visible) show_when_idle(window);
  return window;
}

void Desktop::show_when_idle(DesktopWindow& window) {
  // Mapping a window realizes it and sends its icon (512 pixels square) to the X server, which
  // holds the main thread for tens of milliseconds. WebKit starts the page's processes through
  // work it has queued on the main thread at a higher priority than idle; shown now, the window
  // would hold that work back and with it the first paint.
  struct Pending {
    Desktop* desktop;
    std::weak_ptr<const bool> alive;
    std::string label;
    // Kept for comparison only. If the window was closed and another made under the same label
    // before the idle call ran, the pointers differ and the new window is left alone.
    GtkWidget* window;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        const auto* pending = static_cast<const Pending*>(data);
        if (pending->alive.expired()) return G_SOURCE_REMOVE;
        if (auto* found = pending->desktop->find_window(pending->label); found && found->window == pending->window)
          gtk_widget_show_all(found->window);
        return G_SOURCE_REMOVE;
      },
      new Pending{this, liveness(), window.label, window.window},
      +[](gpointer data) { delete static_cast<Pending*>(data); });
}

// Takes the label by value on purpose: the caller passes the one inside the DesktopWindow that the
// erase below destroys, and it is still needed after that.
void Desktop::forget_window(std::string label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  // A later window with the same label starts with no holds.
  close_holds_.erase(label);
  found->second->window = nullptr;
  found->second->view = nullptr;
  windows_.erase(found);
  // Comes last, so that the callback already finds the main window gone from the map.
  if (label == app::kMainWindowLabel && on_main_closed) on_main_closed();
}

DesktopWindow* Desktop::find_window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

// A view that is null or has no address yet does not count as showing an application page.
bool Desktop::shows_app_page(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && std::string_view(uri).rfind(app_page_prefix(), 0) == 0;
}

// Checks one page message and routes it. Each path ends in a resolve, a reject or a handler that
// has taken over the reply, so malformed text, a missing name or an unknown command still gets an
// answer.
void Desktop::receive(const std::string& label, bool from_app_page, std::string_view message,
                      std::function<void(std::string)> reply) {
  auto page_reply = std::make_shared<PageReply>(std::move(reply));
  json parsed;
  try {
    // Bounded nesting: the message is copied and written out again, both recursively.
    parsed = app::parse_call_message(message);
  } catch (const parcelory::json::DecodeError&) {
    page_reply->reject("invalid message");
    return;
  }
  if (!parsed.is_object() || !parsed.contains("name") || !parsed["name"].is_string()) {
    page_reply->reject("invalid message");
    return;
  }
  std::string name = parsed["name"].get<std::string>();
  // Moved, not copied: the arguments may carry a picture's bytes.
  json args = parsed.contains("args") ? std::move(parsed["args"]) : json::object();

  if (name.rfind(kShellPrefix, 0) == 0) {
    app::ShellCall call{name.substr(kShellPrefix.size()), label, from_app_page, std::move(args)};
    // The call and the reply are owned by the task, since the signal that brought the message may
    // end first. An exception from the shell function becomes a rejection with its text.
    app_->runtime().spawn([this, call = std::move(call), page_reply] {
      try {
        page_reply->resolve(app::call_shell_function(context_.access, app_->shell(), this, call));
      } catch (const std::exception& e) {
        page_reply->reject(e.what());
      }
    });
    return;
  }
  // Shell calls have left by now, carrying from_app_page with them. Ordinary commands are refused
  // outright when the view shows anything but an application page.
  if (!from_app_page) {
    page_reply->reject(std::string(app::kWindowNotPermitted));
    return;
  }
  const bool handled = handler_->handle_command({name, label, std::move(args), page_reply});
  if (!handled) page_reply->reject(app::command_not_found(name));
}

// Callable from any thread while the Desktop lives: the strings are moved into the posted work,
// which looks up the window only when it runs. An empty label means every window.
void Desktop::deliver(std::string label, std::string kind, std::string name, std::string data) {
  post_to_main([this, alive = liveness(), label = std::move(label), kind = std::move(kind), name = std::move(name),
                data = std::move(data)] {
    if (alive.expired()) return;
    const auto send = [&](DesktopWindow& window) {
      // Tested at delivery and not at posting, because the view may have changed its page in
      // between.
      if (!shows_app_page(window.view)) return;
      GVariantBuilder arguments;
      g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&arguments, "{sv}", "kind", g_variant_new_string(kind.c_str()));
      g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
      // GLib wants valid UTF-8 without a NUL inside. answer_text provides both, since it replaces
      // bad bytes and JSON escapes control characters.
      g_variant_builder_add(&arguments, "{sv}", "data", g_variant_new_string(data.c_str()));
      // The three names are the keys of the dictionary above, which WebKit turns into the
      // function's arguments; renaming one means renaming the other.
      static constexpr char kBody[] = "window.__PARCELORY_BRIDGE__.__deliver(kind, name, data);";
      webkit_web_view_call_async_javascript_function(window.view, kBody, -1, g_variant_builder_end(&arguments),
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    if (label.empty()) {
      for (auto& [_, window] : windows_) send(*window);
    } else if (auto* window = find_window(label)) {
      send(*window);
    }
  });
}

void Desktop::emit_to(std::string_view window_label, std::string_view event, const json& payload) {
  // Without this an event for a window with no label would reach all windows, because deliver
  // reads an empty label that way.
  if (window_label.empty()) return;
  deliver(std::string(window_label), "event", std::string(event), answer_text(payload));
}

void Desktop::emit_all(std::string_view event, const json& payload) {
  deliver("", "event", std::string(event), answer_text(payload));
}

std::shared_ptr<Channel> Desktop::open(std::string_view window_label, const json& value) {
  return std::make_shared<PageChannel>(*this, std::string(window_label), channel_id(value));
}

namespace {

template <class F>
void with_window(Desktop& desktop, std::string_view label, F action) {
  // The caller does not wait and learns nothing: a window that has gone by the time this runs is
  // skipped in silence. The Desktop reference is used only after the liveness test.
  post_to_main([&desktop, alive = desktop.liveness(), label = std::string(label), action] {
    if (alive.expired()) return;
    if (auto* window = desktop.find_window(label); window && window->window) action(GTK_WINDOW(window->window));
  });
}

}  // namespace

// True means the page has been asked and the window must stay open for now. Without a live hold, a
// window or an application page there is nobody to ask, and false lets the close go ahead. With
// two holds placed and one removed the count is 1, so the page is still asked.
bool Desktop::send_close_request(const std::string& label) {
  const auto holds = close_holds_.find(label);
  auto* window = find_window(label);
  if (holds == close_holds_.end() || holds->second < 1 || !window || !shows_app_page(window->view)) return false;
  emit_to(label, app::kCloseRequestedEvent, nullptr);
  return true;
}

void Desktop::hold_close_requests(std::string_view label, bool hold) {
  post_to_main([this, alive = liveness(), label = std::string(label), hold] {
    if (alive.expired() || !find_window(label)) return;
    // Not clamped: a removal that overtakes its registration must cancel it when that arrives.
    close_holds_[label] += hold ? 1 : -1;
  });
}

void Desktop::close_window(std::string_view label) {
  // Acts like the close button: it raises "delete-event", so the main page may still decide and a
  // window set to hide is only hidden.
  with_window(*this, label, [](GtkWindow* window) { gtk_window_close(window); });
}

void Desktop::destroy_window(std::string_view label) {
  // Skips "delete-event" and so cannot be held back by the page; this is how a window goes once
  // the page has agreed.
  with_window(*this, label, [](GtkWindow* window) { gtk_widget_destroy(GTK_WIDGET(window)); });
}

void Desktop::hide_window(std::string_view label) {
  with_window(*this, label, [](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); });
}

void Desktop::set_window_size(std::string_view label, int width, int height) {
  with_window(*this, label, [width, height](GtkWindow* window) { gtk_window_resize(window, width, height); });
}

void Desktop::start_dragging(std::string_view label) {
  with_window(*this, label, [](GtkWindow* window) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The request comes from the page and not from a GDK event, so the button is given as the
    // primary one, the position is read from the pointer just above, and the current time stands
    // for the event's.
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
  });
}

namespace {

// Runs `work` on the main thread and hands back its value or its exception.
template <class F>
auto run_on_main(const Desktop& desktop, F work) -> decltype(work()) {
  using T = decltype(work());
  // The work is copied into the posted function, and the liveness test sits inside the try, so a
  // closed Desktop also reaches the caller as an exception.
  return wait_on_main<T>([alive = desktop.liveness(), work](std::shared_ptr<std::promise<T>> promise) {
    try {
      if (alive.expired()) throw std::runtime_error("the windows are closed");
      if constexpr (std::is_void_v<T>) {
        work();
        promise->set_value();
      } else {
        promise->set_value(work());
      }
    } catch (...) {
      // Carries the error to the waiting caller instead of letting it unwind into the main loop.
      promise->set_exception(std::current_exception());
    }
  });
}

GtkWindow* gtk_window_of(Desktop& desktop, const std::string& label) {
  auto* window = desktop.find_window(label);
  if (!window || !window->window) throw std::runtime_error("no window labelled " + label);
  return GTK_WINDOW(window->window);
}

GdkWindow* gdk_window_of(Desktop& desktop, const std::string& label) {
  // A widget has a GDK window only after it has been realized, which normally happens at its first
  // showing. Before that there is no position or monitor to ask about, hence the exception.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_window_of(desktop, label)));
  if (!gdk) throw std::runtime_error("window " + label + " is not on the screen");
  return gdk;
}

// The window with its frame, in physical pixels.
GdkRectangle outer_frame(Desktop& desktop, const std::string& label) {
  GdkWindow* gdk = gdk_window_of(desktop, label);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  const int scale = gdk_window_get_scale_factor(gdk);
  // GDK counts in logical pixels. At scale 2 a frame at 100,50 of 800 by 600 becomes 200,100 and
  // 1600 by 1200.
  return {frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
}

}  // namespace

bool Desktop::exists(std::string_view label) {
  return run_on_main(*this, [this, label = std::string(label)] {
    auto* window = find_window(label);
    return window != nullptr && window->window != nullptr;
  });
}

void Desktop::create(const platform::NewWindow& made) {
  run_on_main(*this, [this, made] {
    // Tested on the main thread in the same step as the creation, so two requests for one label
    // cannot both pass.
    if (find_window(made.label)) throw std::runtime_error("a window labelled " + made.label + " exists");
    const app::WindowConfig config{
        .label = made.label,
        .url = made.url,
        .title = made.title,
        .width = made.width,
        .height = made.height,
        .min_width = made.min_width,
        .min_height = made.min_height,
        .resizable = true,
        .decorations = made.decorations,
        .visible = false,
        .focus = made.focus,
        .background = context_.config.main_window.background,
        .background_throttling = false,
        .drag_drop_enabled = false,
        .zoom_hotkeys = false,
    };
    // The configuration says not visible, so create_window schedules no idle show. Position,
    // stacking and focus are set first and the window is shown at the end of this function,
    // already realized when create returns.
    auto* window = GTK_WINDOW(create_window(config).window);
    gtk_window_set_keep_above(window, made.always_on_top);
    gtk_window_set_focus_on_map(window, made.focus);
    // Rounds to the nearest whole pixel, halves away from zero: 10.5 becomes 11 and -10.5 becomes
    // -11. Without a position the window manager chooses.
    if (made.position)
      gtk_window_move(window, static_cast<int>(std::lround(made.position->first)),
                      static_cast<int>(std::lround(made.position->second)));
    if (made.hide_on_close) g_signal_connect(window, "delete-event", G_CALLBACK(hide_on_delete), nullptr);
    gtk_widget_show_all(GTK_WIDGET(window));
  });
}

void Desktop::unminimize(std::string_view label) {
  run_on_main(*this, [this, label = std::string(label)] { gtk_window_deiconify(gtk_window_of(*this, label)); });
}

void Desktop::show(std::string_view label) {
  run_on_main(*this, [this, label = std::string(label)] { gtk_widget_show(GTK_WIDGET(gtk_window_of(*this, label))); });
}

void Desktop::hide(std::string_view label) {
  // Unlike hide_window this waits until it is done and throws when there is no such window.
  run_on_main(*this, [this, label = std::string(label)] { gtk_widget_hide(GTK_WIDGET(gtk_window_of(*this, label))); });
}

void Desktop::focus(std::string_view label) {
  run_on_main(*this, [this, label = std::string(label)] { gtk_window_present(gtk_window_of(*this, label)); });
}

platform::ScreenPoint Desktop::outer_position(std::string_view label) {
  return run_on_main(*this, [this, label = std::string(label)] {
    const auto frame = outer_frame(*this, label);
    return platform::ScreenPoint{frame.x, frame.y};
  });
}

platform::ScreenSize Desktop::outer_size(std::string_view label) {
  return run_on_main(*this, [this, label = std::string(label)] {
    const auto frame = outer_frame(*this, label);
    return platform::ScreenSize{frame.width, frame.height};
  });
}

std::optional<platform::MonitorArea> Desktop::current_monitor(std::string_view label) {
  // The return type is spelled out because the two returns, nullopt and a MonitorArea, have
  // different types. A missing or unrealized window throws; an empty result means that GDK named
  // no monitor.
  return run_on_main(*this, [this, label = std::string(label)]() -> std::optional<platform::MonitorArea> {
    GdkWindow* gdk = gdk_window_of(*this, label);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // Brought to physical pixels like outer_frame, so the two can be compared: at scale 2 a
    // monitor of 1920 by 1080 is reported as 3840 by 2160, with 2.0 as its scale.
    return platform::MonitorArea{
        {area.x * scale, area.y * scale}, {area.width * scale, area.height * scale}, static_cast<double>(scale)};
  });
}

}  // namespace parcelory::shell
