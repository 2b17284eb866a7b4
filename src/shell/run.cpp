#include "shell/run.h"

#include "app/command_handler.h"
#include "app/command_registry.h"
#include "shell/desktop.h"
#include "shell/gtk_pasteboard.h"
#include "shell/gtk_services.h"
#include "shell/main_thread.h"

#include <gtk/gtk.h>

#include <iostream>

namespace parcelory::shell {

int run_desktop(app::AssetTable assets, const RunOptions& options) {
  std::optional<app::CommandRegistry> registry;
  try {
    registry = app::build_command_registry();
  } catch (const std::exception& e) {
    std::cerr << "failed to run parcelory: " << e.what() << '\n';
    return app::kStartupFailureStatus;
  }

  const auto context = app::build_context_on_thread(assets, std::cerr, options.build_context, options.start_thread);
  if (!context) return app::kStartupFailureStatus;

  // The clipboard monitor reads the X11 CLIPBOARD selection, so the whole program runs on X11
  // (through XWayland in a Wayland session).
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "failed to run parcelory: cannot open the display\n";
    return app::kStartupFailureStatus;
  }
  mark_main_thread();
  g_set_prgname(std::string(app::kIdentifier).c_str());
  g_set_application_name(context->config.product_name.c_str());

  const auto data_dir = options.data_dir ? options.data_dir : app::default_data_dir();
  auto desktop = std::make_shared<Desktop>(*context, data_dir);
  desktop->on_main_loaded = options.on_main_loaded;
  desktop->on_main_view = options.on_main_view;
  desktop->on_main_closed = [] { gtk_main_quit(); };

  // The main window asks for its page first, so the web view's processes start while the
  // application is built; the page can call nothing before the event loop runs.
  desktop->create_window(context->config.main_window);
  Services services{.events = desktop,
                    .dialogs = desktop->dialogs(),
                    .opener = std::make_shared<GtkOpener>(),
                    .channels = desktop,
                    .pasteboard = std::make_shared<GtkPasteboard>(),
                    .windows = desktop};
  auto application = std::make_unique<app::Application>(app::production_services(data_dir, std::move(services)));
  app::CommandHandler handler(*application, *registry);
  desktop->attach(*application, handler);
  try {
    app::run_setup_step(*application);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return app::kStartupFailureStatus;
  }
  gtk_main();

  // Closing the web views lets the web view processes write their storage; tasks still waiting
  // for the main thread would never finish, so the process ends here rather than joining them.
  desktop.reset();
  while (gtk_events_pending()) gtk_main_iteration();
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(0);
}

}  // namespace parcelory::shell
