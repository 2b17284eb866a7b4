// The bridge as the main module's exports. The shell's end-to-end tests import the main chunk the
// page loaded and call the page's own bridge through them; nothing in the interface imports it.

export * from "../lib/bridge";
