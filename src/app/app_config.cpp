#include "app/app_config.h"

#include "identity/update/check.h"

#ifndef PARCELORY_SERVER_ORIGIN
#define PARCELORY_SERVER_ORIGIN "https://api.brenmoor.com"
#endif

namespace parcelory::app {

const WindowConfig& main_window_config() {
  static const WindowConfig config{
      .label = "main",
      .url = "index.html",
      .title = kProductName,
      .width = 1440,
      .height = 900,
      .min_width = 980,
      .min_height = 680,
      .resizable = true,
      .decorations = true,
      .visible = true,
      .focus = true,
      .background = {243, 244, 246, 255},
      .background_throttling = false,
      .drag_drop_enabled = true,
      .zoom_hotkeys = false,
  };
  return config;
}

const std::array<CspDirective, 10>& csp_directives() {
  // connect-src names the shell's command channel: its own scheme and its local origin. script-src
  // allows the page's one inline script, which hides its drawn frame where that frame is not the
  // first view; the interface's build refuses a page whose script has another hash.
  static const std::array<CspDirective, 10> directives{{
      {"default-src", "'self'"},
      {"script-src", "'self' 'sha256-PrAGRTu69jlXkeE3ZsK+dzXTr1dhIFAbpSujaMnjt8w='"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob:"},
      {"font-src", "'self' data:"},
      {"connect-src", "'self' parcelory: parcelory://localhost"},
      {"object-src", "blob:"},
      {"base-uri", "'none'"},
      {"frame-src", "blob:"},
      {"form-action", "'self'"},
  }};
  return directives;
}

std::string content_security_policy() {
  std::string policy;
  for (const auto& directive : csp_directives()) {
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    policy += ' ';
    policy += directive.sources;
  }
  return policy;
}

std::string_view server_origin() { return PARCELORY_SERVER_ORIGIN; }

std::string update_endpoint_template() {
  return std::string(server_origin()) + std::string(identity::update::kUpdateEndpointPath);
}

std::string_view updater_public_key() {
  return "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDI4MTVGMjQwQzk2NjUxQjgKUldTNFVXYkpRUElWS0ZiWUdUWnNWdEVjRk9aQSsrUGo0VmRuS1M2ZlhpVDgzZkZyWXduSUhHNjQK";
}

}  // namespace parcelory::app
