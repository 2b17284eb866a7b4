#include "shell/gtk_pasteboard.h"

#include "shell/main_thread.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>

namespace parcelory::shell {
namespace {

// How long another program may take to answer one step of a read before we give up on it.
constexpr auto kOwnerAnswerTime = std::chrono::milliseconds(1000);

void give_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer text) {
  const auto& copied = *static_cast<std::string*>(text);
  gtk_selection_data_set_text(data, copied.data(), static_cast<gint>(copied.size()));
}

void free_text(GtkClipboard*, gpointer text) { delete static_cast<std::string*>(text); }

std::string valid_utf8(const char* data, std::size_t size) {
  if (g_utf8_validate(data, static_cast<gssize>(size), nullptr)) return std::string(data, size);
  gchar* mended = g_utf8_make_valid(data, static_cast<gssize>(size));
  std::string text(mended);
  g_free(mended);
  return text;
}

GdkDisplay* x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

// True when a widget of this process owns the X window. GDK also keeps wrappers of other
// programs' windows it has met (a requestor of our text), and the X server hands their ids to
// new programs once they quit, so knowing the id is not enough.
bool owned_here(GdkDisplay* display, Window window) {
  GdkWindow* known = gdk_x11_window_lookup_for_display(display, window);
  if (!known || gdk_window_get_window_type(known) == GDK_WINDOW_FOREIGN) return false;
  gpointer widget = nullptr;
  gdk_window_get_user_data(known, &widget);
  return widget != nullptr;
}

// One text request to GTK for text this process owns. GTK answers at once then; should the owner
// have changed in between, the answer comes later and finds the request abandoned.
struct OwnTextRequest {
  bool answered = false;
  bool abandoned = false;
  std::optional<std::string> text;
};

void receive_own_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* request = static_cast<OwnTextRequest*>(data);
  if (request->abandoned) {
    delete request;
    return;
  }
  request->answered = true;
  if (text) request->text = valid_utf8(text, std::strlen(text));
}

std::optional<std::string> read_own_text() {
  auto* request = new OwnTextRequest;
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), receive_own_text, request);
  if (!request->answered) {
    request->abandoned = true;
    return std::nullopt;
  }
  auto text = std::move(request->text);
  delete request;
  return text;
}

// Waits for the event that `wanted` accepts, counting owner changes meanwhile; false after the
// owner's time is up.
template <class Wanted>
bool wait_for_event(Display* display, int xfixes_event_base, unsigned long clipboard, std::int64_t& changes,
                           XEvent& event, Wanted wanted) {
  const auto deadline = std::chrono::steady_clock::now() + kOwnerAnswerTime;
  for (;;) {
    while (XPending(display)) {
      XNextEvent(display, &event);
      if (event.type == xfixes_event_base + XFixesSelectionNotify) {
        if (reinterpret_cast<XFixesSelectionNotifyEvent&>(event).selection == clipboard) ++changes;
        continue;
      }
      if (wanted(event)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

GtkPasteboard::GtkPasteboard() {
  GdkDisplay* gdk = x11_display();
  if (!gdk) return;
  display_ = XOpenDisplay(gdk_display_get_name(gdk));
  if (!display_) return;
  int error_base = 0;
  if (!XFixesQueryExtension(display_, &xfixes_event_base_, &error_base)) {
    XCloseDisplay(display_);
    display_ = nullptr;
    return;
  }
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
  utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
  incr_ = XInternAtom(display_, "INCR", False);
  property_ = XInternAtom(display_, "PARCELORY_CLIPBOARD", False);
  // Only a new owner counts: an owner that quits after being read leaves an empty clipboard,
  // and counting that would make the read look interrupted and lose the text.
  XFixesSelectSelectionInput(display_, window_, clipboard_, XFixesSetSelectionOwnerNotifyMask);
  XSync(display_, False);
}

GtkPasteboard::~GtkPasteboard() {
  if (!display_) return;
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void GtkPasteboard::run_on_home_thread(const std::function<void()>& work) {
  if (on_main_thread()) return work();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_to_main([&work, done] {
    work();
    done->set_value();
  });
  finished.wait();
}

void GtkPasteboard::drain_events() {
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == xfixes_event_base_ + XFixesSelectionNotify &&
        reinterpret_cast<XFixesSelectionNotifyEvent&>(event).selection == clipboard_)
      ++changes_;
  }
}

std::optional<std::int64_t> GtkPasteboard::change_count() {
  if (!display_) return std::nullopt;
  // A round trip: every owner change the server made before now, ours included, is counted.
  XSync(display_, False);
  drain_events();
  return changes_;
}

bool GtkPasteboard::write_text(std::string_view text) {
  GdkDisplay* gdk = x11_display();
  if (!gdk) return false;
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  auto* copied = new std::string(text);
  const bool set = gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                                               static_cast<guint>(count), give_text, free_text, copied);
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  if (!set) {
    delete copied;
    return false;
  }
  // The server has taken the new owner before the next change count is read; a program that
  // took the clipboard with a later time stamp wins, and then our copy did not happen.
  gdk_display_sync(gdk);
  if (!display_) return true;
  const Window owner = XGetSelectionOwner(display_, clipboard_);
  return owner != None && owned_here(gdk, owner);
}

std::optional<std::string> GtkPasteboard::read_text() {
  if (!display_) return std::nullopt;
  const Window owner = XGetSelectionOwner(display_, clipboard_);
  if (owner == None) return std::nullopt;
  // Our own text would have to be served by this very thread: GTK hands it over directly.
  if (GdkDisplay* gdk = x11_display(); gdk && owned_here(gdk, owner)) return read_own_text();
  return read_foreign_text();
}

std::optional<std::string> GtkPasteboard::read_foreign_text() {
  XDeleteProperty(display_, window_, property_);
  XConvertSelection(display_, clipboard_, utf8_string_, property_, window_, CurrentTime);
  XFlush(display_);
  XEvent event;
  const bool answered = wait_for_event(display_, xfixes_event_base_, clipboard_, changes_, event, [&](XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == window_ && e.xselection.selection == clipboard_;
  });
  // No answer, or the owner has no text (an image, say).
  if (!answered || event.xselection.property == None) return std::nullopt;

  const auto take = [&](Atom& type, std::string& into) {
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window_, property_, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
      return false;
    if (type != incr_ && format == 8) into.append(reinterpret_cast<const char*>(data), items);
    const bool empty = items == 0;
    if (data) XFree(data);
    return !empty || type == incr_;
  };
  Atom type = None;
  std::string text;
  take(type, text);
  if (type == incr_) {
    // Large text comes in pieces: each deletion of the property asks for the next, and an empty
    // piece ends it.
    text.clear();
    for (;;) {
      const bool arrived = wait_for_event(display_, xfixes_event_base_, clipboard_, changes_, event, [&](XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == property_ &&
               e.xproperty.state == PropertyNewValue;
      });
      if (!arrived) return std::nullopt;
      Atom piece = None;
      if (!take(piece, text)) break;
    }
  } else if (type == None) {
    return std::nullopt;
  }
  return valid_utf8(text.data(), text.size());
}

}  // namespace parcelory::shell
