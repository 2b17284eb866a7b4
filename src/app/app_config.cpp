#include "app/app_config.h"

#include <charconv>
#include <stdexcept>

#ifndef PARCELORY_SERVER_ORIGIN
#define PARCELORY_SERVER_ORIGIN "https://api.brenmoor.com"
#endif

namespace parcelory::app {
namespace {

std::uint64_t parse_version_number(std::string_view part, std::string_view whole) {
  std::uint64_t value = 0;
  const auto* end = part.data() + part.size();
  const auto [ptr, ec] = std::from_chars(part.data(), end, value);
  if (part.empty() || ec != std::errc() || ptr != end || (part.size() > 1 && part[0] == '0'))
    throw std::invalid_argument("invalid semantic version: " + std::string(whole));
  return value;
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t run = 0;
  for (const char c : text) {
    if (c == '.') {
      if (run == 0) return false;
      run = 0;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') {
      ++run;
    } else {
      return false;
    }
  }
  return run > 0;
}

// Numeric pre-release identifiers are compared as numbers, so a leading zero would give one
// version two spellings.
bool numeric_identifiers_without_leading_zero(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto dot = text.find('.', start);
    const auto identifier = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (identifier.size() > 1 && identifier[0] == '0' &&
        identifier.find_first_not_of("0123456789") == std::string_view::npos)
      return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

SemanticVersion parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = core.substr(plus + 1);
    if (!valid_identifiers(version.build)) throw std::invalid_argument("invalid semantic version: " + std::string(text));
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = core.substr(dash + 1);
    if (!valid_identifiers(version.pre_release) || !numeric_identifiers_without_leading_zero(version.pre_release))
      throw std::invalid_argument("invalid semantic version: " + std::string(text));
    core = core.substr(0, dash);
  }
  const auto first = core.find('.');
  const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) throw std::invalid_argument("invalid semantic version: " + std::string(text));
  version.major = parse_version_number(core.substr(0, first), text);
  version.minor = parse_version_number(core.substr(first + 1, second - first - 1), text);
  version.patch = parse_version_number(core.substr(second + 1), text);
  return version;
}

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
  // connect-src names the shell's command channel: its own scheme and its local origin.
  static const std::array<CspDirective, 10> directives{{
      {"default-src", "'self'"},
      {"script-src", "'self'"},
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

std::string update_endpoint_template() { return std::string(server_origin()) + std::string(kUpdateEndpointPath); }

std::string_view updater_public_key() {
  return "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDI4MTVGMjQwQzk2NjUxQjgKUldTNFVXYkpRUElWS0ZiWUdUWnNWdEVjRk9aQSsrUGo0VmRuS1M2ZlhpVDgzZkZyWXduSUhHNjQK";
}

}  // namespace parcelory::app
