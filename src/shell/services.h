#pragma once

// What the back end asks of the desktop shell, as plain interfaces. This header includes no GTK,
// GLib or WebKit, so back-end code and its tests use it without a display; the shell and the
// end-to-end host implement it.

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace parcelory::shell {

// Sends an event with a JSON payload to one window's page (or to every window).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) = 0;
  virtual void emit_all(std::string_view event, const nlohmann::json& payload) = 0;
};

struct Services {
  std::shared_ptr<EventSink> events;
};

}  // namespace parcelory::shell
