#pragma once

#include <string>
#include <string_view>

namespace parcelory::shell {

// The name of the script message handler the page posts to.
inline constexpr std::string_view kMessageHandlerName = "parcelory";

// The user script injected at document start into each web view: src/shell/bridge_script.js,
// called with the window's label, defines window.__PARCELORY_BRIDGE__. Replies, events and channel messages come
// back as JSON text arguments and are parsed in the page; nothing from them becomes script.
std::string bridge_script(std::string_view window_label);

}  // namespace parcelory::shell
