#pragma once

// The built-in application configuration: identity, the one configured window, the page's
// content-security policy and the updater settings. Nothing here is read at run time; the
// user's preferences live in the page's local storage and in the database.

#include "common/semantic_version.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace parcelory::app {

inline constexpr std::string_view kProductName = "砚舟·寄单匣";
inline constexpr std::string_view kVersion = "0.30.1";
inline constexpr std::string_view kIdentifier = "com.brenmoor.parcelory";

using parcelory::parse_semantic_version;
using parcelory::SemanticVersion;

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct RgbaColor {
  std::uint8_t r, g, b, a;
};

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // inside the application
  std::string_view title;
  int width, height;
  int min_width, min_height;
  bool resizable;
  bool decorations;
  bool visible;
  bool focus;
  RgbaColor background;
  bool background_throttling;  // false: the page's timers keep running while hidden
  bool drag_drop_enabled;
  bool zoom_hotkeys;
};

// The main window, created at start-up.
const WindowConfig& main_window_config();

// The scheme under which the shell serves the embedded interface, and the page origin.
inline constexpr std::string_view kAppScheme = "parcelory";
inline constexpr std::string_view kAppOrigin = "parcelory://localhost";

struct CspDirective {
  std::string_view name;
  std::string_view sources;
};

// The policy sent with every page and asset, directive by directive in this order.
const std::array<CspDirective, 10>& csp_directives();
// "default-src 'self'; script-src 'self' 'sha256-…'; ..." as sent in the response header.
std::string content_security_policy();

// The update feed: the server origin (a build setting) and the updater's fixed path template.
std::string_view server_origin();
std::string update_endpoint_template();
// The minisign public key of update signatures: base64 of the key file text, 152 characters.
std::string_view updater_public_key();

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
  std::string csp;
  std::string update_endpoint;
  std::string updater_pubkey;
};

}  // namespace parcelory::app
