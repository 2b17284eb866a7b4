#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace parcelory::shell {
namespace {

constexpr std::string_view kScript = R"JS((() => {
  if (window.__PARCELORY_BRIDGE__) return;
  const handler = window.webkit.messageHandlers.parcelory;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;

  const post = (message) =>
    handler.postMessage(JSON.stringify(message)).then((text) => {
      const answer = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(answer, "error")) throw answer.error;
      return answer.ok;
    });

  const bridge = {
    label: LABEL,
    invoke(name, args) {
      return post({ name: String(name), args: args ?? {} });
    },
    listen(event, callback) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(callback);
      return () => set.delete(callback);
    },
    channel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return Object.freeze({ __channel: id });
    },
  };
  // Called by the shell with (kind, name, JSON text).
  Object.defineProperty(bridge, "__deliver", {
    value(kind, name, text) {
      const data = JSON.parse(text);
      if (kind === "event") {
        for (const callback of [...(listeners.get(name) ?? [])]) {
          try { callback(data); } catch (error) { setTimeout(() => { throw error; }); }
        }
      } else if (kind === "channel") {
        const callback = channels.get(Number(name));
        if (callback) callback(data);
      }
    },
  });
  Object.freeze(bridge);
  Object.defineProperty(window, "__PARCELORY_BRIDGE__", { value: bridge, enumerable: false, configurable: false, writable: false });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view window_label) {
  std::string script(kScript);
  const auto at = script.find("LABEL");
  script.replace(at, 5, nlohmann::json(std::string(window_label)).dump());
  return script;
}

}  // namespace parcelory::shell
