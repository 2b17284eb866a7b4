#pragma once

// The clipboard of the desktop: the X11 CLIPBOARD selection. Writes go through GTK, which then
// answers other programs' requests from the event loop. The change count counts owner changes as
// XFixes reports them on a connection of our own, and other programs' text is read on that
// connection too, so a read never runs a nested event loop (in which a page's command could
// arrive while the monitor holds its lock). Text that this process owns is taken from GTK
// directly. Every call but run_on_home_thread belongs to the main thread.

#include "platform/pasteboard.h"

#include <cstdint>

typedef struct _XDisplay Display;

namespace parcelory::shell {

class GtkPasteboard : public platform::Pasteboard {
 public:
  // Main thread, after GTK is initialised on an X11 display. Without XFixes the clipboard counts
  // as unavailable.
  GtkPasteboard();
  ~GtkPasteboard() override;
  GtkPasteboard(const GtkPasteboard&) = delete;
  GtkPasteboard& operator=(const GtkPasteboard&) = delete;

  std::optional<std::int64_t> change_count() override;
  std::optional<std::string> read_text() override;
  bool write_text(std::string_view text) override;
  // Posts to the main loop and waits there; runs at once on the main thread.
  void run_on_home_thread(const std::function<void()>& work) override;

 private:
  // Takes the events that have arrived, counting owner changes.
  void drain_events();
  std::optional<std::string> read_foreign_text();

  Display* display_ = nullptr;
  unsigned long window_ = 0;
  int xfixes_event_base_ = 0;
  unsigned long clipboard_ = 0, utf8_string_ = 0, incr_ = 0, property_ = 0;
  std::int64_t changes_ = 0;
};

}  // namespace parcelory::shell
