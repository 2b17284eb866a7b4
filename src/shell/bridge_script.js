// The page's bridge object, window.__PARCELORY_BRIDGE__, defined before any script of the page
// runs. The desktop shell and the end-to-end host both inject this one source, called with
// { label, transport } (and the host's token):
//
//   "webkit"  the desktop shell: calls post to the script message handler "parcelory" and come
//             back as its reply; events and channel messages arrive through __deliver(kind,
//             name, JSON text), called by the shell with its arguments as data
//   "http"    the end-to-end host: calls go to /__bridge/invoke, events and channel messages
//             arrive on /__bridge/events, and the page's alert and confirmation ask the host's
//             scripted dialogs
//
// Replies, events and channel messages are parsed as JSON; nothing from them becomes script.
function installParceloryBridge(config) {
  if (window.__PARCELORY_BRIDGE__) return;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;

  const deliver = (kind, name, data) => {
    if (kind === "event") {
      for (const callback of [...(listeners.get(name) ?? [])]) {
        try {
          callback(data);
        } catch (error) {
          setTimeout(() => {
            throw error;
          });
        }
      }
    } else if (kind === "channel") {
      const callback = channels.get(Number(name));
      if (callback) callback(data);
    }
  };

  const answerOf = (answer) => {
    if (Object.prototype.hasOwnProperty.call(answer, "error"))
      throw answer.error;
    return answer.ok;
  };

  // Sends one call, { name, args }; resolves with the answer object { ok } or { error }.
  let send;
  if (config.transport === "http") {
    const query = `label=${encodeURIComponent(config.label)}&token=${encodeURIComponent(config.token)}`;
    const source = new EventSource(`/__bridge/events?${query}`);
    const opened = new Promise((resolve) =>
      source.addEventListener("open", resolve, { once: true }),
    );
    source.onmessage = (message) => {
      const { kind, name, data } = JSON.parse(message.data);
      deliver(kind, name, data);
    };
    send = async (message) => {
      await opened;
      const response = await fetch("/__bridge/invoke", {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          "X-Parcelory-Token": config.token,
        },
        body: JSON.stringify({ label: config.label, ...message }),
      });
      return response.json();
    };
    const askDialog = (kind, message) => {
      const request = new XMLHttpRequest();
      request.open("POST", "/__bridge/page-dialog", false);
      request.setRequestHeader("Content-Type", "application/json");
      request.setRequestHeader("X-Parcelory-Token", config.token);
      request.send(
        JSON.stringify({
          label: config.label,
          kind,
          message: String(message ?? ""),
        }),
      );
      return JSON.parse(request.responseText).ok;
    };
    window.alert = (message) => {
      askDialog("alert", message);
    };
    window.confirm = (message) => askDialog("confirm", message) === true;
  } else {
    const handler = window.webkit.messageHandlers.parcelory;
    send = (message) =>
      handler
        .postMessage(JSON.stringify(message))
        .then((text) => JSON.parse(text));
  }

  const bridge = {
    label: config.label,
    invoke(name, args) {
      return send({ name: String(name), args: args ?? {} }).then(answerOf);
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
  // Called by the desktop shell with (kind, name, JSON text).
  Object.defineProperty(bridge, "__deliver", {
    value(kind, name, text) {
      deliver(kind, name, JSON.parse(text));
    },
  });
  Object.freeze(bridge);
  Object.defineProperty(window, "__PARCELORY_BRIDGE__", {
    value: bridge,
    enumerable: false,
    configurable: false,
    writable: false,
  });
}
