#pragma once

// The native services over GTK: dialogs (message box, open, save, choose folder) and the opener
// (system browser, file manager). Blocking calls come from worker threads and wait for the main
// thread; the *_async forms run on the main thread.

#include "shell/services.h"

#include <functional>

typedef struct _GtkWindow GtkWindow;

namespace parcelory::shell {

class GtkDialogs : public Dialogs {
 public:
  // `parent` gives the window the dialogs belong to (may return nullptr).
  explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  std::string message(const MessageBox& box) override;
  std::optional<std::vector<std::filesystem::path>> open_files(const FileDialog& dialog) override;
  std::optional<std::filesystem::path> save_file(const FileDialog& dialog) override;
  std::optional<std::filesystem::path> choose_folder(const FileDialog& dialog) override;

  // Main thread: shows the box and calls `done` with the pressed label once answered.
  void message_async(const MessageBox& box, std::function<void(std::string)> done);

 private:
  std::optional<std::vector<std::filesystem::path>> choose(const FileDialog& dialog, int action);
  std::function<GtkWindow*()> parent_;
};

class GtkOpener : public Opener {
 public:
  void open_url(std::string_view url) override;
  // Asks the file manager (org.freedesktop.FileManager1) to show the item selected; falls back to
  // opening the folder that holds it.
  void reveal(const std::filesystem::path& path) override;
};

}  // namespace parcelory::shell
