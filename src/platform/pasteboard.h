#pragma once

// The system clipboard's plain text: on Linux the X11 CLIPBOARD selection. Its change count moves
// whenever the clipboard changes hands, our own writes included, so a reader that remembers the
// count knows whether anything was copied since. Only status values cross this interface; the
// clipboard monitor words the errors.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // The number of changes so far, or nothing when the clipboard cannot be reached.
  virtual std::optional<std::int64_t> change_count() = 0;
  // The plain text (valid UTF-8), or nothing when the clipboard holds none: an image was copied,
  // it is empty, or its owner did not answer.
  virtual std::optional<std::string> read_text() = 0;
  // Replaces the clipboard's contents with the text; false when the clipboard refuses.
  virtual bool write_text(std::string_view text) = 0;

  // Runs `work`, which calls this pasteboard, on the thread this pasteboard must be used from and
  // returns once it has run. A desktop clipboard belongs to the event loop's thread; the default
  // runs it at once on the calling thread.
  virtual void run_on_home_thread(const std::function<void()>& work) { work(); }
};

}  // namespace parcelory::platform
