// The bridge object of the end-to-end host, injected by Playwright before any page script runs.
// It gives the page the same window.__PARCELORY_BRIDGE__ as the desktop shell, over HTTP: calls
// go to /__bridge/invoke, events and channel messages arrive on /__bridge/events, and the page's
// alert and confirmation ask the host's scripted dialogs.
(config) => {
  if (window.__PARCELORY_BRIDGE__) return;
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;
  const query = `label=${encodeURIComponent(config.label)}&token=${encodeURIComponent(config.token)}`;
  const source = new EventSource(`/__bridge/events?${query}`);
  const opened = new Promise((resolve) => source.addEventListener("open", resolve, { once: true }));
  source.onmessage = (message) => {
    const { kind, name, data } = JSON.parse(message.data);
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

  const post = async (name, args) => {
    await opened;
    const response = await fetch("/__bridge/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Parcelory-Token": config.token },
      body: JSON.stringify({ label: config.label, name: String(name), args: args ?? {} }),
    });
    const answer = await response.json();
    if (Object.prototype.hasOwnProperty.call(answer, "error")) throw answer.error;
    return answer.ok;
  };

  const askDialog = (kind, message) => {
    const request = new XMLHttpRequest();
    request.open("POST", "/__bridge/page-dialog", false);
    request.setRequestHeader("Content-Type", "application/json");
    request.setRequestHeader("X-Parcelory-Token", config.token);
    request.send(JSON.stringify({ label: config.label, kind, message: String(message ?? "") }));
    return JSON.parse(request.responseText).ok;
  };
  window.alert = (message) => {
    askDialog("alert", message);
  };
  window.confirm = (message) => askDialog("confirm", message) === true;

  const bridge = {
    label: config.label,
    invoke: post,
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
  Object.freeze(bridge);
  Object.defineProperty(window, "__PARCELORY_BRIDGE__", { value: bridge, enumerable: false, configurable: false, writable: false });
}
