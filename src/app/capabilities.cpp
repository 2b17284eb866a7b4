/*
 * Decides which functions a window's page may call and which URLs may be opened, refusing whatever
 * is not granted. build_access_list ties window labels to whole areas, which the catalogue expands
 * into function names, and to single functions; AccessList::allows searches those grants for a
 * call. The URL scope is a separate test: allows does not consult it, so being granted
 * opener.open_url says nothing about a particular address.
 */
#include "app/capabilities.h"

#include <algorithm>
#include <map>

namespace parcelory::app {
namespace {

using Names = std::vector<std::string_view>;

// Adding a name here grants it to every window whose capability lists the area. A function left
// out, such as window.close, has to be granted by name instead. The map is built on first use and
// stays constant, so references to its lists remain valid.
const std::map<std::string_view, Names, std::less<>>& catalogue() {
  static const std::map<std::string_view, Names, std::less<>> defaults{
      {"app", {"app.name", "app.version", "app.identifier", "app.shell_version", "app.bundle_type",
               "app.register_listener", "app.remove_listener", "app.supports_multiple_windows"}},
      {"event", {"event.listen", "event.unlisten", "event.emit", "event.emit_to"}},
      {"image", {"image.from_rgba", "image.from_bytes", "image.from_path", "image.rgba", "image.size"}},
      {"menu", {"menu.new", "menu.append", "menu.prepend", "menu.insert", "menu.remove", "menu.remove_at",
                "menu.items", "menu.get", "menu.popup", "menu.create_default", "menu.set_as_app_menu",
                "menu.set_as_window_menu", "menu.text", "menu.set_text", "menu.is_enabled", "menu.set_enabled",
                "menu.set_accelerator", "menu.is_checked", "menu.set_checked", "menu.set_icon",
                "menu.set_as_windows_menu_for_nsapp", "menu.set_as_help_menu_for_nsapp"}},
      {"path", {"path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname",
                "path.extname", "path.basename", "path.is_absolute"}},
      {"resources", {"resources.close"}},
      {"tray", {"tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_menu",
                "tray.set_tooltip", "tray.set_title", "tray.set_visible", "tray.set_temp_dir_path",
                "tray.set_icon_as_template", "tray.set_show_menu_on_left_click", "tray.set_icon_with_as_template"}},
      {"webview", {"webview.get_all_webviews", "webview.webview_position", "webview.webview_size",
                   "webview.internal_toggle_devtools"}},
      {"window", {"window.get_all_windows", "window.scale_factor", "window.inner_position", "window.outer_position",
                  "window.inner_size", "window.outer_size", "window.is_fullscreen", "window.is_minimized",
                  "window.is_maximized", "window.is_focused", "window.is_decorated", "window.is_resizable",
                  "window.is_maximizable", "window.is_minimizable", "window.is_closable", "window.is_visible",
                  "window.is_enabled", "window.is_always_on_top", "window.title", "window.current_monitor",
                  "window.primary_monitor", "window.monitor_from_point", "window.available_monitors",
                  "window.cursor_position", "window.theme", "window.activity_name", "window.scene_identifier",
                  "window.internal_toggle_maximize"}},
      {"dialog", {"dialog.message", "dialog.save", "dialog.open"}},
      {"updater", {"updater.check", "updater.download", "updater.install", "updater.download_and_install"}},
  };
  return defaults;
}

bool has_blank_or_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xE4 would be negative and pass for a control
    // character; the cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace

// The pattern must cover the whole text. A star stands for any run of characters, including none
// and including slashes; everything else is literal and case-sensitive.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // The star is tested before the literal comparison, so a star in the text cannot use up the
    // pattern's star as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching restarts behind it.
      // With "a*bc" and "abbc", the star first takes nothing, "c" fails against the second "b",
      // then the star takes the first "b" and the rest fits. Earlier stars need no retry.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over means the text ended too soon: "main" does not match "mai".
  return p == pattern.size();
}

bool UrlScope::admits(std::string_view url) const {
  if (url.empty() || has_blank_or_control(url)) return false;
  const auto matches = [&](const std::string& pattern) { return glob_match(pattern, url); };
  // A deny match overrides any allow match, and an empty allow list admits nothing.
  return std::any_of(allow.begin(), allow.end(), matches) && std::none_of(deny.begin(), deny.end(), matches);
}

const std::vector<std::string_view>& default_functions(std::string_view area) {
  // Static because the function returns a reference, which must outlive the call for an unknown
  // area too.
  static const Names none;
  const auto found = catalogue().find(area);
  return found == catalogue().end() ? none : found->second;
}

AccessList::AccessList(std::vector<Capability> capabilities, UrlScope open_url_scope)
    : capabilities_(std::move(capabilities)), open_url_scope_(std::move(open_url_scope)) {}

bool AccessList::allows(std::string_view label, std::string_view function, bool from_app_page) const {
  // Comes first, so a page from elsewhere gets nothing even in a window whose label has grants.
  if (!from_app_page) return false;
  // Grants add up: a matching capability without the function does not end the search, since a
  // later one may still hold it.
  for (const auto& capability : capabilities_) {
    const bool window_matches = std::any_of(capability.windows.begin(), capability.windows.end(),
                                            [&](std::string_view pattern) { return glob_match(pattern, label); });
    if (!window_matches) continue;
    if (std::find(capability.functions.begin(), capability.functions.end(), function) != capability.functions.end())
      return true;
    for (const auto area : capability.areas) {
      // A misspelt area yields an empty list and so grants nothing, without an error.
      const auto& names = default_functions(area);
      if (std::find(names.begin(), names.end(), function) != names.end()) return true;
    }
  }
  return false;
}

AccessList build_access_list() {
  // These labels hold no star, so they match exactly: "auto-capture" does not cover
  // "auto-capture-stats", which needs its own entry.
  std::vector<Capability> capabilities{
      {.identifier = "main-window",
       .windows = {"main"},
       .areas = {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window", "dialog",
                 "updater"},
       .functions = {"window.close", "window.destroy", "opener.reveal_item_in_dir", "opener.open_url"}},
      {.identifier = "capture-overlays",
       .windows = {"auto-capture", "auto-capture-stats"},
       .areas = {},
       .functions = {"event.listen", "event.unlisten", "event.emit_to", "window.hide", "window.set_size",
                     "window.start_dragging"}},
  };
  // The slash before the star is literal, so the bare host without a slash is not admitted.
  UrlScope scope{.allow = {"https://page.cainiao.com/*"}, .deny = {}};
  return AccessList(std::move(capabilities), std::move(scope));
}

}  // namespace parcelory::app
